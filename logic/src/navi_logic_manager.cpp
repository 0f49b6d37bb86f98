/*
 * Builds the record that ties the map, guidance, search, data, statistics and favourite
 * sub-systems together, and takes it apart again in a fixed order. The init records carry the
 * manager as context, next to callbacks through which the map reads guidance data, the guidance
 * moves the map, and the search asks the guidance and the favourites. Guidance callbacks hold the
 * record's lock as readers, while create, re-create and release take it as writers to change the
 * guidance handle. Two search handles and the table of create and release functions belong to the
 * whole process and have mutexes of their own.
 */
#include "logic/src/navi_logic_manager.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/guidance/util/NaviText.h"
#include "platform/dispatch/MainQueue.h"

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vsi/VLog.h"
#include "vi/vos/vsi/VPathLength.h"

namespace navi {

using _tamor_vi::CVLog;

// ---- the record's lock ------------------------------------------------------

void NLHandleLock::lock_shared() {
    // A reader also waits while a writer is queued, so a steady stream of readers cannot keep a
    // writer out. The price is that a thread must not take the shared lock twice: if a writer
    // queues up between the two calls, the second waits for the writer and the writer for the
    // first.
    std::unique_lock<std::mutex> l(m_mutex);
    m_changed.wait(l, [this] { return !m_writer && m_waitingWriters == 0; });
    ++m_readers;
}

void NLHandleLock::unlock_shared() {
    std::lock_guard<std::mutex> l(m_mutex);
    // Waiting writers need the count at zero, so earlier departures wake nobody. With three
    // readers inside, the first two leave quietly and the third notifies.
    if (--m_readers == 0) m_changed.notify_all();
}

void NLHandleLock::lock() {
    std::unique_lock<std::mutex> l(m_mutex);
    // Counted before the wait, since this count is what holds new readers back while the present
    // ones finish. It is taken back under the same mutex that sets m_writer, so no reader can slip
    // in between the two steps.
    ++m_waitingWriters;
    m_changed.wait(l, [this] { return !m_writer && m_readers == 0; });
    --m_waitingWriters;
    m_writer = true;
}

void NLHandleLock::unlock() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_writer = false;
    // Readers and writers sleep on the same condition, so all are woken and test again. If another
    // writer is queued, the readers go back to sleep and the writer goes first.
    m_changed.notify_all();
}

