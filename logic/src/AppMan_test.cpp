// The application manager: the resource-pack install, the engine start over
// scripted sub-systems, the search switch, the location layer and the
// messages that become notifications.
#include "logic/src/AppMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/guidance/util/CoordTransform.h"
#include "framework/mapcontrol/MapView.h"
#include "platform/device/Device.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"
#include "vi/vos/vsi/VSocket.h"

namespace {

namespace fs = std::filesystem;
using namespace navi;
using tamor_platform::MainQueue;
using tamor_test::ReadFileText;
using tamor_test::WriteFileText;

// WritePackage lays these fourteen under both density folders, and the tests read them back from
// the folder of the same name in the documents.
const char* const kStyleFiles[] = {"ResPack.rs",
                                   "mapstyle.sty",
                                   "satellitestyle.sty",
                                   "trafficstyle.sty",
                                   "indoormap.sty",
                                   "DVDirectory.cfg",
                                   "DVHotcity.cfg",
                                   "DVVersion.cfg",
                                   "navdaymapstyle.sty",
                                   "navdaysatellitestyle.sty",
                                   "navdaytrafficstyle.sty",
                                   "navnightmapstyle.sty",
                                   "navnightsatellitestyle.sty",
                                   "navnighttrafficstyle.sty"};
// These go to the root of the documents. The last one is copied only when the documents do not
// hold it yet.
const char* const kRootFiles[] = {"CMRequire.dat", "VerDatset.dat", "naviDataCfg.dat"};
// They lie at the root of the package but are installed under navi/pub/, so source and target
// paths differ for this list alone.
const char* const kPubFiles[] = {"catalog.dat", "district.dat", "district_city.dat", "district_polygon.dat"};

// The sub-systems as dummies that count their creations; search creation
// fails when asked to.
struct Engine {
    // The state is static because the dummies are lambdas without captures, stored as plain
    // function pointers, and have no object to reach. It outlives a test, so SetUp has to reset
    // it.
    static int searchCreates;
    static bool searchFails;
    static bool mapFails;
    // Only the addresses matter: each cell stands for one handle, so a test can tell which dummy
    // made it. Search uses 4 to 11, the other sub-systems 0 to 3 and 12.
    static int cells[16];
    static _NL_Manager_SubSysFns_t Fns() {
        _NL_Manager_SubSysFns_t f{};
        // The comma expression stores the handle first and then answers 0, which is success for
        // these functions.
        f.pfDataManagerCreate = [](const _NL_SubSys_InitParam_t*, void** h) { return *h = &cells[0], 0; };
        f.pfDataManagerRelease = [](void*) { return 0; };
        f.pfMapCreate = [](const _NL_Map_InitParam_t*, void** h) {
            // Both branches set the handle, so a failed creation answers 1 with a null handle and
            // not with a stale one.
            return mapFails ? (*h = nullptr, 1) : (*h = &cells[1], 0);
        };
        f.pfMapUninit = [](void*) { return 0; };
        f.pfMapRelease = [](void*) { return 0; };
        f.pfGuidanceCreate = [](const _NL_Guidance_InitParam_t*, void** h) { return *h = &cells[2], 0; };
        f.pfGuidanceRelease = [](void*) { return 0; };
        f.pfSearchCreate = [](_NL_Search_InitParam_t* p, void** h) {
            ++searchCreates;
            if (searchFails) return *h = nullptr, 1;
            // The count has already gone up, so the first creation lands in cells 4 to 7 and every
            // later one in 8 to 11. Mode 0 made first gives 4 + 0 + 0 = 4; mode 1 made second
            // gives 4 + 1 + 4 = 9. The mask keeps the index below the favourites' cell 12.
            return *h = &cells[4 + (p->nSearchMode & 3) + 4 * (searchCreates > 1)], 0;
        };
        f.pfSearchRelease = [](void*) { return 0; };
        f.pfStatisticsCreate = [](const _NL_SubSys_InitParam_t*, void** h) { return *h = &cells[3], 0; };
        f.pfStatisticsRelease = [](void*) { return 0; };
        f.pfFavoriteCreate = [](const _NL_SubSys_InitParam_t*, void** h) { return *h = &cells[12], 0; };
        f.pfFavoriteRelease = [](void*) { return 0; };
        return f;
    }
};
int Engine::searchCreates = 0;
bool Engine::searchFails = false;
bool Engine::mapFails = false;
int Engine::cells[16] = {0};

class AppManTest : public ::testing::Test {
protected:
    // The display is saved here because SetDpi changes it for the whole process; TearDown puts it
    // back. The dummy table has to be set before a test calls Init, or the engine would not be
    // built from the dummies.
    void SetUp() override {
        _tamor_vi::VOSInit();
        _tamor_vi::CVMsg::Init();
        Engine::searchCreates = 0;
        Engine::searchFails = Engine::mapFails = false;
        const _NL_Manager_SubSysFns_t f = Engine::Fns();
        NL_Manager_SetSubSysFns(&f);
        display = tamor_platform::Device::Display();
    }
    void TearDown() override {
        // The engine is released while the dummy table is still set. A test whose creation failed,
        // or that never called Init, has no manager and skips this.
        if (app.GetManager()) NL_Manager_Release(app.GetManager());
        NL_Manager_SetSubSysFns(nullptr);
        _tamor_vi::CVSocketMan::GetInstance()->Stop();  // the engine start started it
        // The provider and the shell entries are static in CAppMan and would carry over into the
        // next test. One test's entries write through a pointer to its local vector, which is gone
        // by now.
        CAppMan::SetLastLocationProvider(nullptr);
        CAppMan::SetShellEntries({});
        tamor_platform::Device::SetDisplay(display);
        _tamor_framework::SetMapViewBackgroundProvider(nullptr);
        // A task may queue another one, so the queue is run until a pass finds nothing; otherwise
        // leftovers would run inside the next test.
        while (MainQueue::RunPending() > 0) {
        }
    }
    // Starts from the display saved in SetUp and not from the current one, so repeated calls
    // within a test change the density and nothing else.
    void SetDpi(int dpi) {
        tamor_platform::DisplayInfo d = display;
        d.dpi = dpi;
        tamor_platform::Device::SetDisplay(d);
    }
    // An application package with every file of the pack, its text naming
    // where it came from.
    void WritePackage() {
        fs::create_directories(pkg + "cfg/h");
        fs::create_directories(pkg + "cfg/l");
        // Both densities are written, so a copy from the wrong folder shows in the text:
        // mapstyle.sty holds "h/mapstyle.sty" in one and "l/mapstyle.sty" in the other.
        for (const char* density : {"h/", "l/"})
            for (const char* f : kStyleFiles) WriteFileText(pkg + "cfg/" + density + f, std::string(density) + f);
        for (const char* f : kRootFiles) WriteFileText(pkg + f, f);
        for (const char* f : kPubFiles) WriteFileText(pkg + f, f);
    }

