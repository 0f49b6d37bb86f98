// The engine manager with scripted sub-systems where a test needs a failure
// or a record to look at, and real ones where they are cheap: guidance
// controls without an engine, the favourites store in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_manager.h"
#include "testsupport/TempDir.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VSocket.h"

namespace {

using namespace navi;

// Narrows each 16-bit unit to a char, so the result compares correctly for ASCII text alone. It
// stops at the first zero unit and has no other bound, so the array must be terminated.
std::string Units(const unsigned short* s) {
    std::string out;
    for (int i = 0; s[i]; ++i) out += static_cast<char>(s[i]);
    return out;
}

// Writes s.size() + 1 units without knowing the size of out; the caller must leave room for the
// terminator.
void SetUnits(unsigned short* out, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<unsigned short>(s[i]);
    out[s.size()] = 0;
}

// The number words differ from each other (2, 7, 9, 3), so a word copied into the wrong sub-system
// record shows up as a wrong value. Each name slot holds its own index as text for the same
// reason: slot 33 reads "33".
_NL_Manager_InitParam_t InitRecord(const std::string& path, int searchMode = 0) {
    _NL_Manager_InitParam_t init;
    std::memset(&init, 0, sizeof init);
    init.nSearchMode = searchMode;
    init.nGuidanceNetMode = 2;
    init.nMapParam = 7;
    init.nServiceParam = 9;
    init.nGuidanceParam = 3;
    SetUnits(init.szDataPath, path);
    for (int i = 0; i < NL_DataNameCount; ++i) SetUnits(init.szDataName[i], std::to_string(i));
    return init;
}

// The tests compare its address to see that the map record carries the provider on.
int LocationProvider(_tamor_vi::CVBundle*) { return 0; }

// The scripted sub-systems: what was made and released, in order, the
// records they were given, and which of them fail.
struct Script {
    // Not recursive. Make and Drop take it themselves, so a caller must have let go of it before
    // calling either.
    std::mutex mutex;
    std::vector<std::string> made, released;
    std::vector<std::string> failing;
    _NL_SubSys_InitParam_t dataManager{}, statistics{}, favorite{};
    _NL_Map_InitParam_t map{};
    _NL_Guidance_InitParam_t guidance{};
    // A list, where the other records keep the latest copy, because one manager can lead to
    // several search creations: its own and the two module instances.
    std::vector<_NL_Search_InitParam_t> searches;
    bool realFavorites = false;
    // Counts successful guidance creations. The value after the increment is the generation a
    // control carries, so the first control is 1.
    int guidanceCount = 0;
    // Distinct handles for the scripted sub-systems.
    int cells[64] = {0};
    // Index of the next free cell. It wraps at 64, after which handles would repeat; a test that
    // tells handles apart must stay below that many scripted creations.
    int next = 0;

    // The table entries are plain function pointers made from lambdas without captures, so this
    // pointer is how they reach the script. It has to be set before any of them can run.
    static Script* current;

    // Takes no lock, since Make and the guidance entry call it with the mutex already held.
    bool Fails(const std::string& name) { return std::find(failing.begin(), failing.end(), name) != failing.end(); }
    // A failure clears the handle, returns null and leaves no trace in made, so made lists
    // successes. On success the address of a cell is returned, which is not null; the entries
    // below turn that into the manager's 0 or 1.
    void* Make(const std::string& name, void** out) {
        std::lock_guard<std::mutex> l(mutex);
        if (Fails(name)) return *out = nullptr;
        made.push_back(name);
        return *out = &cells[next++ % 64];
    }
    void Drop(const std::string& name) {
        std::lock_guard<std::mutex> l(mutex);
        released.push_back(name);
    }