namespace {

// Holds the shared side for a scope, so that an early return inside it still unlocks. Copying is
// deleted because a copy would unlock a second time and bring the reader count below the real
// number.
class ReadLock {
public:
    explicit ReadLock(NLHandleLock& l) : m_l(l) { m_l.lock_shared(); }
    ~ReadLock() { m_l.unlock_shared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    NLHandleLock& m_l;
};

// The exclusive counterpart for a scope. Keep the scope to the handle change itself: a sub-system
// call made inside it could wait for a thread that is itself waiting to read the record.
class WriteLock {
public:
    explicit WriteLock(NLHandleLock& l) : m_l(l) { m_l.lock(); }
    ~WriteLock() { m_l.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    NLHandleLock& m_l;
};

// ---- the sub-system functions -----------------------------------------------

int RealMapCreate(const _NL_Map_InitParam_t* param, void** handle) { return NL_Map_Create(param, handle); }
int RealMapUninit(void* handle) { return NL_Map_Uninit(handle); }
int RealMapRelease(void* handle) { return NL_Map_Release(handle); }
int RealSearchCreate(_NL_Search_InitParam_t* param, void** handle) { return NL_Search_Create(param, handle); }

std::mutex g_fnsMutex;
// Filled with the real functions at start-up, so there is a usable table even if
// NL_Manager_SetSubSysFns is not called.
_NL_Manager_SubSysFns_t g_fns = NL_Manager_RealSubSysFns();

// Hands out a copy, so that a caller works with one consistent set to its end even when the table
// is replaced meanwhile, and no sub-system function runs under g_fnsMutex.
_NL_Manager_SubSysFns_t Fns() {
    std::lock_guard<std::mutex> l(g_fnsMutex);
    return g_fns;
}

// The module's two search handles, for the life of the process (until a
// release of the manager drops them).
std::mutex g_searchMutex;
// Made on demand by SwitchSearch, the offline one with search mode 0 and the online one with mode
// 1. Both are read and written under g_searchMutex; null means not made yet or dropped by a
// release.
void* g_offlineSearch = nullptr;
void* g_onlineSearch = nullptr;

// The context of a callback is the manager pointer that the NL_Manager_Fill functions stored in
// pContext, so a plain cast brings it back.
_NL_Manager_t* ManagerOf(void* context) { return static_cast<_NL_Manager_t*>(context); }

// The map handle: set before any thread can call back, cleared only by the
// release after the callers have stopped.
void* ManagerMapOf(void* context) { return context ? ManagerOf(context)->pMapHandle : nullptr; }

// The map is the main thread's: every call on it is made there. The guidance
// engine's thread reaches it at an arrival (the screen offset, the guidance
// layers); such a call is handed to the main thread and dropped there when
// its manager has been released in the meantime. Each live manager has a
// serial of its own, so that a new manager at a freed one's address is not
// taken for it.
std::mutex g_liveManagersLock;
// Address to serial. If a manager with serial 5 is released and a new one gets the same address
// with serial 6, a call queued for 5 finds 6 and is dropped.
std::unordered_map<const _NL_Manager_t*, uint64_t> g_liveManagers;
uint64_t g_nextManagerSerial = 1;

void ManagerBorn(const _NL_Manager_t* m) {
    std::lock_guard<std::mutex> g(g_liveManagersLock);
    g_liveManagers[m] = g_nextManagerSerial++;
}

void ManagerGone(const _NL_Manager_t* m) {
    std::lock_guard<std::mutex> g(g_liveManagersLock);
    g_liveManagers.erase(m);
}

// On the main thread the call runs at once and takes no lock. From another thread it is queued,
// and the caller learns neither its result nor whether it was dropped. The function passed in must
// not create or release a manager, because a queued call runs with g_liveManagersLock held and
// both of those take it.
void OnMapThread(void* context, void (*call)(void* context, int arg), int arg) {
    if (tamor_platform::MainQueue::IsMainThread()) {
        call(context, arg);
        return;
    }
    const _NL_Manager_t* m = ManagerOf(context);
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> g(g_liveManagersLock);
        const auto it = g_liveManagers.find(m);
        // A null context ends here as well, since null is not in the map of live managers.
        if (it == g_liveManagers.end()) return;
        serial = it->second;
    }
    // The pointer is captured but not followed until address and serial have both matched, so a
    // manager deleted while the call was queued is not touched.
    tamor_platform::MainQueue::Async([context, m, serial, call, arg] {
        // Held while the call runs, so that a release on another thread
        // waits for it.
        std::lock_guard<std::mutex> g(g_liveManagersLock);
        const auto it = g_liveManagers.find(m);
        if (it != g_liveManagers.end() && it->second == serial) call(context, arg);
    });
}

// Units of a zero-terminated path in a field of NL_DataPathUnits; -1 when
// the field holds no terminator.
int PathUnits(const unsigned short* path) {
    // The scan stops at the size of the field, so a result is at most NL_DataPathUnits - 1 and the
    // terminator lies inside the field.
    for (int i = 0; i < NL_DataPathUnits; ++i)
        if (path[i] == 0) return i;
    return -1;
}

// The data path alone; 1 when it is not terminated.
int CopyPath(const _NL_Manager_InitParam_t* init, unsigned short* out) {
    const int n = PathUnits(init->szDataPath);
    if (n < 0) return 1;
    // Copies the units without the terminator, so the caller must have zeroed the output; the fill
    // functions do so with their memset.
    std::memcpy(out, init->szDataPath, sizeof(unsigned short) * static_cast<std::size_t>(n));
    return 0;
}

// The data path followed by "/navi/"; 1 when that does not fit with its
// terminator (the folder would be another one if cut).
int CopyNaviPath(const _NL_Manager_InitParam_t* init, unsigned short* out) {
    static const char kNavi[] = "/navi/";
    const int n = PathUnits(init->szDataPath);
    // sizeof counts the closing zero, so extra is 6. The longest path that passes the next test
    // has NL_DataPathUnits - 7 units: with the 6 added, one unit is left for the terminator, which
    // again comes from the zeroed output. A path of 5 units such as "/data" becomes "/data/navi/"
    // with 11.
    const int extra = static_cast<int>(sizeof kNavi) - 1;
    if (n < 0 || n + extra >= NL_DataPathUnits) return 1;
    std::memcpy(out, init->szDataPath, sizeof(unsigned short) * static_cast<std::size_t>(n));
    for (int i = 0; i < extra; ++i) out[n + i] = static_cast<unsigned short>(kNavi[i]);
    return 0;
}

// Passes over a null handle and answers 0 for it, which lets NL_Manager_Release run on a record
// that was only partly built.
int Release(int (*fn)(void*), void* handle) { return fn && handle ? fn(handle) : 0; }

// Creates the module's missing search handles and selects by the mode.
// Called with no lock of the record held.
void SwitchSearch(_NL_Manager_t* m, const _NL_Manager_InitParam_t* init) {
    _NL_Search_InitParam_t param;
    // When the path does not fit, nothing is created, but the selection below still works with
    // handles made earlier.
    const bool recordOk = NL_Manager_FillSearchParam(m, init, &param) == 0;
    const _NL_Manager_SubSysFns_t fns = Fns();
    void* offline = nullptr;
    void* online = nullptr;
    {
        // Held across both creations, so that two threads switching at once cannot make the same
        // handle twice. A failed creation leaves its global null, and the next switch tries again.
        std::lock_guard<std::mutex> l(g_searchMutex);
        if (recordOk && fns.pfSearchCreate) {
            if (!g_offlineSearch) {
                _NL_Search_InitParam_t p = param;
                // Overrides the mode of the caller: whichever mode is asked for, both handles are
                // made here, each with its own fixed mode.
                p.nSearchMode = 0;
                void* h = nullptr;
                if (fns.pfSearchCreate(&p, &h) == 0) g_offlineSearch = h;
            }
            if (!g_onlineSearch) {
                _NL_Search_InitParam_t p = param;
                p.nSearchMode = 1;
                void* h = nullptr;
                if (fns.pfSearchCreate(&p, &h) == 0) g_onlineSearch = h;
            }
        }
        offline = g_offlineSearch;
        online = g_onlineSearch;
    }
    // Taken after g_searchMutex has been given up, with the handles carried over in locals, so
    // this function does not hold the two locks together.
    WriteLock w(m->lock);
    // Looks at the mode as given, not at the one corrected in the search record. Mode 2 selects
    // the offline handle and 3 the online one; with -1 or 7 the present selection stays.
    // pCreatedSearchHandle is left alone, so the release can still find the handle made with the
    // manager.
    switch (init->nSearchMode) {
        case 0:
        case 2:
            m->pSearchHandle = offline;
            break;
        case 1:
        case 3:
            m->pSearchHandle = online;
            break;
        default:
            break;
    }
}

}  // namespace

_NL_Manager_SubSysFns_t NL_Manager_RealSubSysFns() {
    _NL_Manager_SubSysFns_t f;
    f.pfDataManagerCreate = &NL_DataManager_Create;
    f.pfDataManagerRelease = &NL_DataManager_Release;
    f.pfMapCreate = &RealMapCreate;
    f.pfMapUninit = &RealMapUninit;
    f.pfMapRelease = &RealMapRelease;
    f.pfGuidanceCreate = &NL_Guidance_Create;
    f.pfGuidanceRelease = &NL_Guidance_Release;
    f.pfSearchCreate = &RealSearchCreate;
    f.pfSearchRelease = &NL_Search_Release;
    f.pfStatisticsCreate = &NL_Statistics_Create;
    f.pfStatisticsRelease = &NL_Statistics_Release;
    f.pfFavoriteCreate = &NL_Favorite_Create;
    f.pfFavoriteRelease = &NL_Favorite_Release;
    return f;
}

// A null table restores the real functions, and null entries in a given table are replaced by the
// real ones. Handles do not remember which table made them: a release uses the table in force at
// that time, so matching create and release entries have to be replaced together.
void NL_Manager_SetSubSysFns(const _NL_Manager_SubSysFns_t* fns) {
    _NL_Manager_SubSysFns_t f = NL_Manager_RealSubSysFns();
    if (fns) {
        const _NL_Manager_SubSysFns_t real = f;
        f = *fns;
// A field added to the table needs its line below. NL_Manager_Create calls the entries without
// testing them, so a null left here would be called.
#define NL_KEEP_REAL(name) \
    if (!f.name) f.name = real.name
        NL_KEEP_REAL(pfDataManagerCreate);
        NL_KEEP_REAL(pfDataManagerRelease);
        NL_KEEP_REAL(pfMapCreate);
        NL_KEEP_REAL(pfMapUninit);
        NL_KEEP_REAL(pfMapRelease);
        NL_KEEP_REAL(pfGuidanceCreate);
        NL_KEEP_REAL(pfGuidanceRelease);
        NL_KEEP_REAL(pfSearchCreate);
        NL_KEEP_REAL(pfSearchRelease);
        NL_KEEP_REAL(pfStatisticsCreate);
        NL_KEEP_REAL(pfStatisticsRelease);
        NL_KEEP_REAL(pfFavoriteCreate);
        NL_KEEP_REAL(pfFavoriteRelease);
#undef NL_KEEP_REAL
    }
    std::lock_guard<std::mutex> l(g_fnsMutex);
    g_fns = f;
}

// Null until a switch has made the handle, and null again after a manager's release. The lock
// covers the reading of the pointer, not its later use, so the handle must not be kept across a
// release.
void* NL_Manager_OfflineSearchHandle() {
    std::lock_guard<std::mutex> l(g_searchMutex);
    return g_offlineSearch;
}

void* NL_Manager_OnlineSearchHandle() {
    std::lock_guard<std::mutex> l(g_searchMutex);
    return g_onlineSearch;
}

// ---- records ------------------------------------------------------------------

int NL_Manager_FillDataManagerParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                    _NL_SubSys_InitParam_t* out) {
    // Zeroing comes first because the path copy writes no terminator. It also leaves context and
    // callbacks null when the path is refused and the function returns early with 1.
    std::memset(out, 0, sizeof *out);
    out->nMode = init->nServiceParam;
    if (CopyPath(init, out->szDataPath) != 0) return 1;
    std::memcpy(out->szDataName, init->szDataName, sizeof out->szDataName);
    out->pContext = manager;
    out->pfPostMessage = &NL_PostMessage;
    return 0;
}