    // The order of these members matters. The paths are built from tmp and the environment entries
    // from the paths, while app comes last and is therefore destroyed first, with the folders and
    // entries still in place.
    tamor_test::TempDir tmp;
    // The final "/" is relied on: the tests append file names directly. Neither this folder nor
    // the package folder is created here, so a test starts without them unless it writes
    // something.
    const std::string docs = tmp.path() + "/docs/";
    const std::string pkg = tmp.path() + "/pkg/";
    tamor_test::ScopedEnv docsEnv{"TAMOR_DOCUMENTS", docs.c_str()};
    tamor_test::ScopedEnv pkgEnv{"TAMOR_APP_PACKAGE", pkg.c_str()};
    tamor_platform::DisplayInfo display;
    CAppMan app;
};

// A stored version above 510 answers 0 and leaves both the version and the documents alone; 510 or
// less copies the pack and moves the version to 511.
TEST_F(AppManTest, ResourcePackInstallsUpTo510) {
    WritePackage();
    SetDpi(240);
    // stored version | installs | version after
    const struct {
        int stored;
        int result;
        int after;
    } cases[] = {{511, 0, 511}, {600, 0, 600}, {0, 1, 511}, {510, 1, 511}};  // the last one installed
    for (const auto& c : cases) {
        fs::remove_all(docs);
        // The argument works both ways: it brings in the stored version and takes the new one, so
        // each case needs its own copy.
        int v = c.stored;
        EXPECT_EQ(c.result, app.UpdateResPack(&v)) << c.stored;
        EXPECT_EQ(c.after, v);
        // The documents were removed at the start of the case, so the pack file can only be there
        // if this very call copied it.
        EXPECT_EQ(c.result == 1, fs::exists(docs + "cfg/h/ResPack.rs")) << c.stored;
    }
    for (const char* f : kStyleFiles) EXPECT_EQ(std::string("h/") + f, ReadFileText(docs + "cfg/h/" + f));
    for (const char* f : kRootFiles) EXPECT_EQ(f, ReadFileText(docs + f));
    for (const char* f : kPubFiles) EXPECT_EQ(f, ReadFileText(docs + "navi/pub/" + f));
}

TEST_F(AppManTest, DensityFolderFollowsTheScreen) {
    WritePackage();
    // dpi | folder
    const struct {
        int dpi;
        const char* folder;
    } cases[] = {{240, "h/"}, {180, "h/"}, {160, "l/"}};
    // The cases enclose the point where the folder changes: 180 still takes "h/", 160 already
    // takes "l/".
    for (const auto& c : cases) {
        fs::remove_all(docs);
        SetDpi(c.dpi);
        EXPECT_EQ(c.folder, CAppMan::DensityFolder());
        int v = 0;
        // The answers of CheckResPack run against those of UpdateResPack: here 0 means the pack
        // was missing and has been installed, and 1 means it was found in place. UpdateResPack
        // answers 1 for an install.
        EXPECT_EQ(0, app.CheckResPack(&v));  // nothing there: installed
        EXPECT_EQ(511, v);
        EXPECT_EQ(std::string(c.folder) + "mapstyle.sty", ReadFileText(docs + "cfg/" + c.folder + "mapstyle.sty"));
        EXPECT_EQ(1, app.CheckResPack(&v));  // there now
    }
}

TEST_F(AppManTest, MissingResPackRemovesCfgAndInstalls) {
    WritePackage();
    SetDpi(240);
    int v = 0;
    ASSERT_EQ(1, app.UpdateResPack(&v));
    // This name is in none of the pack's lists, so no copy would overwrite it. Its absence
    // afterwards shows that the old folder itself was removed.
    WriteFileText(docs + "cfg/h/stale.sty", "old");  // the folder is there
    WriteFileText(docs + "cfg/h/ResPack.rs_svc", "pending");
    fs::remove(docs + "cfg/h/ResPack.rs");
    // With 511 stored, UpdateResPack on its own would copy nothing. The missing ResPack.rs has to
    // bring about the install regardless of the version.
    v = 511;
    EXPECT_EQ(0, app.CheckResPack(&v));
    EXPECT_EQ(511, v);
    EXPECT_FALSE(fs::exists(docs + "cfg/h/stale.sty"));
    EXPECT_FALSE(fs::exists(docs + "cfg/h/ResPack.rs_svc"));
    EXPECT_EQ("h/ResPack.rs", ReadFileText(docs + "cfg/h/ResPack.rs"));
    // The pack, 13 styles and catalogues, 2 + 4 data files: the data
    // configuration already there is the data manager's record and stays.
    EXPECT_EQ(20u, app.LastCopied().size());
    // The list keeps the order of copying and holds bare names, with the pack file first.
    EXPECT_EQ("ResPack.rs", app.LastCopied().front());
}

TEST_F(AppManTest, TheInstallKeepsTheDataConfigurationOfTheDocuments) {
    WritePackage();
    SetDpi(240);
    fs::create_directories(docs);
    // The text differs from the package's, which is the file's own name, so an overwritten record
    // would be noticed.
    WriteFileText(docs + "naviDataCfg.dat", "downloaded");
    int v = 0;
    ASSERT_EQ(1, app.UpdateResPack(&v));
    EXPECT_EQ("downloaded", ReadFileText(docs + "naviDataCfg.dat"));
    EXPECT_EQ("CMRequire.dat", ReadFileText(docs + "CMRequire.dat"));
}

// One copy that fails does not stop the rest: trafficstyle.sty is still installed. The answer is 0
// and the version stays, so a later call copies the whole pack again. The child folder x keeps the
// blocking directory from being empty, so a plain remove cannot clear it away.
TEST_F(AppManTest, FailedCopyKeepsTheVersion) {
    WritePackage();
    SetDpi(240);
    // A folder where a file goes: that copy cannot be put in place.
    fs::create_directories(docs + "cfg/h/mapstyle.sty/x");
    int v = 0;
    EXPECT_EQ(0, app.UpdateResPack(&v));
    EXPECT_EQ(0, v);  // the next launch installs again
    EXPECT_EQ("h/trafficstyle.sty", ReadFileText(docs + "cfg/h/trafficstyle.sty"));
    ASSERT_EQ(1u, app.LastNotInstalled().size());
    // Position 0 means the entry begins with the target's path. The text after the path is left
    // open, as it depends on how the copy failed.
    EXPECT_EQ(0u, app.LastNotInstalled()[0].find(docs + "cfg/h/mapstyle.sty")) << app.LastNotInstalled()[0];
    fs::remove_all(docs + "cfg/h/mapstyle.sty");
    EXPECT_EQ(1, app.UpdateResPack(&v));
    EXPECT_EQ(511, v);
    EXPECT_TRUE(app.LastNotInstalled().empty());
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(docs + "cfg/h/"))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp")) << e.path();
}