    // Builds the table to install. Each creation entry copies the record it was given before it
    // decides on failure, so the record can be looked at even after a refused creation.
    static _NL_Manager_SubSysFns_t Fns() {
        _NL_Manager_SubSysFns_t f{};
        f.pfDataManagerCreate = [](const _NL_SubSys_InitParam_t* p, void** h) {
            current->dataManager = *p;
            return current->Make("datamanager", h) ? 0 : 1;
        };
        // Drop returns nothing; the comma expression runs it and then yields 0 for success.
        f.pfDataManagerRelease = [](void*) { return current->Drop("datamanager"), 0; };
        f.pfMapCreate = [](const _NL_Map_InitParam_t* p, void** h) {
            current->map = *p;
            return current->Make("map", h) ? 0 : 1;
        };
        // Logged under its own name so that a test can check that it comes before the release of
        // the map.
        f.pfMapUninit = [](void*) { return current->Drop("map uninit"), 0; };
        f.pfMapRelease = [](void*) { return current->Drop("map"), 0; };
        // Real controls without an engine (cheap); each remembers its
        // generation in the remaining-distance record.
        f.pfGuidanceCreate = [](const _NL_Guidance_InitParam_t* p, void** h) {
            current->guidance = *p;
            {
                std::lock_guard<std::mutex> l(current->mutex);
                // "guidance" fails every creation. "guidance again" lets the first one through,
                // when the count is still 0, and fails the later ones, which is how a test breaks
                // a re-creation but not the creation before it.
                if (current->Fails("guidance") || (current->Fails("guidance again") && current->guidanceCount > 0)) {
                    *h = nullptr;
                    return 1;
                }
                current->made.push_back("guidance");
            }
            // The scripted map handle is no map: the control is given no
            // map callbacks.
            _NL_Guidance_InitParam_t q = *p;
            q.mapCallbacks = _NL_MapCallbacks_t{};
            // The maker returns null, so the control stands without an engine. The mutex is free
            // again by now: the inner block above ends before this call.
            NL_Guidance_CreateWithMaker(
                &q, [](void*, const _NE_InitParam_t*) -> CNaviEngineGuidanceIF* { return nullptr; }, nullptr, h);
            auto* c = static_cast<CNaviGuidanceControl*>(*h);
            // The generation goes into all three words of the remaining-distance record: 1 after
            // NL_Manager_Create, 2 after one re-creation. A test reads it back through
            // NLG_GetRemainInfo to learn which control answered.
            const int generation = ++current->guidanceCount;
            c->m_RemainInfo = {generation, generation, generation};
            return 0;
        };
        f.pfGuidanceRelease = [](void* h) {
            // Logged before the real release, so the entry is there whatever that release returns.
            current->Drop("guidance");
            return NL_Guidance_Release(h);
        };
        f.pfSearchCreate = [](_NL_Search_InitParam_t* p, void** h) {
            {
                // The inner block ends the lock before Make takes the same mutex; holding it
                // across the call would block this thread on itself.
                std::lock_guard<std::mutex> l(current->mutex);
                current->searches.push_back(*p);
            }
            // The name carries the mode, so "search 0" in made or failing means a search created
            // with mode 0, whichever part of the manager asked for it.
            return current->Make("search " + std::to_string(p->nSearchMode), h) ? 0 : 1;
        };
        f.pfSearchRelease = [](void* h) {
            // A release gets no mode, so the number here is the cell index of the handle, unlike
            // the number in made. With the scripted favourites, data manager and map take cells 0
            // and 1, the guidance takes none, and the search made by NL_Manager_Create is logged
            // as "search 2".
            current->Drop("search " + std::to_string(static_cast<int*>(h) - current->cells));
            return 0;
        };
        f.pfStatisticsCreate = [](const _NL_SubSys_InitParam_t* p, void** h) {
            current->statistics = *p;
            return current->Make("statistics", h) ? 0 : 1;
        };
        f.pfStatisticsRelease = [](void*) { return current->Drop("statistics"), 0; };
        f.pfFavoriteCreate = [](const _NL_SubSys_InitParam_t* p, void** h) {
            current->favorite = *p;
            // The flag chooses between a real store and a cell, and the release entry reads it
            // again. It must be set before the creation and stay unchanged until the release, or
            // the handle would go to the wrong kind of release.
            if (current->realFavorites) {
                if (current->Fails("favorite")) return *h = nullptr, 1;
                current->made.push_back("favorite");
                return NL_Favorite_Create(p, h);
            }
            return current->Make("favorite", h) ? 0 : 1;
        };
        f.pfFavoriteRelease = [](void* h) {
            current->Drop("favorite");
            return current->realFavorites ? NL_Favorite_Release(h) : 0;
        };
        return f;
    }
};
Script* Script::current = nullptr;

// Fixture that installs the scripted functions around each test and owns the manager a test
// creates. A test that releases the manager itself must set the member to null, or TearDown
// releases it a second time.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        _tamor_vi::VOSInit();
        Script::current = &script;
        // A local table is enough, since NL_Manager_SetSubSysFns copies it.
        const _NL_Manager_SubSysFns_t f = Script::Fns();
        NL_Manager_SetSubSysFns(&f);
    }
    void TearDown() override {
        // Comes first: the handles are mostly cells of the script, so they have to be released
        // while the scripted functions are installed and Script::current is still set. The real
        // releases would take a cell for an object.
        if (manager) NL_Manager_Release(manager);
        NL_Manager_SetSubSysFns(nullptr);
        _tamor_vi::CVSocketMan::GetInstance()->Stop();  // a creation started it
        Script::current = nullptr;
    }
    // Stores the record in the fixture's member, so TearDown releases it, and drops the version
    // words, which one test checks by calling NL_Manager_Create directly.
    int Create(const _NL_Manager_InitParam_t& init) {
        int32_t version[3] = {0, 0, 0};
        return NL_Manager_Create(&init, &LocationProvider, &manager, version);
    }
    // Gives the same number that the scripted search release writes to the log, so handles can be
    // matched with entries in released.
    int SearchIndex(void* h) { return static_cast<int>(static_cast<int*>(h) - script.cells); }

    tamor_test::TempDir tmp;
    Script script;
    _NL_Manager_t* manager = nullptr;
};