int NL_Manager_FillServiceParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                _NL_SubSys_InitParam_t* out) {
    const int r = NL_Manager_FillDataManagerParam(manager, init, out);
    out->pfPostMessage = nullptr;  // the statistics' and favourites' tail: one word, 0
    return r;
}

int NL_Manager_FillMapParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                            NL_GetLocationLayerData_Fn locationProvider, _NL_Map_InitParam_t* out) {
    std::memset(out, 0, sizeof *out);
    out->nMode = init->nMapParam;
    if (CopyPath(init, out->szDataPath) != 0) return 1;
    std::memcpy(out->szDataName, init->szDataName, sizeof out->szDataName);
    _NL_Map_Callbacks_t& c = out->callbacks;
    // Comes back as the first argument of each callback, which is how free functions find the
    // handles of this manager.
    c.pContext = manager;
    c.pfGetNaviRouteLayerData = &NLG_GetNaviRouteLayerData;
    c.pfGetGuideLineLayerData = &NLG_GetGuideLineLayerData;
    c.pfPostMessage = &NL_PostMessage;
    c.pfGetBrowseStatus = &NLG_GetBrowseStatus;
    c.pfCheckGuideSubState = &NLG_CheckGuideSubState;
    c.pfGetSimpleMapInfo = &NLG_GetSimpleMapInfo;
    c.pfGetRasterExpandMapInfo = &NLG_GetRasterExpandMapInfo;
    c.pfGetRasterExpandMapData = &NLG_GetRasterExpandMapData;
    c.pfGetCurRoadName = &NLG_GetCurRoadName;
    c.pfGetRemainInfo = &NLG_GetRemainInfo;
    // The one callback supplied by the caller of NL_Manager_Create; the others are fixed
    // functions.
    c.pfGetLocationLayerData = locationProvider;
    c.pfGetPoiLayerFocusData = &NLM_GetPoiLayerFocusData;
    c.pfGetBkgLayerData = &NLM_GetBkgLayerData;
    c.pfGetNaviSpecLayerData = &NLG_GetNaviSpecLayerData;
    return 0;
}