// A package written only in part (its generation cut short) is no install:
// each file it lacks keeps the version, and the launch after the package is
// whole installs it.
TEST_F(AppManTest, APackageMissingAFileIsNotInstalled) {
    SetDpi(240);
    // the file the package lacks, where the install puts it
    const struct {
        // The source is relative to the package and the target to the documents.
        const char* source;
        const char* target;
    } cases[] = {{"cfg/h/ResPack.rs", "cfg/h/ResPack.rs"},
                 {"cfg/h/navnighttrafficstyle.sty", "cfg/h/navnighttrafficstyle.sty"},
                 {"VerDatset.dat", "VerDatset.dat"},
                 {"naviDataCfg.dat", "naviDataCfg.dat"},
                 {"district_polygon.dat", "navi/pub/district_polygon.dat"}};
    for (const auto& c : cases) {
        // Every case starts with empty documents and a whole package less one file, so the single
        // entry expected in LastNotInstalled can only be that file.
        fs::remove_all(docs);
        WritePackage();
        fs::remove(pkg + c.source);
        int v = 0;
        EXPECT_EQ(0, app.UpdateResPack(&v)) << c.source;
        EXPECT_EQ(0, v) << c.source;
        EXPECT_FALSE(fs::exists(docs + c.target)) << c.source;
        ASSERT_EQ(1u, app.LastNotInstalled().size()) << c.source;
        // A missing source is reported by its path in the package, while a target that cannot be
        // replaced is reported by its path in the documents.
        EXPECT_EQ(pkg + c.source + ": no such file", app.LastNotInstalled()[0]);
        WritePackage();
        // The failed try left the version at 0, so the same variable lets this call install.
        EXPECT_EQ(1, app.UpdateResPack(&v)) << c.source;
        EXPECT_EQ(511, v) << c.source;
        EXPECT_TRUE(fs::exists(docs + c.target)) << c.source;
    }
}