// Checks the creation order and then each record field by field, using the distinct values of
// InitRecord.
TEST_F(ManagerTest, CreatesInOrderWithTheRecords) {
    const _NL_Manager_InitParam_t init = InitRecord("/data/docs/");
    int32_t version[3] = {0, 0, 0};
    ASSERT_EQ(0, NL_Manager_Create(&init, &LocationProvider, &manager, version));
    EXPECT_EQ((std::vector<int32_t>{2, 1, 5}), std::vector<int32_t>(version, version + 3));
    EXPECT_EQ((std::vector<std::string>{"datamanager", "map", "guidance", "search 0", "statistics", "favorite"}),
              script.made);

    // mode words | second words | data paths | context
    EXPECT_EQ(9, script.dataManager.nMode);
    EXPECT_EQ(0, script.dataManager.nSecond);
    // The data manager, map, statistics and favourites get the path as the caller wrote it,
    // without the "/navi/" part.
    EXPECT_EQ("/data/docs/", Units(script.dataManager.szDataPath));
    EXPECT_EQ("33", Units(script.dataManager.szDataName[33]));
    EXPECT_EQ(manager, script.dataManager.pContext);
    EXPECT_EQ(&NL_PostMessage, script.dataManager.pfPostMessage);

    EXPECT_EQ(7, script.map.nMode);
    EXPECT_EQ("/data/docs/", Units(script.map.szDataPath));
    EXPECT_EQ(manager, script.map.callbacks.pContext);
    EXPECT_EQ(&LocationProvider, script.map.callbacks.pfGetLocationLayerData);
    EXPECT_EQ(&NLG_GetNaviRouteLayerData, script.map.callbacks.pfGetNaviRouteLayerData);
    EXPECT_EQ(&NLG_GetNaviSpecLayerData, script.map.callbacks.pfGetNaviSpecLayerData);

    EXPECT_EQ(2, script.guidance.nNetMode);
    EXPECT_EQ(3, script.guidance.nMode);
    // The appended text starts with a slash and the root already ends in one, so the double slash
    // is the expected result of plain joining.
    EXPECT_EQ("/data/docs//navi/", Units(script.guidance.szDataPath));
    EXPECT_EQ("5", Units(script.guidance.szDataName[5]));
    EXPECT_EQ(manager, script.guidance.mapCallbacks.pContext);
    EXPECT_EQ(&NLM_SetLevel, script.guidance.mapCallbacks.NLM_SetLevel);
    EXPECT_EQ(&NLM_HasPendingPopup, script.guidance.mapCallbacks.NLM_HasPendingPopup);

    ASSERT_EQ(1u, script.searches.size());
    EXPECT_EQ("/data/docs//navi/", Units(script.searches[0].szDataPath));
    EXPECT_EQ(manager, script.searches[0].pContext);
    EXPECT_EQ(&NLS_GetFavoriteAllItem, script.searches[0].pfGetFavoriteAllItem);

    for (const _NL_SubSys_InitParam_t* p : {&script.statistics, &script.favorite}) {
        EXPECT_EQ(9, p->nMode);
        EXPECT_EQ("/data/docs/", Units(p->szDataPath));
        EXPECT_EQ(nullptr, p->pfPostMessage);  // the tail word is 0
    }
}