int NL_Manager_FillGuidanceParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                                 _NL_Guidance_InitParam_t* out) {
    std::memset(out, 0, sizeof *out);
    out->nNetMode = init->nGuidanceNetMode;
    out->nMode = init->nGuidanceParam;
    // Guidance and search get the path with "/navi/" appended, while the map, data manager,
    // statistics and favourites get it bare.
    if (CopyNaviPath(init, out->szDataPath) != 0) return 1;
    std::memcpy(out->szDataName, init->szDataName, sizeof out->szDataName);
    _NL_MapCallbacks_t& c = out->mapCallbacks;
    c.pContext = manager;
    c.NLM_UpdateLayer = &NLM_UpdateLayer;
    c.NLM_SetCenterLL = &NLM_SetCenterLL;
    c.NLM_SetCenterMC = &NLM_SetCenterMC;
    c.NLM_SetLevel = &NLM_SetLevel;
    c.NLM_GetLevel = &NLM_GetLevel;
    c.NLM_SetRotation = &NLM_SetRotation;
    c.NLM_SetOverlook = &NLM_SetOverlook;
    c.NLM_ShowBound = &NLM_ShowBound;
    c.NLM_ShowNaviLayers = &NLM_ShowNaviLayers;
    c.NL_PostMessage = &NL_PostMessage;
    c.NLM_GetStyleMode = &NLM_GetStyleMode;
    c.NLM_SetMapStatusEx = &NLM_SetMapStatusEx;
    c.NLM_SetScreenOffset = &NLM_SetScreenOffset;
    c.NLM_GetLevelByBound = &NLM_GetLevelByBound;
    c.NLM_GetMapStatus = &NLM_GetMapStatus;
    c.NLM_SetMapStatus = &NLM_SetMapStatus;
    c.NLM_HasPendingPopup = &NLM_HasPendingPopup;
    return 0;
}

int NL_Manager_FillSearchParam(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init,
                               _NL_Search_InitParam_t* out) {
    std::memset(out, 0, sizeof *out);
    const int mode = init->nSearchMode;
    // Modes from -1 to 3 pass unchanged and anything else becomes 0: 3 stays 3, 4 becomes 0, -2
    // becomes 0.
    out->nSearchMode = mode >= -1 && mode <= 3 ? mode : 0;
    if (CopyNaviPath(init, out->szDataPath) != 0) return 1;
    std::memcpy(out->szDataName, init->szDataName, sizeof out->szDataName);
    out->pContext = manager;
    out->pfGetRouteAheadRects = &NLS_GetRouteAheadRects;
    out->pfPostMessage = &NL_PostMessage;
    out->pfGetRoadNameByPos = &NLS_GetRoadNameByPos;
    out->pfGetFavoriteAllItem = &NLS_GetFavoriteAllItem;
    return 0;
}

// ---- the manager ----------------------------------------------------------------