TEST_F(AppManTest, CopyResFileReplacesTheTarget) {
    WriteFileText(tmp.file("a"), "new");
    // The old text is longer than the new one, so a copy that wrote over it without cutting it
    // short would leave a tail behind.
    WriteFileText(tmp.file("b"), "old and longer");
    EXPECT_EQ(1,
              app.CopyResFile(_tamor_vi::CVString(tmp.file("a").c_str()), _tamor_vi::CVString(tmp.file("b").c_str())));
    EXPECT_EQ("new", ReadFileText(tmp.file("b")));
    // The target existed until this call. A failed copy answers 0 and also removes what was there,
    // so callers cannot count on the old file afterwards.
    EXPECT_EQ(
        0, app.CopyResFile(_tamor_vi::CVString(tmp.file("none").c_str()), _tamor_vi::CVString(tmp.file("b").c_str())));
    EXPECT_FALSE(fs::exists(tmp.file("b")));  // a missing source leaves the target absent
}

TEST_F(AppManTest, InitStartsTheEngineAndKeepsTheHandles) {
    std::vector<std::string> stored;
    // The shell entry captures nothing, so it reaches the local vector through this static
    // pointer, which is set anew on each run of the test.
    static std::vector<std::string>* storedPtr;
    storedPtr = &stored;
    CAppMan::ShellEntries shell;
    shell.storeCommonSetting = [](const char* k, const char* v) { storedPtr->push_back(std::string(k) + "=" + v); };
    CAppMan::SetShellEntries(shell);
    EXPECT_EQ(1, app.Init());
    ASSERT_NE(nullptr, app.GetManager());
    EXPECT_EQ(&Engine::cells[1], app.GetMapHandle());
    EXPECT_EQ(&Engine::cells[2], app.GetGuidanceHandle());
    EXPECT_EQ(&Engine::cells[0], app.GetDataManagerHandle());
    EXPECT_EQ(&Engine::cells[12], app.GetFavoriteHandle());
    // Cell 4 is the first search creation in mode 0, so the handle in use is the offline one.
    EXPECT_EQ(&Engine::cells[4], app.CurrentSearchHandle());  // the one made with the engine
    EXPECT_EQ(0, app.GetSearchMode());
    EXPECT_EQ((std::vector<std::string>{"q_navi_config_need_restart_engine=0"}), stored);
    // Offline right after the start: no engine call.
    EXPECT_EQ(1, Engine::searchCreates);
    EXPECT_EQ(1, app.SwitchSearchMode(0));
    EXPECT_EQ(1, Engine::searchCreates);
    // Online: the module's instances are made.
    EXPECT_EQ(1, app.SwitchSearchMode(1));
    // Going online makes two more instances on top of the one from the start: 1 + 2 = 3.
    EXPECT_EQ(3, Engine::searchCreates);
    EXPECT_EQ(NL_Manager_OnlineSearchHandle(), app.GetSearchHandle());
    EXPECT_EQ(1, app.GetSearchMode());
    // The guidance made again: every handle fetched anew, the speech
    // stopped first.
    static int stops;
    // The static is initialised only once per process, so it is set back by hand in case the test
    // is repeated.
    stops = 0;
    shell.stopSpeech = [] { ++stops; };
    CAppMan::SetShellEntries(shell);
    EXPECT_EQ(1, app.ReCreateGuidance());
    EXPECT_EQ(1, stops);
    // The dummy hands out the same cell each time, so this shows that the handle was fetched again
    // and is not null, not that it differs.
    EXPECT_EQ(&Engine::cells[2], app.GetGuidanceHandle());
    EXPECT_EQ(NL_Manager_OnlineSearchHandle(), app.CurrentSearchHandle());
}