// Needs no engine: the fill function accepts a null manager and just builds the record. The rows 7
// and -2 both become 0, while -1 passes through, so the rule is not simply "negative stays" or
// "out of range is 0".
TEST_F(ManagerTest, SearchRecordModes) {
    // nSearchMode | the search record's mode
    const int cases[][2] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 0}, {-2, 0}};
    for (const auto& c : cases) {
        _NL_Search_InitParam_t p;
        const _NL_Manager_InitParam_t init = InitRecord("/d/", c[0]);
        ASSERT_EQ(0, NL_Manager_FillSearchParam(nullptr, &init, &p));
        EXPECT_EQ(c[1], p.nSearchMode) << c[0];
    }
}

TEST_F(ManagerTest, PathsThatWouldBeCutRefuseTheEngine) {
    // 249 units + "/navi/" fit with the terminator; 250 do not.
    _NL_Guidance_InitParam_t g;
    // 249 + 6 + 1 terminator makes 256 units; one more character makes 257 and is refused.
    const _NL_Manager_InitParam_t fits = InitRecord(std::string(249, 'a'));
    EXPECT_EQ(0, NL_Manager_FillGuidanceParam(nullptr, &fits, &g));
    const _NL_Manager_InitParam_t tooLong = InitRecord(std::string(250, 'a'));
    EXPECT_EQ(1, NL_Manager_FillGuidanceParam(nullptr, &tooLong, &g));
    // The long path fits the start-up record itself and would do for the data manager, which
    // appends nothing. The empty made list below shows that the creation refuses before it builds
    // even that first sub-system.
    EXPECT_EQ(1, Create(tooLong));
    EXPECT_EQ(nullptr, manager);
    EXPECT_TRUE(script.made.empty());
}

// The failing sub-system is missing from both lists, since it never came into being. What was
// built before it goes in reverse order, with the map's uninit ahead of its release.
TEST_F(ManagerTest, RequiredSubSystemFailuresReleaseWhatWasBuilt) {
    // failing | made before | released, in order
    const struct {
        const char* failing;
        std::vector<std::string> made;
        std::vector<std::string> released;
    } cases[] = {
        {"datamanager", {}, {}},
        {"map", {"datamanager"}, {"datamanager"}},
        {"guidance", {"datamanager", "map"}, {"map uninit", "map", "datamanager"}},
    };
    for (const auto& c : cases) {
        // One script serves all rounds, so the logs are emptied; otherwise the second round would
        // also see the entries of the first.
        script.made.clear();
        script.released.clear();
        script.failing = {c.failing};
        EXPECT_EQ(1, Create(InitRecord("/d/")));
        EXPECT_EQ(nullptr, manager);
        EXPECT_EQ(c.made, script.made) << c.failing;
        EXPECT_EQ(c.released, script.released) << c.failing;
    }
}

// Without a search, statistics or favourites the creation still succeeds. Each round compares all
// three handles both ways: the failing one must be null and the other two must not be.
TEST_F(ManagerTest, OptionalSubSystemFailuresGoOn) {
    for (const char* failing : {"search 0", "statistics", "favorite"}) {
        script.failing = {failing};
        ASSERT_EQ(0, Create(InitRecord("/d/"))) << failing;
        void* h = nullptr;
        NL_Manager_GetSubSysHandle(manager, NL_SubSys_Guidance, &h);
        EXPECT_NE(nullptr, h);
        EXPECT_EQ(std::string(failing) == "search 0", manager->pSearchHandle == nullptr);
        EXPECT_EQ(std::string(failing) == "statistics", manager->pStatisticsHandle == nullptr);
        EXPECT_EQ(std::string(failing) == "favorite", manager->pFavoriteHandle == nullptr);
        // Each round makes its own manager, so this one is released before the next creation
        // overwrites the pointer. It also runs the release over a record with one null handle.
        NL_Manager_Release(manager);
        manager = nullptr;
    }
}