int NL_Manager_Create(const _NL_Manager_InitParam_t* init, NL_GetLocationLayerData_Fn locationProvider,
                      _NL_Manager_t** out, int32_t version[3]) {
    // Written before the arguments are checked, so the caller gets the three numbers even when the
    // creation fails.
    if (version) {
        version[0] = 2;
        version[1] = 1;
        version[2] = 5;
    }
    if (!out) return 1;
    *out = nullptr;
    if (!init) return 1;
    _NL_Manager_t* m = new (std::nothrow) _NL_Manager_t;
    if (!m) {
        CVLog::Log(CVLog::kError, "%s", "manager create fail\n");
        return 1;
    }
    // Registered before a sub-system exists, so that a map call handed over by another thread
    // during the creation finds its manager alive.
    ManagerBorn(m);
    *out = m;
    // The common way out once the record exists. It releases whatever was made so far, which
    // relies on handles not made yet being null, and clears the caller's pointer so that it does
    // not keep the deleted record.
    auto fail = [&](const char* why) {
        CVLog::Log(CVLog::kInfo, "%s\n", why);
        NL_Manager_Release(m);
        *out = nullptr;
        return 1;
    };
    // Every record is checked first: a path that would have to be cut
    // names another folder.
    if (PathUnits(init->szDataPath) < 0) return fail("manager data path is not terminated");
    {
        // The guidance path is the longest one built, 6 units more than the bare path. Once it
        // fits, the path copies in the later fill calls fit too, which is why their results are
        // not looked at. The probe itself is thrown away.
        _NL_Guidance_InitParam_t probe;
        if (NL_Manager_FillGuidanceParam(m, init, &probe) != 0) {
            const std::string why = _tamor_vi::VPathTooLongText(NWideToUtf8(init->szDataPath), NL_DataPathUnits - 7);
            return fail(why.c_str());
        }
    }
    const _NL_Manager_SubSysFns_t fns = Fns();

    // The handles are stored under the writer lock: the map's worker may
    // already ask for the guidance while the rest is being made.
    auto store = [&](void** slot, void* value) {
        // Locks for the single assignment, leaving the create calls outside. A callback that
        // arrives earlier reads a null guidance and returns its value for a missing one.
        WriteLock w(m->lock);
        *slot = value;
    };

    {
        _NL_SubSys_InitParam_t p;
        NL_Manager_FillDataManagerParam(m, init, &p);
        void* h = nullptr;
        fns.pfDataManagerCreate(&p, &h);
        // Success is judged by the handle, not by the returned number. Data manager, map and
        // guidance are required and end the creation when missing; search, statistics and
        // favourites are logged and left null.
        if (!h) return fail("data manager create fail");
        store(&m->pDataManagerHandle, h);
    }
    {
        _NL_Map_InitParam_t p;
        NL_Manager_FillMapParam(m, init, locationProvider, &p);
        void* h = nullptr;
        fns.pfMapCreate(&p, &h);
        if (!h) return fail("map create fail");
        // The map is stored before the guidance is made, because the guidance receives the NLM_
        // callbacks and these read pMapHandle without a lock.
        store(&m->pMapHandle, h);
    }
    {
        _NL_Guidance_InitParam_t p;
        NL_Manager_FillGuidanceParam(m, init, &p);
        void* h = nullptr;
        fns.pfGuidanceCreate(&p, &h);
        if (!h) return fail("Guidance create fail");
        store(&m->pGuidanceHandle, h);
    }
    {
        _NL_Search_InitParam_t p;
        NL_Manager_FillSearchParam(m, init, &p);
        void* h = nullptr;
        fns.pfSearchCreate(&p, &h);
        if (!h) CVLog::Log(CVLog::kError, "%s", "search create fail\n");
        WriteLock w(m->lock);
        // Kept twice: SwitchSearch may point pSearchHandle elsewhere, while pCreatedSearchHandle
        // still names this handle for the release.
        m->pSearchHandle = h;
        m->pCreatedSearchHandle = h;
    }
    {
        _NL_SubSys_InitParam_t p;
        NL_Manager_FillServiceParam(m, init, &p);
        void* h = nullptr;
        fns.pfStatisticsCreate(&p, &h);
        if (!h) CVLog::Log(CVLog::kInfo, "%s", "statistics create fail\n");
        store(&m->pStatisticsHandle, h);
    }
    {
        _NL_SubSys_InitParam_t p;
        NL_Manager_FillServiceParam(m, init, &p);
        void* h = nullptr;
        fns.pfFavoriteCreate(&p, &h);
        if (!h) CVLog::Log(CVLog::kInfo, "%s", "favorite create fail\n");
        store(&m->pFavoriteHandle, h);
    }
    // Reached only when the three required sub-systems exist; the failing paths return before the
    // HTTP client is touched.
    _tamor_vi::CVHttpClient::SetConnectType(-1);
    _tamor_vi::CVHttpClient::StartSocketManager();
    return 0;
}