// A search that cannot be created does not fail the start: Init answers 1 and the manager exists.
// What gives it away is the null search handle and the mode, which has moved to 1.
TEST_F(AppManTest, FailedOfflineSearchFallsBackToOnline) {
    Engine::searchFails = true;
    EXPECT_EQ(1, app.Init());
    ASSERT_NE(nullptr, app.GetManager());
    EXPECT_EQ(1, app.GetSearchMode());  // tried offline, then online
    EXPECT_EQ(nullptr, app.CurrentSearchHandle());
    // Without a handle this call tries the online switch once more. That fails as well, and the
    // mode stays at 1.
    EXPECT_EQ(nullptr, app.GetSearchHandle());
    EXPECT_EQ(1, app.GetSearchMode());
}

TEST_F(AppManTest, GetSearchHandleWithoutOneSwitchesOnline) {
    EXPECT_EQ(0, app.GetSearchMode());
    EXPECT_EQ(nullptr, app.GetSearchHandle());  // no engine: the switch fails
    // Asking for the handle has a side effect: the mode moves to online even though the switch
    // failed.
    EXPECT_EQ(1, app.GetSearchMode());
    EXPECT_EQ(0, app.SwitchSearchMode(0));
}

TEST_F(AppManTest, FailedCreationStillRelaysMessages) {
    // Init answers 1 here as well, so its answer does not tell whether the engine exists;
    // GetManager does. Without an engine the other handles are null and ReCreateGuidance answers
    // 0, yet messages still become notifications.
    Engine::mapFails = true;
    int seen = 0;
    auto& centre = tamor_platform::NotificationCenter::Default();
    centre.AddObserver(&seen, kNotificationUpdateUI, nullptr, [&](const tamor_platform::Notification& n) {
        // The notification carries a pointer to the bus message. Id and both parameters are
        // compared, so other UI updates do not count.
        const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(n.object);
        if (m && m->msgId == 4099 && m->param1 == 3 && m->param2 == 1) ++seen;
    });
    EXPECT_EQ(1, app.Init());
    EXPECT_EQ(nullptr, app.GetManager());
    EXPECT_EQ(nullptr, app.GetMapHandle());
    EXPECT_EQ(nullptr, app.GetGuidanceHandle());
    EXPECT_EQ(nullptr, app.GetDataManagerHandle());
    EXPECT_EQ(nullptr, app.GetFavoriteHandle());
    EXPECT_EQ(0, app.ReCreateGuidance());
    ASSERT_EQ(1, _tamor_vi::CVMsg::PostMessage(4099, 3, 1));
    // The wait ends as soon as the message has been seen; the limit only matters when it is never
    // relayed.
    MainQueue::RunUntil([&] { return seen > 0; }, 5000);
    EXPECT_EQ(1, seen);
    // The observer refers to a local variable and is registered under its address, so it has to go
    // before the test returns.
    centre.RemoveObserversOf(&seen);
}