TEST_F(ManagerTest, SubSystemHandlesByType) {
    ASSERT_EQ(0, Create(InitRecord("/d/")));
    // Ordered by the values of enSubSysType, not by the fields of the record: type 0 is the map,
    // although the guidance handle comes first in _NL_Manager_t.
    void* const fields[] = {manager->pMapHandle,         manager->pGuidanceHandle,   manager->pSearchHandle,
                            manager->pDataManagerHandle, manager->pStatisticsHandle, manager->pFavoriteHandle};
    for (int type = 0; type < 6; ++type) {
        void* h = nullptr;
        EXPECT_EQ(0, NL_Manager_GetSubSysHandle(manager, type, &h));
        EXPECT_EQ(fields[type], h) << type;
        EXPECT_NE(nullptr, h) << type;
    }
    // An unknown type still returns 0 and leaves the out value alone, so a caller can't tell it
    // from the return value. A non-null start value makes the untouched pointer visible.
    int sentinel = 0;
    for (int type : {6, -1}) {
        void* h = &sentinel;
        EXPECT_EQ(0, NL_Manager_GetSubSysHandle(manager, type, &h));
        EXPECT_EQ(&sentinel, h) << type;
    }
    void* h = nullptr;
    EXPECT_EQ(1, NL_Manager_GetSubSysHandle(nullptr, 0, &h));
    EXPECT_EQ(1, NL_Manager_GetSubSysHandle(manager, 0, nullptr));
    EXPECT_EQ(1, NL_Manager_Release(nullptr));
}

TEST_F(ManagerTest, SearchModesSelectTheModuleInstances) {
    ASSERT_EQ(0, Create(InitRecord("/d/")));
    // Kept now because the first switch replaces pSearchHandle, and the test later needs this
    // handle to find its release in the log.
    void* const created = manager->pSearchHandle;
    // The creation makes its own search and leaves the module's two instances unmade until a
    // switch asks for them.
    EXPECT_EQ(nullptr, NL_Manager_OfflineSearchHandle());
    // nSearchMode | the instance selected (created: the one NL_Manager_Create made)
    const struct {
        int mode;
        const char* instance;
    } cases[] = {{2, "offline"}, {3, "online"}, {7, "online"}, {0, "offline"}, {-1, "offline"}, {1, "online"}};
    // The rows depend on their order, as an unknown mode keeps the current choice: 7 follows 3 and
    // stays online, -1 follows 0 and stays offline.
    for (const auto& c : cases) {
        const _NL_Manager_InitParam_t init = InitRecord("/d/", c.mode);
        ASSERT_EQ(0, NL_Manager_SwitchSearchMode(manager, &init));
        void* h = nullptr;
        NL_Manager_GetSubSysHandle(manager, NL_SubSys_Search, &h);
        void* want =
            std::string(c.instance) == "offline" ? NL_Manager_OfflineSearchHandle() : NL_Manager_OnlineSearchHandle();
        EXPECT_EQ(want, h) << c.mode;
        // Even mode 0, the mode the manager was created with, selects the module's offline
        // instance and not the search made by the creation.
        EXPECT_NE(created, h);
    }
    // Each module instance made once, with its mode and the "/navi/" path.
    EXPECT_EQ(2, std::count(script.made.begin(), script.made.end(), "search 0"));  // made with the manager, offline
    EXPECT_EQ(1, std::count(script.made.begin(), script.made.end(), "search 1"));
    EXPECT_EQ("/d//navi/", Units(script.searches.back().szDataPath));
    const _NL_Manager_InitParam_t any = InitRecord("/d/");
    EXPECT_EQ(1, NL_Manager_SwitchSearchMode(nullptr, &any));

    // The release drops the made instance and the two module ones once
    // each, and the module forgets them.
    const int createdIndex = SearchIndex(created);
    const int offlineIndex = SearchIndex(NL_Manager_OfflineSearchHandle());
    const int onlineIndex = SearchIndex(NL_Manager_OnlineSearchHandle());
    NL_Manager_Release(manager);
    manager = nullptr;
    std::vector<std::string> searches;
    for (const std::string& r : script.released)
        if (r.rfind("search ", 0) == 0) searches.push_back(r);
    std::vector<std::string> want = {"search " + std::to_string(createdIndex), "search " + std::to_string(offlineIndex),
                                     "search " + std::to_string(onlineIndex)};
    // Sorted on both sides, so the order among the three releases is left open. A handle released
    // twice or not at all would still change the list.
    std::sort(searches.begin(), searches.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, searches);
    EXPECT_EQ(nullptr, NL_Manager_OfflineSearchHandle());
    EXPECT_EQ(nullptr, NL_Manager_OnlineSearchHandle());
}