// Order matters throughout: whoever calls back goes before what its callbacks read. The guidance
// therefore ends before the map is released, and the search before the favourites. The caller must
// make no further call with this manager, as the record is deleted at the end.
int NL_Manager_Release(_NL_Manager_t* manager) {
    if (!manager) {
        CVLog::Log(CVLog::kInfo, "%s", "manager handle is null\n");
        return 1;
    }
    _NL_Manager_t* m = manager;
    // Waits for a queued map call that is running at this moment; those still in the queue will
    // find no entry and do nothing.
    ManagerGone(m);
    const _NL_Manager_SubSysFns_t fns = Fns();
    Release(fns.pfStatisticsRelease, m->pStatisticsHandle);
    m->pStatisticsHandle = nullptr;
    // Detached first, so that the map's worker asks nothing more.
    Release(fns.pfMapUninit, m->pMapHandle);
    void* guidance = nullptr;
    {
        // Getting the writer lock means the guidance callbacks inside have returned, and later
        // ones find null. The handle is released after the lock is given up, so a guidance thread
        // waiting to read the record can get through and finish.
        WriteLock w(m->lock);
        guidance = m->pGuidanceHandle;
        m->pGuidanceHandle = nullptr;
    }
    Release(fns.pfGuidanceRelease, guidance);
    Release(fns.pfMapRelease, m->pMapHandle);
    m->pMapHandle = nullptr;
    // Each search handle once: the one made with the manager and the
    // module's two, which the module forgets.
    std::vector<void*> searches;
    {
        WriteLock w(m->lock);
        searches.push_back(m->pCreatedSearchHandle);
        searches.push_back(m->pSearchHandle);
        m->pSearchHandle = m->pCreatedSearchHandle = nullptr;
    }
    {
        std::lock_guard<std::mutex> l(g_searchMutex);
        searches.push_back(g_offlineSearch);
        searches.push_back(g_onlineSearch);
        g_offlineSearch = g_onlineSearch = nullptr;
    }
    // The list often names a handle twice. With created A, selected B, offline B and online C, the
    // calls are made for A, B and C once each. Without a switch it reads A, A, null, null, and A
    // is released once while null is passed over by Release.
    for (std::size_t i = 0; i < searches.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) seen = seen || searches[j] == searches[i];
        if (!seen) Release(fns.pfSearchRelease, searches[i]);
    }
    Release(fns.pfDataManagerRelease, m->pDataManagerHandle);
    m->pDataManagerHandle = nullptr;
    Release(fns.pfFavoriteRelease, m->pFavoriteHandle);
    m->pFavoriteHandle = nullptr;
    delete m;
    return 0;
}

int NL_Manager_GetSubSysHandle(_NL_Manager_t* manager, int type, void** out) {
    if (!manager || !out) {
        CVLog::Log(CVLog::kInfo, "%s", "manager handle is null\n");
        return 1;
    }
    // The lock covers the reading only. NL_Manager_ReCreateGuidance can release a guidance handle
    // obtained here, so callers should fetch it anew and not store it.
    ReadLock r(manager->lock);
    CVLog::Log(CVLog::kDebug, "enSubSysType:%d, pManager->pMapHandle:%p\n", type, manager->pMapHandle);
    switch (type) {
        case NL_SubSys_Map:
            *out = manager->pMapHandle;
            break;
        case NL_SubSys_Guidance:
            *out = manager->pGuidanceHandle;
            break;
        case NL_SubSys_Search:
            *out = manager->pSearchHandle;
            break;
        case NL_SubSys_DataManager:
            *out = manager->pDataManagerHandle;
            break;
        case NL_SubSys_Statistics:
            *out = manager->pStatisticsHandle;
            break;
        case NL_SubSys_Favorite:
            *out = manager->pFavoriteHandle;
            break;
        default:
            // An unknown type leaves the caller's variable as it was and the result is still 0, so
            // set the variable before the call.
            break;
    }
    return 0;
}

int NL_Manager_SwitchSearchMode(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init) {
    if (!manager || !init) return 1;
    SwitchSearch(manager, init);
    return 0;
}

int NL_Manager_ReCreateGuidance(_NL_Manager_t* manager, const _NL_Manager_InitParam_t* init) {
    if (!manager || !init) return 1;
    _NL_Guidance_InitParam_t p;
    // Built before the old guidance is touched, so a path that does not fit returns 1 with the
    // running guidance still in place.
    if (NL_Manager_FillGuidanceParam(manager, init, &p) != 0) return 1;
    const _NL_Manager_SubSysFns_t fns = Fns();
    // The old guidance leaves the record under the writer lock: the
    // callbacks inside have ended then, and later ones find no guidance
    // until the new one is stored. Releasing and creating happen outside
    // the lock, so that the guidance's engine thread, which the release
    // stops, never waits for a reader held up behind this writer.
    void* old = nullptr;
    {
        WriteLock w(manager->lock);
        old = manager->pGuidanceHandle;
        manager->pGuidanceHandle = nullptr;
    }
    // A refused release puts the old handle back, so the record goes on with a working guidance.
    // With no old guidance, as after a failed earlier attempt, this step is skipped and only the
    // creation runs.
    if (old && fns.pfGuidanceRelease(old) != 0) {
        WriteLock w(manager->lock);
        manager->pGuidanceHandle = old;
        return 1;
    }
    void* h = nullptr;
    fns.pfGuidanceCreate(&p, &h);
    {
        WriteLock w(manager->lock);
        // Stores null too when the creation failed. The callbacks then report a missing guidance,
        // the search selection stays as it was, and a later call may try again.
        manager->pGuidanceHandle = h;
    }
    if (!h) {
        CVLog::Log(CVLog::kInfo, "%s", "Guidance Re-create fail\n");
        return 1;
    }
    SwitchSearch(manager, init);
    return 0;
}

// ---- map callbacks ------------------------------------------------------------------

int NLM_SetCenterLL(void* context, const double point[2]) {
    // These callbacks read the map handle without the record's lock, relying on the map outliving
    // the guidance that calls them. The answer for a missing map differs: -1 for the two centre
    // calls, 1 for level and rotation.
    void* map = ManagerMapOf(context);
    return map ? NL_Map_SetCenterLL(map, point) : -1;
}

int NLM_SetCenterMC(void* context, int x, int y) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_SetCenterMC(map, x, y) : -1;
}

int NLM_SetLevel(void* context, float level) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_SetLevel(map, level) : 1;
}