TEST_F(AppManTest, DocumentsPathOf256UnitsRefusesTheEngine) {
    // The folder's name with its final "/": 256 units (refused), 255 (taken).
    const std::string base = tmp.path() + "/";
    // The filler makes up the length whatever the temporary path is: base + (255 - base) letters +
    // 1 for the slash = 256.
    const std::string tooLong = base + std::string(255 - base.size(), 'd') + "/";
    ASSERT_EQ(256u, tooLong.size());
    {
        // Overrides the fixture's entry for this block only. FillInitParam reads the folder when
        // it is called, so the app made earlier sees the change.
        tamor_test::ScopedEnv env("TAMOR_DOCUMENTS", tooLong.c_str());
        EXPECT_EQ(0, app.FillInitParam());
        EXPECT_EQ(0, app.CreateEngine());
        EXPECT_EQ(nullptr, app.GetManager());
    }
    const std::string fits = base + std::string(254 - base.size(), 'e') + "/";
    ASSERT_EQ(255u, fits.size());
    tamor_test::ScopedEnv env("TAMOR_DOCUMENTS", fits.c_str());
    EXPECT_EQ(1, app.FillInitParam());
}

struct FixSource {
    static _AppMan_Location_t fix;
    static bool have;
    static bool Get(_AppMan_Location_t* out) {
        if (have) *out = fix;
        // Without a fix the output is left untouched, so the caller has to go by the answer alone.
        return have;
    }
};
_AppMan_Location_t FixSource::fix;
bool FixSource::have = false;