// The same record pointer and the same callback are used before and after the re-creation; the
// change from generation 1 to 2 shows that the callback looks the handle up at each call.
TEST_F(ManagerTest, ReCreatedGuidanceIsReachedByTheOldCallbacks) {
    ASSERT_EQ(0, Create(InitRecord("/d/")));
    _NE_RemainInfo_t remain{};
    ASSERT_EQ(0, NLG_GetRemainInfo(manager, &remain));
    EXPECT_EQ(1, remain.first);
    const _NL_Manager_InitParam_t init = InitRecord("/d/", 1);
    ASSERT_EQ(0, NL_Manager_ReCreateGuidance(manager, &init));
    ASSERT_EQ(0, NLG_GetRemainInfo(manager, &remain));
    EXPECT_EQ(2, remain.first);
    EXPECT_EQ(1, std::count(script.released.begin(), script.released.end(), "guidance"));
    // The search handles follow the mode of the record (1: online).
    EXPECT_EQ(NL_Manager_OnlineSearchHandle(), manager->pSearchHandle);

    // A failed re-creation leaves no guidance: the callbacks answer their
    // missing-handle values.
    script.failing = {"guidance again"};
    // The old guidance is released before the new one is tried, so a failure can't fall back to it
    // and the handle stays null. TearDown then releases a manager without guidance.
    EXPECT_EQ(1, NL_Manager_ReCreateGuidance(manager, &init));
    EXPECT_EQ(nullptr, manager->pGuidanceHandle);
    EXPECT_EQ(-1, NLG_GetRemainInfo(manager, &remain));
    EXPECT_EQ(1, NL_Manager_ReCreateGuidance(nullptr, &init));
}

// Compares the callback's rectangles with those the guidance returns directly, so it tests the
// conversion between the two arrays and not the shape of the rectangles.
TEST_F(ManagerTest, RouteAheadRectanglesComeBottomUp) {
    ASSERT_EQ(0, Create(InitRecord("/d/")));
    auto* c = static_cast<CNaviGuidanceControl*>(manager->pGuidanceHandle);
    // A confirmed route of three items, the car on the first; the engine
    // pointer only has to be there for the getter.
    int notAnEngine = 0;
    {
        NLRouteLock lock(c->m_RouteMutex);
        c->m_pGuidanceIF = reinterpret_cast<CNaviEngineGuidanceIF*>(&notAnEngine);
        c->m_bRouteSelected = 1;
        c->m_nCarIndex = 1;
        _NE_RouteInfo_t& info = c->m_RouteTable[0].info;
        info.count = 3;
        info.items = static_cast<_NE_RouteInfoItem_t*>(NMALLOC(3 * sizeof(_NE_RouteInfoItem_t)));
        std::memset(info.items, 0, 3 * sizeof(_NE_RouteInfoItem_t));
        // One leg east and one leg north, so the route extends in both directions.
        const double points[3][2] = {{116.0, 40.0}, {116.01, 40.0}, {116.01, 40.01}};
        for (int i = 0; i < 3; ++i) {
            info.items[i].pos = {points[i][0], points[i][1]};
            info.items[i].shapeIndex = i * 10;
        }
    }
    NL_RectArray direct;
    ASSERT_EQ(0, NL_Guidance_GetRouteAheadRects(c, 5000, 300, &direct));
    // With no rectangles the comparison loop below would pass without checking anything.
    ASSERT_GT(direct.GetSize(), 0);
    NL_SearchRectArray out;
    _NE_Rect_Ex_t stale{1, 2, 3, 4};
    // A rectangle left from an earlier call. If the callback appended instead of emptying the
    // array first, the size check would be off by one.
    out.Add(stale);
    EXPECT_EQ(0, NLS_GetRouteAheadRects(manager, 5000, 300, &out));
    ASSERT_EQ(direct.GetSize(), out.GetSize());
    for (int i = 0; i < out.GetSize(); ++i) {
        EXPECT_EQ(direct[i].left, out[i].left);
        // Top and bottom trade places while left and right pass unchanged: a guidance rectangle
        // with top 40.01 and bottom 40.0 would reach the search with top 40.0 and bottom 40.01.
        EXPECT_EQ(direct[i].bottom, out[i].top);
        EXPECT_EQ(direct[i].right, out[i].right);
        EXPECT_EQ(direct[i].top, out[i].bottom);
    }
    NLRouteLock lock(c->m_RouteMutex);
    c->m_pGuidanceIF = nullptr;
}