float NLM_GetLevel(void* context) {
    void* map = ManagerMapOf(context);
    float level = 0;
    // A missing map and a failed query both give 0, so the caller cannot tell them apart.
    if (!map || NL_Map_GetLevel(map, &level) != 0) return 0.0f;
    return level;
}

int NLM_SetRotation(void* context, int degrees) {
    void* map = ManagerMapOf(context);
    // Rotation and overlook share one map function; the second argument tells them apart, 1 here
    // and 2 in NLM_SetOverlook.
    return map ? NL_Map_SetRotation(map, 1, degrees) : 1;
}

int NLM_SetOverlook(void* context, int degrees) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_SetRotation(map, 2, degrees) : 1;
}

int NLM_ShowBound(void* context, const double rect[4]) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_ShowBound(map, rect, 1) : 1;
}

int NLM_SetMapStatusEx(void* context, unsigned durationMs, int hasCenter, int x, int y, int level, int rotation,
                       int overlook) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_SetMapStatusEx(map, durationMs, hasCenter, x, y, level, rotation, overlook) : 1;
}

int NLM_SetScreenOffset(void* context, int flag) {
    // The lambda captures nothing, so that it converts to the plain function pointer OnMapThread
    // takes, and it looks up the map again when it runs. The 0 returned means handed over, not
    // carried out.
    OnMapThread(
        context,
        [](void* c, int f) {
            if (void* map = ManagerMapOf(c)) NL_Map_SetScreenOffset(map, f);
        },
        flag);
    return 0;
}

int NLM_HasPendingPopup(void* context) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_HasPendingPopup(map) : 0;
}

int NLM_ShowNaviLayers(void* context, int show) {
    // Tested at once so that a missing map can be reported as 1; after that the work may be queued
    // and its outcome is not known here.
    if (!ManagerMapOf(context)) return 1;
    OnMapThread(
        context,
        [](void* c, int on) {
            if (void* map = ManagerMapOf(c))
                for (int layer : {10, 8, 1, 2, 15}) NL_Map_ShowLayer(map, layer, on);
        },
        show);
    return 0;
}

int NLM_UpdateLayer(void* context, int layer) {
    if (!context) return 0;
    return NL_Map_UpdateLayer(ManagerMapOf(context), layer);
}

int NLM_GetStyleMode(void* context) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_GetStyleMode(map) : 1;
}

float NLM_GetLevelByBound(void* context, int left, int top, int right, int bottom) {
    void* map = ManagerMapOf(context);
    return map ? NL_Map_GetLevelByBound(map, left, top, right, bottom) : 0.0f;
}

_tamor_framework::CMapStatus NLM_GetMapStatus(void* context) {
    void* map = ManagerMapOf(context);
    if (!map) return _tamor_framework::CMapStatus();  // all zero
    return NL_Map_FillMapStatus(map);
}

int NLM_SetMapStatus(void* context, _tamor_framework::CMapStatus status, int animate, unsigned durationMs) {
    void* map = ManagerMapOf(context);
    // Here 0 means there was no map and 1 that the status was passed on, the opposite sense of
    // NLM_SetLevel.
    if (!map) return 0;
    NL_Map_SetMapStatusByValue(map, status, animate, durationMs);
    return 1;
}

// The context is not used: this and the next function go straight to the search with a null first
// argument, so they do not depend on the record or its lock.
int NLM_GetPoiLayerFocusData(void*, _tamor_vi::CVBundle* out) { return NL_Search_GetPoiLayerFocusData(nullptr, out); }

int NLM_GetBkgLayerData(void*, _tamor_vi::CVBundle* out) { return NL_Search_GetBkgLayerData(nullptr, out); }

// ---- guidance callbacks (under the reader lock) -----------------------------

namespace {

// Calls f(guidance) under the reader lock; missing when there is no
// context or no guidance.
template <typename R, typename F>
R WithGuidance(void* context, R missing, F f) {
    if (!context) return missing;
    _NL_Manager_t* m = ManagerOf(context);
    // Held until f has returned, which keeps the guidance from being released during the call. For
    // the same reason f must not take the record's lock again, for instance through
    // NL_Manager_GetSubSysHandle.
    ReadLock r(m->lock);
    if (!m->pGuidanceHandle) return missing;
    return f(m->pGuidanceHandle);
}

// The record without its first int.
template <typename Record, typename Getter>
int WithoutFirstInt(void* context, void* out, Getter get) {
    return WithGuidance(context, -1, [&](void* g) {
        Record rec;
        // Cleared first, so that fields the getter does not fill arrive as zero. Its result is not
        // looked at, and 0 is returned whenever a guidance exists. The output needs room for the
        // record less 4 bytes: of a 100-byte record, bytes 4 to 99 are copied, 96 in all.
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        get(g, &rec);
        if (out)
            std::memcpy(out, reinterpret_cast<const unsigned char*>(&rec) + sizeof(int32_t),
                        sizeof rec - sizeof(int32_t));
        return 0;
    });
}

}  // namespace

int NLG_GetBrowseStatus(void* context) {
    // With no guidance the answer is 1 here but 0 in NLG_CheckGuideSubState, so the value for a
    // missing guidance has to be chosen per callback.
    return WithGuidance(context, 1, [](void* g) { return NL_Guidance_GetBrowseStatus(g); });
}