TEST_F(AppManTest, LocationLayerOnlyWhenTheFixChanged) {
    _tamor_vi::CVBundle b;
    EXPECT_EQ(0, CAppMan::GetLocationLayerData(&b));  // no provider
    CAppMan::SetLastLocationProvider(&FixSource::Get);
    FixSource::have = false;
    EXPECT_EQ(0, CAppMan::GetLocationLayerData(&b));  // no fix
    FixSource::have = true;
    FixSource::fix = {116.40, 39.90, 12.5, 270};
    // The flag is set first, so that this call has to give data whatever was remembered from an
    // earlier fix.
    CAppMan::SetLocationRefresh();
    ASSERT_EQ(1, CAppMan::GetLocationLayerData(&b));
    EXPECT_EQ(0, b.GetInt(_tamor_vi::CVString("type")));
    const auto* data = b.GetBundleArray(_tamor_vi::CVString("data"));
    ASSERT_TRUE(data);
    ASSERT_EQ(1, data->GetSize());
    const _tamor_vi::CVBundle& e = (*data)[0];
    double x = 0, y = 0;
    // The expected position comes from the same conversion the layer should use. The inequality
    // below matters: if the conversion changed nothing, the two comparisons would also pass for
    // unconverted coordinates.
    navi::NE_CoordTransform("wgs84ll", "gcj02ll", 116.40, 39.90, &x, &y);
    EXPECT_DOUBLE_EQ(x, e.GetDouble(_tamor_vi::CVString("ptx")));
    EXPECT_DOUBLE_EQ(y, e.GetDouble(_tamor_vi::CVString("pty")));
    EXPECT_NE(116.40, x);  // really shifted
    EXPECT_DOUBLE_EQ(12.5, e.GetDouble(_tamor_vi::CVString("radius")));
    EXPECT_DOUBLE_EQ(270, e.GetDouble(_tamor_vi::CVString("direction")));
    ASSERT_TRUE(e.GetString(_tamor_vi::CVString("name")));

    // The same fix again: nothing new until a map page sets the flag.
    EXPECT_EQ(0, CAppMan::GetLocationLayerData(&b));
    EXPECT_EQ(0, CAppMan::GetLocationLayerData(&b));
    CAppMan::SetLocationRefresh();
    EXPECT_EQ(1, CAppMan::GetLocationLayerData(&b));
    // A changed position is enough by itself; the flag was used up by the call before.
    FixSource::fix.latitude = 39.91;
    EXPECT_EQ(1, CAppMan::GetLocationLayerData(&b));

    // Invalid coordinates give nothing, also with the flag set.
    // longitude | latitude
    const double invalid[][2] = {{181, 39.9}, {116.4, -91}, {NAN, 39.9}, {116.4, INFINITY}};
    for (const auto& p : invalid) {
        FixSource::fix.longitude = p[0];
        FixSource::fix.latitude = p[1];
        CAppMan::SetLocationRefresh();
        EXPECT_EQ(0, CAppMan::GetLocationLayerData(&b)) << p[0] << "," << p[1];
    }
}