TEST_F(ManagerTest, FavouritesOfKindTwoComeFirst) {
    // Set before Create, because the creation entry reads it to decide whether to open a real
    // store in the temporary folder.
    script.realFavorites = true;
    ASSERT_EQ(0, Create(InitRecord(tmp.path() + "/")));
    NL_FavoriteItemArray all;
    EXPECT_EQ(1, NLS_GetFavoriteAllItem(manager, &all));  // none
    EXPECT_EQ(0, all.GetSize());
    // id | kind
    const int items[][2] = {{1, 1}, {2, 2}, {3, 1}, {4, 2}};
    for (const auto& it : items) {
        navi_engine_favorite::_NE_Favorite_POIItem_t f;
        std::memset(&f, 0, sizeof f);
        f.id = static_cast<uint32_t>(it[0]);
        f.type = it[1];
        f.position = {static_cast<uint32_t>(11600000 + it[0]), 3990000};
        NUtf8ToWide(("place " + std::to_string(it[0])).c_str(), f.name, 32);
        ASSERT_EQ(0, NL_Favorite_AddItem(manager->pFavoriteHandle, &f));
    }
    EXPECT_EQ(0, NLS_GetFavoriteAllItem(manager, &all));
    ASSERT_EQ(4, all.GetSize());
    std::vector<int> kinds;
    for (int i = 0; i < all.GetSize(); ++i) kinds.push_back(all[i].type);
    // Checks the kinds alone; the order of items within one kind is left open.
    EXPECT_EQ((std::vector<int>{2, 2, 1, 1}), kinds);
    // Called again: the array is emptied first.
    EXPECT_EQ(0, NLS_GetFavoriteAllItem(manager, &all));
    EXPECT_EQ(4, all.GetSize());
}

// Pins what each callback answers when there is nothing to reach. The values differ from one
// callback to the next (-1, 0, 1, or a level of 0), and callers may depend on them, so they can't
// be made uniform without looking at those callers.
TEST_F(ManagerTest, CallbacksWithoutContextOrHandle) {
    // A manager record without any sub-system, and no record at all.
    _NL_Manager_t empty;
    for (void* ctx : {static_cast<void*>(nullptr), static_cast<void*>(&empty)}) {
        const bool none = ctx == nullptr;
        const double point[2] = {116.4, 39.9};
        const double rect[4] = {116.0, 40.0, 117.0, 39.0};
        EXPECT_EQ(-1, NLM_SetCenterLL(ctx, point));
        EXPECT_EQ(-1, NLM_SetCenterMC(ctx, 1, 2));
        EXPECT_EQ(1, NLM_SetLevel(ctx, 12));
        EXPECT_EQ(0.0f, NLM_GetLevel(ctx));
        EXPECT_EQ(1, NLM_SetRotation(ctx, 30));
        EXPECT_EQ(1, NLM_SetOverlook(ctx, -30));
        EXPECT_EQ(1, NLM_ShowBound(ctx, rect));
        EXPECT_EQ(1, NLM_SetMapStatusEx(ctx, 300, 1, 1, 2, 12, -1, -1));
        EXPECT_EQ(0, NLM_SetScreenOffset(ctx, 1));
        EXPECT_EQ(0, NLM_HasPendingPopup(ctx));
        EXPECT_EQ(1, NLM_ShowNaviLayers(ctx, 1));
        // The one map callback here that tells the two cases apart: 0 without a record, -1 with a
        // record that has no map.
        EXPECT_EQ(none ? 0 : -1, NLM_UpdateLayer(ctx, 10));
        EXPECT_EQ(1, NLM_GetStyleMode(ctx));
        EXPECT_EQ(0.0f, NLM_GetLevelByBound(ctx, 0, 10, 10, 0));
        const _tamor_framework::CMapStatus status = NLM_GetMapStatus(ctx);
        EXPECT_EQ(0.0f, status._Level);
        // Answers 0 although there is no map to take the status, so 0 from this callback does not
        // prove that anything was set.
        EXPECT_EQ(0, NLM_SetMapStatus(ctx, status, 0, 0));

        _tamor_vi::CVBundle b;
        unsigned short name[32];
        _NE_RemainInfo_t remain;
        _NE_RasterExpandMap_MessageContent_t raster;
        unsigned char buffer[4096];
        EXPECT_EQ(1, NLG_GetBrowseStatus(ctx));
        EXPECT_EQ(0, NLG_CheckGuideSubState(ctx));
        EXPECT_EQ(-1, NLG_GetSimpleMapInfo(ctx, buffer));
        EXPECT_EQ(-1, NLG_GetRasterExpandMapInfo(ctx, &raster));
        EXPECT_EQ(-1, NLG_GetRasterExpandMapData(ctx, buffer));
        EXPECT_EQ(-1, NLG_GetCurRoadName(ctx, name));
        EXPECT_EQ(-1, NLG_GetRemainInfo(ctx, &remain));
        EXPECT_EQ(1, NLG_GetNaviRouteLayerData(ctx, 1, &b));
        EXPECT_EQ(1, NLG_GetGuideLineLayerData(ctx, &b));
        EXPECT_EQ(-1, NLG_GetNaviSpecLayerData(ctx, &b));

        NL_SearchRectArray rects;
        NL_FavoriteItemArray favorites;
        int length = 32;
        EXPECT_EQ(1, NLS_GetRouteAheadRects(ctx, 1000, 100, &rects));
        EXPECT_EQ(1, NLS_GetRoadNameByPos(ctx, 116.4, 39.9, name, &length));
        EXPECT_EQ(1, NLS_GetFavoriteAllItem(ctx, &favorites));
        _tamor_vi::_MsgParam_t m{4113, 0, 0};  // nobody observes it
        // Posting needs a record but none of its sub-systems: the empty record gives 0, a null
        // context -1.
        EXPECT_EQ(none ? -1 : 0, NL_PostMessage(ctx, &m));
    }
}