int NLG_CheckGuideSubState(void* context) {
    return WithGuidance(context, 0, [](void* g) { return NL_Guidance_CheckGuideSubState(g); });
}

int NLG_GetSimpleMapInfo(void* context, void* out) {
    return WithoutFirstInt<_NE_SimpleMap_MessageContent_t>(
        context, out, [](void* g, _NE_SimpleMap_MessageContent_t* rec) { NL_Guidance_GetSimpleMapInfo(g, rec); });
}

int NLG_GetRasterExpandMapInfo(void* context, _NE_RasterExpandMap_MessageContent_t* out) {
    return WithGuidance(context, -1, [out](void* g) { return NL_Guidance_GetRasterExpandMapInfo(g, out); });
}

int NLG_GetRasterExpandMapData(void* context, void* out) {
    // Uses the same getter as NLG_GetRasterExpandMapInfo, but the map receives the record
    // shortened by its first int, so the two outputs are not interchangeable.
    return WithoutFirstInt<_NE_RasterExpandMap_MessageContent_t>(
        context, out,
        [](void* g, _NE_RasterExpandMap_MessageContent_t* rec) { NL_Guidance_GetRasterExpandMapInfo(g, rec); });
}

int NLG_GetCurRoadName(void* context, unsigned short* out) {
    return WithGuidance(context, -1, [out](void* g) { return NL_Guidance_GetCurRoadName(g, out); });
}

int NLG_GetRemainInfo(void* context, _NE_RemainInfo_t* out) {
    return WithGuidance(context, -1, [out](void* g) { return NL_Guidance_GetRemainInfo(g, out); });
}

int NLG_GetNaviRouteLayerData(void* context, int layerType, _tamor_vi::CVBundle* out) {
    return WithGuidance(context, 1, [=](void* g) { return NL_Guidance_GetNaviRouteLayerData(g, layerType, out); });
}

int NLG_GetGuideLineLayerData(void* context, _tamor_vi::CVBundle* out) {
    return WithGuidance(context, 1, [out](void* g) { return NL_Guidance_GetGuideLineLayerData(g, out); });
}

int NLG_GetNaviSpecLayerData(void* context, _tamor_vi::CVBundle* out) {
    return WithGuidance(context, -1, [out](void* g) { return NL_Guidance_GetNaviSpecLayerData(g, out); });
}

// ---- search callbacks -------------------------------------------------------------

int NLS_GetRouteAheadRects(void* context, unsigned length, unsigned width, NL_SearchRectArray* out) {
    return WithGuidance(context, 1, [=](void* g) {
        NL_RectArray ahead;
        NL_Guidance_GetRouteAheadRects(g, length, width, &ahead);
        if (!out) return 0;
        // Old contents go before the new are added. A route with nothing ahead thus gives an empty
        // list and still 0; 1 is kept for a missing context or guidance.
        out->RemoveAll();
        for (int i = 0; i < ahead.GetSize(); ++i) {
            // The search reads its rectangles bottom-up.
            _NE_Rect_Ex_t r = ahead[i];
            // Top and bottom change places: left 1, top 9, right 5, bottom 2 is written in the
            // order 1, 2, 5, 9.
            _NE_Rect_Ex_t flipped{r.left, r.bottom, r.right, r.top};
            out->Add(flipped);
        }
        return 0;
    });
}

int NLS_GetRoadNameByPos(void* context, double x, double y, unsigned short* name, int* length) {
    return WithGuidance(context, 1, [=](void* g) { return NL_Guidance_GetRoadNameByPos(g, x, y, name, length); });
}

int NLS_GetFavoriteAllItem(void* context, NL_FavoriteItemArray* out) {
    if (!context) return 1;
    // Read without the record's lock. The handle is stored once during creation and cleared by the
    // release after the search handles, whose callback this is, have gone.
    void* favorite = ManagerOf(context)->pFavoriteHandle;
    CVLog::Log(CVLog::kDebug, "NLS_GetFavoriteAllItem favorite handle = %p\n", favorite);
    if (!out) return 1;
    out->RemoveAll();
    if (!favorite) return 1;
    // Items of kind 2 come before those of kind 1 in the result. A kind that is empty or fails is
    // skipped, and the other one is still delivered.
    for (int kind : {2, 1}) {
        int count = 0;
        if (NL_Favorite_GetItemCount(favorite, kind, &count) != 0 || count <= 0) continue;
        std::vector<navi_engine_favorite::_NE_Favorite_POIItem_t> items(static_cast<std::size_t>(count));
        std::memset(static_cast<void*>(items.data()), 0, sizeof(items[0]) * items.size());
        // Goes in as the room available and is read back as the number of items. The loop is
        // bounded by the array as well: with room for 3 and 5 reported, 3 are added.
        unsigned filled = static_cast<unsigned>(count);
        if (NL_Favorite_GetAllItem(favorite, kind, items.data(), &filled) != 0) continue;
        for (unsigned i = 0; i < filled && i < items.size(); ++i) out->Add(items[i]);
    }
    // An empty result counts as 1, the same as a missing context, output or favourite handle.
    return out->GetSize() == 0 ? 1 : 0;
}

}  // namespace navi