// What reaches the notification centre for a message of the bus.
class MessagesTest : public AppManTest {
protected:
    // The base class comes first, as it initialises the bus that RegisterMessages attaches to.
    // Each notification is then recorded as one line: name, id and the two parameters.
    void SetUp() override {
        AppManTest::SetUp();
        app.RegisterMessages();
        for (const char* name : {kNotificationBasemapEngine, kNotificationUpdateUI, kNotificationDownload,
                                 kNotificationMapRequest, kNotificationUpdateMapview})
            tamor_platform::NotificationCenter::Default().AddObserver(
                this, name, nullptr, [this](const tamor_platform::Notification& n) {
                    const auto* m = static_cast<const _tamor_vi::_MsgParam_t*>(n.object);
                    // The first parameter is unsigned in the message and is cast so that it prints
                    // as a signed number, like the second.
                    got.push_back(n.name + " " + std::to_string(m->msgId) + " " +
                                  std::to_string(static_cast<int>(m->param1)) + " " + std::to_string(m->param2));
                });
    }
    // The observers go before the base class drains the main queue, so nothing arriving late
    // reaches this object or the app.
    void TearDown() override {
        tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
        _tamor_vi::CVMsg::DetachAllMsgObserver(&app);
        AppManTest::TearDown();
    }
    // Posts one message and drains the main queue before returning, so the result holds just the
    // lines that this message caused.
    std::vector<std::string> Deliver(unsigned id, unsigned w, int l) {
        got.clear();
        _tamor_vi::CVMsg::PostMessage(id, w, l);
        while (MainQueue::RunPending() > 0) {
        }
        return got;
    }
    std::vector<std::string> got;
};

TEST_F(MessagesTest, IdsBecomeTheirNotifications) {
    // id | wParam | lParam | notification line ("" for none)
    const struct {
        unsigned id;
        unsigned w;
        int l;
        const char* line;
    } cases[] = {
        {39, 1, 0, "q_notification_basemap_engine 39 1 0"},
        {39, 100, 0, "q_notification_basemap_engine 39 100 0"},
        {4097, 0, 0, "Notification_QNavi_UpdateUI 4097 0 0"},
        {4117, 2, -1, "Notification_QNavi_UpdateUI 4117 2 -1"},
        {4118, 5, 6, "Notification_QNavi_Download 4118 5 6"},
        {4137, 0, 0, "Notification_QNavi_Download 4137 0 0"},
        {4198, 0, 0, "Notification_Map_Request 4198 0 0"},
        {7001, 0, 19, "Notification_QNavi_UpdateMapview 7001 0 19"},
        {4113, 0, 0, ""},
        {4123, 1, 1, ""},
        {4130, 1, 1, ""},
        {4138, 0, 0, ""},
        {16, 1, 1, ""},  // refused by the bus
    };
    for (const auto& c : cases) {
        // Whole lists are compared, so a message that produced two notifications would fail too,
        // and an empty line demands that none arrive.
        const std::vector<std::string> want = *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(want, Deliver(c.id, c.w, c.l)) << c.id;
    }
    EXPECT_EQ(0, _tamor_vi::CVMsg::PostMessage(16, 1, 1));
    // Update answers 0 for ids it does not turn into notifications.
    EXPECT_EQ(0, app.Update(4113, 0, 0));
    EXPECT_EQ(0, app.Update(4138, 0, 0));
    EXPECT_EQ(1, app.Update(4099, 0, 0));
}

TEST_F(MessagesTest, MapViewInBackgroundSwallows39) {
    _tamor_framework::SetMapViewBackgroundProvider([] { return 1; });
    // An answer of 1 means the message was dealt with, which is not the same as a notification
    // having been sent.
    EXPECT_EQ(1, app.Update(39, 1, 0));  // handled, nothing posted
    EXPECT_TRUE(Deliver(39, 1, 0).empty());
    // Only 39 is held back in the background; a UI update still goes through.
    EXPECT_EQ((std::vector<std::string>{"Notification_QNavi_UpdateUI 4099 1 0"}), Deliver(4099, 1, 0));
    _tamor_framework::SetMapViewBackgroundProvider(nullptr);
    EXPECT_EQ((std::vector<std::string>{"q_notification_basemap_engine 39 1 0"}), Deliver(39, 1, 0));
}

}  // namespace