// The guidance re-created 100 times while two threads ask for the map's
// guidance layers and the search's route-ahead rectangles without pause:
// no callback may reach a released guidance (ThreadSanitizer and
// AddressSanitizer see to that) and the re-creations are not held off.
TEST_F(ManagerTest, ReCreationsUnderCallbacksFromTwoThreads) {
    ASSERT_EQ(0, Create(InitRecord("/d/")));
    std::atomic<bool> stop{false};
    std::atomic<long> layerCalls{0}, aheadCalls{0};
    // Holds the generation of the control that answered last; the main thread uses it to see how
    // far the layer thread has got.
    std::atomic<int> lastSeen{0};
    std::thread layers([&] {
        while (!stop) {
            _tamor_vi::CVBundle b;
            NLG_GetNaviRouteLayerData(manager, 1, &b);
            NLG_GetNaviRouteLayerData(manager, 2, &b);
            NLG_GetGuideLineLayerData(manager, &b);
            NLG_GetNaviSpecLayerData(manager, &b);
            _NE_RemainInfo_t remain{};
            // Between the swap out and the swap in there is no guidance and the call fails; the
            // last generation seen is then kept.
            if (NLG_GetRemainInfo(manager, &remain) == 0) lastSeen = remain.first;
            ++layerCalls;
        }
    });
    std::thread ahead([&] {
        while (!stop) {
            NL_SearchRectArray rects;
            NLS_GetRouteAheadRects(manager, 2000, 200, &rects);
            ++aheadCalls;
        }
    });
    const _NL_Manager_InitParam_t init = InitRecord("/d/");
    // Runs on the main thread while both loops keep taking the reader side of the lock, so a
    // re-creation that had to wait for a moment without readers might not finish.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, NL_Manager_ReCreateGuidance(manager, &init)) << i;
    // The layer thread meets the last guidance.
    while (lastSeen.load() != 101) std::this_thread::yield();
    stop = true;
    // Both threads use the manager, so they have to end before TearDown releases it.
    layers.join();
    ahead.join();
    EXPECT_GT(layerCalls.load(), 0);
    EXPECT_GT(aheadCalls.load(), 0);
    // 100 and not 101, as the last guidance is still in the record and goes with the manager.
    EXPECT_EQ(100, std::count(script.released.begin(), script.released.end(), "guidance"));
}

}  // namespace
