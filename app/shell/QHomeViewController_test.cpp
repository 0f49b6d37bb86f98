// The home screen over a scripted engine: the offline call table's fake
// (item tables, requests) and the home screen's own (start, version checks),
// with the real offline-data model, stores and navigation stack above them.
#include "app/shell/QHomeViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "app/offline/QNaviOfflineNetworkManager.h"
#include "app/offlinelogic/DefaultOfflineLogicCalls.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/settings/QSettingManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_datamanager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/DataPackageWriter.h"
#include "tools/datagen/RegionModel.h"
#include "vi/vos/VOS.h"

namespace qnavi {
namespace {

using navi_engine_data_manager::_NE_DM_DataItem_t;
using navi_engine_data_manager::_NE_DM_New_APK_Info_t;
using tamor_platform::AlertView;
using tamor_platform::Application;
using tamor_platform::MainQueue;
using tamor_platform::NetworkKind;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

// The stores of this program live in one folder for the whole run.
tamor_test::TempDir& Library() {
    // Created on first use and kept until the process ends. The fixture points TAMOR_LIBRARY here
    // for every test, so a value one test stores is still there for the next unless SetUp removes
    // it.
    static tamor_test::TempDir dir;
    return dir;
}

// The scripted engine: its item tables, its answers to the two version
// checks and the requests it saw.
struct FakeEngine {
    // A kind with no entry here reads as an empty table, which is a success. Only a kind listed in
    // failingTables makes the read fail.
    std::map<unsigned, std::vector<int>> tables;  // kind → ids
    std::map<int, std::string> names;             // id → name (table 5)
    std::set<unsigned> failingTables;
    int ratio = 100;
    // When false, the map handle is null although initEngine still returns 1. This is how a test
    // scripts a failed start.
    bool mapHandle = true;
    // Ids checkVer hands out, in this order. An id without an entry in names is allowed and gives
    // an item with an empty name.
    std::vector<int> inconsistent;
    // newVerResult is only the return value of checkNewVer. The two flags and the province ids are
    // filled in whatever it says.
    int newApp = 0, newData = 0, newVerResult = 0;
    std::string offeredVersion, notes, url;
    std::vector<int> newProvinces;
    // One "what id" line per recorded request, in call order. SetUp does not clear it, so a test
    // that launches twice must do so itself.
    std::vector<std::string> calls;
    unsigned net = 0;
};
// The call tables hold plain function pointers, so their lambdas cannot capture the fixture and
// reach its engine through this pointer. SetUp sets it, and it must stay set for as long as the
// fake tables are installed.
FakeEngine* g_engine;
// Only its address matters: it serves as a non-null handle for the map, the guidance and the data
// manager. The fakes ignore the handle they are passed.
int g_handle;

// Builds an item the engine could return. Zeroing the record first matters beyond the unset
// fields: PutName writes no terminator and relies on the zeros after the name.
_NE_DM_DataItem_t Item(int id) {
    _NE_DM_DataItem_t i;
    std::memset(&i, 0, sizeof i);
    i.id = id;
    i.downloadRatio = g_engine->ratio;
    i.baseSize = 1000;
    return i;
}

// UTF-8 to UTF-16 for the names the fake's table 5 hands out.
void PutName(_NE_DM_DataItem_t* item, const std::string& utf8) {
    // k counts the UTF-16 units written and i the bytes read. The text must be well-formed UTF-8
    // of one to three bytes a character, because the trailing bytes are read without a length
    // check and longer sequences have no branch.
    size_t k = 0, i = 0;
    // The k + 1 keeps the last unit free, so even a name cut at the limit ends with the zero left
    // by Item.
    while (i < utf8.size() && k + 1 < navi_engine_data_manager::kNeDmItemNameUnits) {
        const unsigned char c = utf8[i];
        unsigned u;
        if (c < 0x80) {
            u = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            u = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else {
            // Four bits from the lead byte and six from each of the other two. For "北", E5 8C 97
            // gives 0x5000 | 0x300 | 0x17 = 0x5317.
            u = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        }
        item->name[k++] = static_cast<unsigned short>(u);
    }
}

// Serves both the offline table and the home screen's table, so the model and the page see the
// same items. On entry *count is the room in items, on return the number written.
int Table(void*, unsigned kind, _NE_DM_DataItem_t items[], unsigned* count) {
    // A failed read leaves items and *count as the caller passed them, so *count still holds the
    // capacity and only the result tells the caller to ignore it.
    if (g_engine->failingTables.count(kind)) return 1;
    std::vector<int> ids;
    // Kind 5 is the list of names, not a scripted table. Its ids come out in ascending order
    // because names is a std::map.
    if (kind == 5)
        for (const auto& n : g_engine->names) ids.push_back(n.first);
    else if (g_engine->tables.count(kind))
        ids = g_engine->tables[kind];
    unsigned n = 0;
    for (int id : ids) {
        // Ids beyond the caller's room are dropped silently and the call still succeeds.
        if (n >= *count) break;
        items[n] = Item(id);
        // The count() test keeps operator[] from adding an empty name for an unknown id, which
        // would then turn up in table 5.
        if (g_engine->names.count(id)) PutName(&items[n], g_engine->names[id]);
        ++n;
    }
    *count = n;
    return 0;
}

// Returns 0 so that a lambda can record the request and report its result in one expression.
int Record(const char* what, int id) {
    g_engine->calls.push_back(std::string(what) + " " + std::to_string(id));
    return 0;
}

// Starts from the detached table, so the entries not replaced below keep its behaviour. The item
// requests are only recorded: a "download" or "remove" leaves the scripted tables unchanged.
OfflineLogicCalls FakeOfflineCalls() {
    OfflineLogicCalls c = detachedOfflineLogicCalls();
    c.getDataManagerHandle = [] { return static_cast<void*>(&g_handle); };
    c.getMapHandle = [] { return static_cast<void*>(&g_handle); };
    c.getDataItemTable = Table;
    c.downLoadDataRequest = [](void*, unsigned id) { return Record("request", static_cast<int>(id)); };
    c.downLoadData = [](void*, unsigned id) { return Record("download", static_cast<int>(id)); };
    c.pauseDataDownLoad = [](void*, int id) { return Record("pause", id); };
    c.removeData = [](void*, unsigned id) { return Record("remove", static_cast<int>(id)); };
    c.updateData = [](void*, unsigned id) { return Record("update", static_cast<int>(id)); };
    return c;
}

// Replaces every entry of the default table. An entry added to QHomeEngineCalls later needs a fake
// here too, or the tests would reach the real engine through the default.
QHomeEngineCalls FakeHomeCalls() {
    QHomeEngineCalls c = defaultHomeEngineCalls();
    c.initEngine = [] { return 1; };
    c.getMapHandle = [] { return g_engine->mapHandle ? static_cast<void*>(&g_handle) : nullptr; };
    c.getGuidanceHandle = [] { return static_cast<void*>(&g_handle); };
    c.getDataManagerHandle = [] { return static_cast<void*>(&g_handle); };
    // Record returns 0, which this turns into 1, so the page sees a result of 1 for a switch that
    // was recorded.
    c.switchSearchMode = [](int mode) { return Record("search mode", mode) == 0 ? 1 : 0; };
    c.checkVer = [](void*, int ids[], unsigned* count) {
        // Copies as many ids as fit and reports how many. The result is 1 when there is something
        // inconsistent and 0 when there is nothing.
        unsigned n = 0;
        for (int id : g_engine->inconsistent)
            if (n < *count) ids[n++] = id;
        *count = n;
        return n ? 1 : 0;
    };
    c.checkNewVer = [](void*, int* newApp, _NE_DM_New_APK_Info_t* info, int* newData, int ids[], unsigned* count) {
        *newApp = g_engine->newApp;
        *newData = g_engine->newData;
        // Copies at most one byte less than the field and leaves the last byte alone, so a text
        // that fills the field ends only if the caller zeroed the record. The same holds for the
        // URL.
        std::strncpy(info->cApkVer, g_engine->offeredVersion.c_str(), sizeof info->cApkVer - 1);
        std::strncpy(info->cUrl, g_engine->url.c_str(), sizeof info->cUrl - 1);
        // Each byte becomes one UTF-16 unit, so the notes must be ASCII. No terminator is written
        // here either; the page's zeroed record has to supply it.
        for (size_t k = 0; k < g_engine->notes.size() && k < 2047; ++k)
            info->usApkInfo[k] = static_cast<unsigned char>(g_engine->notes[k]);
        unsigned n = 0;
        for (int id : g_engine->newProvinces)
            if (n < *count) ids[n++] = id;
        *count = n;
        return g_engine->newVerResult;
    };
    c.getDataItemTable = Table;
    c.setOverSpeedWarning = [](void*, int on) { return Record("over speed", on); };
    c.setStraightWarning = [](void*, int on) { return Record("straight", on); };
    // The call has no id; the 0 only gives the line the same "what id" form as the others.
    c.startMapDataRequest = [](void*) { Record("map data", 0); };
    c.netStatus = [] { return g_engine->net; };
    return c;
}

// Holds the scripted engine start until the test opens it.
class StartGate {
public:
    // Must come before the page is built, since the start runs on a background thread as soon as
    // the view loads.
    void Close() {
        std::lock_guard<std::mutex> g(m_);
        open_ = false;
    }
    void Open() {
        {
            // The inner scope releases the lock before notify_all, so a woken waiter does not have
            // to block on it again.
            std::lock_guard<std::mutex> g(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> g(m_);
        // The predicate makes the order of Open and Wait irrelevant: a gate opened before the
        // start arrives lets it through at once, and a spurious wake-up goes back to waiting.
        cv_.wait(g, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Open by default, so a start that waits here is held only after an explicit Close.
    bool open_ = true;
};
StartGate& Gate() {
    // A static object, because the engine start is a captureless lambda and could not reach a gate
    // held by the test.
    static StartGate gate;
    return gate;
}

// Starts from the default settings table and replaces the entries that would reach the guidance or
// the map, along with the handles themselves.
SettingLogicCalls FakeSettingCalls() {
    SettingLogicCalls c = defaultSettingLogicCalls();
    c.getGuidanceHandle = [] { return static_cast<void*>(&g_handle); };
    c.getMapHandle = [] { return static_cast<void*>(&g_handle); };
    // The "settings" prefix tells a warning set through the settings table from one set through
    // the home screen's table, which is recorded as "over speed".
    c.setOverSpeedWarning = [](void*, int on) { return Record("settings over speed", on); };
    c.setStraightWarning = [](void*, int on) { return Record("settings straight", on); };
    c.setNetMode = [](void*, int mode) { return Record("net mode", mode); };
    c.switchITSMode = [](void*, int mode) { Record("its", mode); };
    return c;
}

using CountingStat = tamor_test::RecordingStat;

// The fixture installs the fakes, launches the page and takes everything down again. Several tests
// call TearDown and SetUp in mid-test to get a second launch, so the two must work as a pair any
// number of times. The engine member is not reset by them: tables, names, network and recorded
// calls carry over until the test changes them.
class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Library();
        // Set before the tables go in, because their functions dereference it.
        g_engine = &engine;
        offlineCalls = FakeOfflineCalls();
        homeCalls = FakeHomeCalls();
        // Tests change fields of offlineCalls and homeCalls after this point and expect the change
        // to take effect, so the installed tables must stay these members and not copies of them.
        setOfflineLogicCalls(&offlineCalls);
        setHomeEngineCalls(&homeCalls);
        settingCalls = FakeSettingCalls();
        setSettingLogicCalls(&settingCalls);
        // The stores outlive the test, so a switch set by an earlier test, such as automatic
        // updates off or "do not show again", would change this one. Tests must therefore set
        // these keys after SetUp.
        QMutableDictionary& common = QCommonLiteStorage::getInstance()->getStorage();
        for (const char* key :
             {"q_hasshowannounces", "morecontroller_dectectupdate", "morecontroller_autoupdate", "showUpdateAlert"})
            common.removeValueForKey(key);
        QNaviOfflineStorage::getInstance()->clearStorage();
        // Events go to statLib, where tests read them back. The debug lines are dropped.
        stats =
            std::make_unique<QNaviStatisticsManager>(&statLib, QNaviStatisticsSettings{}, [](const std::string&) {});
    }
    void TearDown() override {
        // The version check's thread calls the fakes, so it has to end before anything they use is
        // taken down. home is null in tests that have already reset their page.
        if (home) home->joinCheckThread();
        // Runs what the thread handed to the main queue, which may still raise an alert. That is
        // why the alerts are dismissed only after it.
        Drain();
        QAlertViewManager::getInstance()->dismiss();
        while (AlertView* a = AlertView::Current()) a->Dismiss(-1, false);
        // Completions of finished animations run on the run loop's next pass.
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Drain();
        if (window) {
            // Takes the shared navigation controller out of the window before the window goes, so
            // the next launch can put it into a new one.
            window->SetRootViewController(nullptr);
            Screen::Main().RemoveWindow(window.get());
        }
        // The page goes with the next test's stack.
        QBaseNavigationController::GetInstance()->PopToRoot(false);
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        home.reset();
        Drain();
        // Orientation and display belong to the process, not to the page. A landscape test would
        // otherwise hand its layout to the next one.
        if (Application::Shared().orientation() != tamor_platform::kPortrait)
            Application::Shared().SetOrientation(tamor_platform::kPortrait, true);
        // These shared objects keep state read from the scripted tables. Releasing them makes the
        // next launch read its own.
        QDataManagerViewController::releaseInstance();
        OfflineResModel::releaseInstance();
        OfflineDownloadEngine::releaseInstance();
        DownloadManager::releaseInstance();
        tamor_platform::Device::SetDisplay(tamor_platform::DisplayInfo{});
        // The tables are restored before g_engine is cleared. In the opposite order a late call
        // would go through a null pointer.
        setHomeEngineCalls(nullptr);
        setSettingLogicCalls(nullptr);
        setOfflineLogicCalls(nullptr);
        g_engine = nullptr;
    }
    static void Drain() {
        // One pass is not enough, since a task may queue another. The loop ends with the first
        // pass that runs nothing.
        while (MainQueue::RunPending() > 0) {
        }
    }
    // Goes through the network manager's own conversion, so the fake returns the same numbers the
    // page gets from the real monitor.
    void Net(NetworkKind kind) { engine.net = QNaviOfflineNetworkManager::statusOfKind(kind); }
    // Builds the window with the navigation stack and the home page, and
    // runs the engine start and the version check to their end.
    void Launch() {
        // Makes a new window and a new page each time, so anything set on an earlier home is gone.
        // A test that must set up the page before its view loads has to repeat these steps itself.
        window = std::make_shared<Window>(Screen::Main().Bounds());
        home = std::make_shared<QHomeViewController>();
        // Set before the view loads, so events logged during the start already reach statLib.
        home->setStatistics(stats.get());
        auto& nav = QBaseNavigationController::GetInstance();
        nav->initWithRootViewController(home);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        // Asking for the view makes sure it is loaded, and with it the engine start is under way
        // before Settle waits for it.
        home->view();
        Settle();
    }
    void Settle() {
        // The order follows the start. The background queue finishes the engine start, the drain
        // runs the page's follow-up on the main thread, which may begin the version check; then
        // that thread is joined and its own hand-over drained. Joining before the first drain
        // could find no thread yet.
        tamor_platform::BackgroundQueue::Shared().WaitIdle();
        Drain();
        home->joinCheckThread();
        Drain();
    }
    // Animations to their end, and their completions run.
    static void FinishAnimations() {
        View::FinishAnimations();
        // FinishAnimations only ends the animations; their completion handlers, which may close a
        // window or finish a page change, need this extra pass.
        RunLoop::Main().RunOnce();
    }
    // The alert held by the alert manager, or null. The app update alert is looked up with
    // AlertView::Current() instead.
    AlertView* Alert() { return QAlertViewManager::getInstance()->alertView(); }
    std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        // Matches from the first character only, so "over speed" does not pick up "settings over
        // speed".
        for (const std::string& c : engine.calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }

    // Members are destroyed in reverse order: the page goes before the statistics it points to,
    // those go before statLib, and the library path and the clock stay in place until last.
    tamor_test::ScopedEnv library{"TAMOR_LIBRARY", Library().path().c_str()};
    tamor_platform::ManualClockScope clock{1000};
    FakeEngine engine;
    OfflineLogicCalls offlineCalls;
    QHomeEngineCalls homeCalls;
    SettingLogicCalls settingCalls;
    CountingStat statLib;
    std::unique_ptr<QNaviStatisticsManager> stats;
    std::shared_ptr<Window> window;
    std::shared_ptr<QHomeViewController> home;
};

TEST_F(HomeScreenTest, InconsistentListWhoseFirstIdHasNoCityStartsWithTheSeparator) {
    engine.names = {{0, "全国基础包"}, {11, "北京"}, {12, "天津"}};
    engine.tables[2] = {0, 11, 12};
    // Id 99 has no name. Its empty name is joined like the others, giving "" + "、北京" + "、天津",
    // which is the leading separator the message check expects.
    engine.inconsistent = {99, 11, 12};
    // The service is scripted to offer an update for 11, so an empty update list below can only
    // mean that the version check did not run.
    engine.newData = engine.newVerResult = 1;
    engine.newProvinces = {11};
    Net(NetworkKind::WiFi);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), kUnconsistAlertTag);
    EXPECT_EQ(Alert()->message, "、北京、天津数据不一致，请删除不一致数据后重新下载。");
    EXPECT_EQ(home->unconsistProvinceArray(), (std::vector<int>{99, 11, 12}));
    // The checks stop there: no version check ran.
    EXPECT_TRUE(home->updateProvinceIDArray().empty());
    EXPECT_TRUE(Calls("remove").empty());
    // Button 0 deletes each inconsistent id, including 99, which the message could not name.
    Alert()->Dismiss(0, false);
    EXPECT_EQ(Calls("remove"), (std::vector<std::string>{"remove 99", "remove 11", "remove 12"}));
}

TEST_F(HomeScreenTest, BasePackageAlertOnlyWhenTheBasePackageIsMissing) {
    // columns: downloaded items (tables 2, 3, 4), base-package alert expected
    struct Case {
        std::vector<int> t2, t3, t4;
        bool alert;
    } cases[] = {
        {{11}, {}, {}, true},   {{11}, {12}, {13}, true}, {{0, 11}, {}, {}, false},
        {{11}, {0}, {}, false}, {{}, {}, {}, false},
    };
    // Id 0 is the base package. {11} alone needs it, {11} with 0 in table 3 does not, so being in
    // any of the tables is enough. With nothing downloaded there is nothing that needs it, hence
    // no alert.
    for (const Case& c : cases) {
        engine.tables = {{2, c.t2}, {3, c.t3}, {4, c.t4}};
        Net(NetworkKind::WiFi);
        // The page is built without loading its view, so no engine start runs and only the check
        // itself is exercised.
        home = std::make_shared<QHomeViewController>();
        EXPECT_EQ(home->hasOtherMissionDownloaded(), c.alert);
        home.reset();
    }
    // An unreadable table counts as empty.
    engine.tables = {{2, {11}}, {3, {0}}};
    // The same tables as the fourth row, which gave no alert. With table 3 failing, its 0 is not
    // seen and the alert is due again.
    engine.failingTables = {3};
    home = std::make_shared<QHomeViewController>();
    EXPECT_TRUE(home->hasOtherMissionDownloaded());
    home.reset();

    engine.failingTables.clear();
    engine.tables = {{2, {11}}};
    // A network is needed here: without one the no-data alert would take the place of the one
    // under test.
    Net(NetworkKind::WiFi);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    // The tag tells this alert from the inconsistency alert, whose first button deletes data.
    EXPECT_EQ(Alert()->tag(), 0);
    EXPECT_EQ(Alert()->message, "全国基础包不存在。必须下载全国基础包，才可以使用离线功能。");
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"我知道了"}));
}

// Data the generator wrote is on disk though the engine's tables do not
// hold it (an import of another province beside it, say): its base package
// is no missing one; without it, the provinces it wrote still need one.
TEST_F(HomeScreenTest, TheBasePackageIsFoundAmongTheGeneratedData) {
    // Both folders are fresh for this test and are reached through the environment, so the check
    // reads these files and not those of the machine.
    tamor_test::TempDir docs, package;
    tamor_test::ScopedEnv docsEnv{"TAMOR_DOCUMENTS", docs.path().c_str()};
    tamor_test::ScopedEnv packageEnv{"TAMOR_APP_PACKAGE", package.path().c_str()};
    // The configuration as the package ships it: every generated province counts.
    tamor_test::WriteFileText(package.file("naviDataCfg.dat"), "{\"cfv\":1}");
    tamor_test::WriteFileText(docs.file("naviDataCfg.dat"), "{\"cfv\":1}");
    // columns: downloaded items (table 2), generated provinces on disk, base-package alert expected
    struct Case {
        std::vector<int> t2;
        std::vector<int> generated;
        bool alert;
    } cases[] = {
        {{1}, {0, 2}, false},
        {{1}, {2}, true},
        {{}, {2}, true},
        {{}, {0, 2}, false},
    };
    // In the first row province 1 is downloaded and 0 is found on disk, so no alert. In the third
    // the tables are empty, but province 2 on disk still needs a base package.
    for (const Case& c : cases) {
        // Removes what the previous row generated. A leftover folder 0 would hide the missing base
        // package.
        std::filesystem::remove_all(docs.file("navi"));
        std::string stamp = "tamor-navi route data generator 3\n";
        for (int id : c.generated) {
            const std::string d = std::to_string(id);
            std::filesystem::create_directories(docs.file("navi/" + d));
            tamor_test::WriteFileText(docs.file("navi/" + d + "/" + d + ".rp"), "0123");
            // One line per file with its path and its size in bytes. For id 2 it is "2/2.rp 4",
            // the 4 being the length of "0123", so text and number must change together.
            stamp += d + "/" + d + ".rp 4\n";
        }
        tamor_test::WriteFileText(docs.file("navi/datagen.stamp"), stamp);
        engine.tables = {{2, c.t2}, {3, {}}, {4, {}}};
        home = std::make_shared<QHomeViewController>();
        EXPECT_EQ(home->hasOtherMissionDownloaded(), c.alert) << ::testing::PrintToString(c.generated);
        home.reset();
    }
}

TEST_F(HomeScreenTest, NoNetworkAndNoDataReplacesTheBaseAlertAndOpensTheProvinceList) {
    // Province 11 without the base package first raises the base-package alert. The missing
    // network then raises the no-data alert, although one province is there.
    engine.tables = {{2, {11}}};
    Net(NetworkKind::NotReachable);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), 0);
    // rfind with position 0 tests for a prefix, so the rest of the wording is left open.
    EXPECT_EQ(Alert()->message.rfind("您未下载任何地图数据", 0), 0u);
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"立刻下载", "稍后再说"}));
    // One alert at a time: the base-package alert was dismissed for it.
    int shown = 0;
    // Counts the windows at alert level, since the alert manager alone would not show an older
    // alert left behind it.
    for (Window* w : Screen::Main().Windows())
        if (w->level == tamor_platform::kWindowLevelAlert) ++shown;
    EXPECT_EQ(shown, 1);
    // Button 0 is "立刻下载". It pushes the data page, and the push has to finish before the top of
    // the stack is read.
    Alert()->Dismiss(0, false);
    FinishAnimations();
    auto* top = QBaseNavigationController::GetInstance()->top();
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->ClassName(), "QDataManagerViewController");
    // View type 1 here, while a tap on the badge opens the same page with view type 0.
    EXPECT_EQ(QDataManagerViewController::getInstance()->viewType(), 1);
}

TEST_F(HomeScreenTest, DataInPlaceOrANetworkGivesNoNoDataAlert) {
    // columns: network, downloaded ids, no-data alert expected
    struct Case {
        NetworkKind net;
        std::vector<int> downloaded;
        bool alert;
    } cases[] = {
        {NetworkKind::NotReachable, {0, 11}, false},
        {NetworkKind::Mobile, {}, false},
        {NetworkKind::NotReachable, {}, true},
    };
    for (const Case& c : cases) {
        // Tables and network are set again in every row because SetUp leaves the engine as the
        // previous row had it.
        engine.tables = {{2, c.downloaded}};
        Net(c.net);
        Launch();
        // The manager may hold no alert, one already dismissed or one about something else, so
        // presence, visibility and wording are all tested.
        const bool noData = Alert() && Alert()->visible() && Alert()->message.rfind("您未下载", 0) == 0;
        EXPECT_EQ(noData, c.alert);
        TearDown();
        SetUp();
    }
}

TEST_F(HomeScreenTest, AutomaticUpdatesOnlyOnWiFi) {
    engine.names = {{0, "全国基础包"}, {11, "北京"}, {12, "天津"}, {13, "河北"}};
    // Table 2 holds what is downloaded, and the other two the items to update. The expected order,
    // 13 before 11 and 12, shows that table 4 is handled before table 3.
    engine.tables = {{2, {0, 11, 12, 13}}, {3, {11, 12}}, {4, {13}}};
    // columns: network, auto-update setting, updates started
    struct Case {
        NetworkKind net;
        bool autoUpdate;
        std::vector<std::string> updates;
    } cases[] = {
        {NetworkKind::Mobile, true, {}},
        {NetworkKind::WiFi, false, {}},
        {NetworkKind::WiFi, true, {"update 13", "update 11", "update 12"}},
    };
    for (const Case& c : cases) {
        // Stored after SetUp, which removes the key, and before Launch, which reads it.
        QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(c.autoUpdate),
                                                                 "morecontroller_autoupdate");
        Net(c.net);
        Launch();
        EXPECT_EQ(Calls("update"), c.updates);
        TearDown();
        // TearDown and SetUp keep the recorded calls. Without this the next row would also count
        // the updates of this one.
        engine.calls.clear();
        SetUp();
    }
}

TEST_F(HomeScreenTest, OfferedVersionComparedNumberByNumber) {
    engine.tables = {{2, {0, 11}}};
    engine.newApp = 1;
    // Each part counts as a whole number: 2.10 is newer than 2.1 because 10 > 1, and newer than
    // 2.9.9 because 10 > 9. Comparing as text would get the second one wrong.
    engine.offeredVersion = "2.10";
    engine.notes = "fixes";
    engine.url = "https://example.invalid/TamorNavi.apk";
    Net(NetworkKind::WiFi);
    std::vector<std::string> opened;
    // Records the address in place of opening it. The hook is process-wide and refers to a local
    // variable, so it has to be cleared before the test returns.
    Application::Shared().openURLHook = [&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    // columns: installed version, alert expected
    struct Case {
        const char* installed;
        bool alert;
    } cases[] = {{"2.1", true}, {"2.10", false}, {"2.11", false}, {"2.9.9", true}};
    for (const Case& c : cases) {
        window = std::make_shared<Window>(Screen::Main().Bounds());
        home = std::make_shared<QHomeViewController>();
        // Must be set before the view loads, because the version check compares against it during
        // the start. This is why the steps of Launch are written out here.
        home->setInstalledVersion(c.installed);
        auto& nav = QBaseNavigationController::GetInstance();
        nav->initWithRootViewController(home);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        home->view();
        Settle();
        // May be null or an alert of another kind; only the tag says that it is the update offer.
        AlertView* a = AlertView::Current();
        const bool shown = a && a->tag() == kAppUpdateAlertTag;
        EXPECT_EQ(shown, c.alert) << c.installed;
        if (shown) {
            EXPECT_EQ(a->title, "发现新版本2.10");
            EXPECT_EQ(a->message, "fixes");
            EXPECT_EQ(a->buttons, (std::vector<std::string>{"取消", "立即更新", "不再提示"}));
            // Button 1 is "立即更新", which opens the offered address.
            a->Dismiss(1, false);
        }
        TearDown();
        SetUp();
        engine.tables = {{2, {0, 11}}};
        Net(NetworkKind::WiFi);
    }
    // Two entries, one for each of the rows 2.1 and 2.9.9 that showed the alert.
    EXPECT_EQ(opened, (std::vector<std::string>{engine.url, engine.url}));

    // "不再提示" stores the choice, and the next offer is not shown.
    home = std::make_shared<QHomeViewController>();
    home->setInstalledVersion("2.1");
    Launch();
    AlertView* a = AlertView::Current();
    ASSERT_TRUE(a && a->tag() == kAppUpdateAlertTag);
    a->Dismiss(2, false);
    // The default passed in is true, so false can only come from a stored choice.
    EXPECT_FALSE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey("showUpdateAlert", true));
    home->showUpdateAlert();
    EXPECT_TRUE(!AlertView::Current() || AlertView::Current()->tag() != kAppUpdateAlertTag);
    Application::Shared().openURLHook = nullptr;
}

TEST_F(HomeScreenTest, VersionCheckFillsTheProvinceListOnlyWhenTheServiceSaysSo) {
    engine.tables = {{2, {0, 11}}};
    Net(NetworkKind::WiFi);
    engine.newData = 1;
    engine.newProvinces = {11, 12};
    engine.newVerResult = 1;
    Launch();
    // The ids are kept as decimal strings, in the order the service gave them.
    EXPECT_EQ(home->updateProvinceIDArray(), (std::vector<std::string>{"11", "12"}));
    // The count starts at 36, the room for ids, and becomes the number returned.
    EXPECT_EQ(home->provinceCount(), 2u);
    TearDown();
    SetUp();
    engine.tables = {{2, {0, 11}}};
    // The service would offer data if it were asked, so the zero checked at the end shows that the
    // question was not put.
    engine.newData = 1;
    engine.newProvinces = {11};
    engine.newVerResult = 0;  // refused
    // The check switched off: nothing is asked at all.
    QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(false),
                                                             "morecontroller_dectectupdate");
    Net(NetworkKind::WiFi);
    Launch();
    EXPECT_TRUE(home->updateProvinceIDArray().empty());
    EXPECT_EQ(home->dataNeedUpdate(), 0);
}

TEST_F(HomeScreenTest, BadgeUpdatingWinsOverNew) {
    engine.names = {{0, "全国基础包"}, {11, "北京"}, {12, "天津"}};
    engine.tables = {{2, {0, 11, 12}}};
    Net(NetworkKind::Mobile);
    Launch();
    Button* badge = home->dataUpdateButton();
    ASSERT_NE(badge, nullptr);
    // No item has newer data yet, so there is nothing for the badge to say.
    EXPECT_TRUE(badge->hidden());

    // Two items with newer data: "NEW", sliding in to (W - 97, 22, 40, 20).
    engine.tables[3] = {11, 12};
    home->updateProvinceStatus();
    EXPECT_FALSE(badge->hidden());
    EXPECT_EQ(badge->CurrentTitle(), "NEW");
    // The badge slides in, so its frame is compared only after the animation has ended.
    FinishAnimations();
    EXPECT_EQ(badge->frame(), Rect(320 - 97, 22, 40, 20));

    // One of them updating: "正在更新" wins.
    OfflineResModel::getInstance()->update("11");
    home->setDataUpdateButtonTextAndHidden();
    EXPECT_EQ(badge->CurrentTitle(), "正在更新");
    // The wider badge starts ten points further left, so its right edge stays put: 223 + 40 and
    // 213 + 50 are both 263.
    EXPECT_EQ(badge->frame(), Rect(320 - 107, 22, 50, 20));
    EXPECT_EQ(statLib.events.back(), "2174");

    badge->SendActions(tamor_platform::kTouchUpInside);
    // The tap logs its own event, which shows that the badge's handler ran and not only that a
    // page was opened.
    EXPECT_EQ(statLib.events.back(), "2175");
    FinishAnimations();
    EXPECT_STREQ(QBaseNavigationController::GetInstance()->top()->ClassName(), "QDataManagerViewController");
    EXPECT_EQ(QDataManagerViewController::getInstance()->viewType(), 0);
}

TEST_F(HomeScreenTest, GridLayouts) {
    // columns: screen height, orientation, grid frame, columns, rows, row height, first background
    struct Case {
        double height;
        int orientation;
        Rect frame;
        int columns, rows, rowHeight;
        const char* background;
    } cases[] = {
        {480, tamor_platform::kPortrait, Rect(14, 69, 292, 387), 2, 3, 129, "btn_grids_index_1_ip4"},
        {568, tamor_platform::kPortrait, Rect(10, 83, 300, 457), 2, 3, 152, "btn_grids_index_1"},
        {568, tamor_platform::kLandscapeLeft, Rect(20, 64, 540, 230), 3, 2, 115, "1_landscape"},
        {480, tamor_platform::kLandscapeRight, Rect(20, 64, 450, 230), 3, 2, 115, "1_landscape"},
    };
    engine.tables = {{2, {0, 11}}};
    for (const Case& c : cases) {
        tamor_platform::DisplayInfo d;
        d.height = c.height;
        // Set before Launch, because the layout is chosen from the display height while the page
        // is built. TearDown restores the default display.
        tamor_platform::Device::SetDisplay(d);
        Net(NetworkKind::WiFi);
        Launch();
        if (c.orientation != tamor_platform::kPortrait) Application::Shared().SetOrientation(c.orientation);
        // An assertion, since every value below depends on the rotation having taken place.
        ASSERT_EQ(Application::Shared().orientation(), c.orientation);
        // Fetched after the rotation: a new orientation can bring a new grid, and a pointer taken
        // earlier could be stale.
        QNavGridView* grid = home->gridView();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->frame(), c.frame) << c.height << " " << c.orientation;
        EXPECT_EQ(grid->horizontalNumbers(), c.columns);
        EXPECT_EQ(grid->verticalNumbers(), c.rows);
        // The grid height divided by the rows, rounded down: 387 / 3 = 129, 457 / 3 = 152 with one
        // point left over, and 230 / 2 = 115.
        EXPECT_EQ(grid->iconHeight(), c.rowHeight);
        EXPECT_EQ(grid->bgPaths().front(), c.background);
        EXPECT_EQ(grid->iconTitles(),
                  (std::vector<std::string>{"我要去", "搜索", "查地图", "搜周边", "收藏夹", "语音命令"}));
        // The grid shown must be the one the page hands out, also after a rotation has replaced
        // it.
        EXPECT_EQ(grid->superview(), home->view().get());
        TearDown();
        SetUp();
        engine.tables = {{2, {0, 11}}};
    }
}

TEST_F(HomeScreenTest, BarAndEntries) {
    engine.tables = {{2, {0, 11}}};
    Net(NetworkKind::WiFi);
    Launch();
    EXPECT_NE(Screen::Main().FindVisibleText("曜途导航"), nullptr);
    // The page is laid out before the grid, because the grid's cells depend on the frame it gets.
    // Only then are the buttons and their labels looked up.
    home->view()->LayoutIfNeeded();
    home->gridView()->LayoutIfNeeded();
    // Positions count from 0 in the order of the titles, so 4 is "收藏夹".
    Button* favourites = home->gridView()->buttonForIcon(4);
    ASSERT_NE(favourites, nullptr);
    // The cells carry the home screen's title font (bold 19).
    auto* title = favourites->subviews().empty()
                      ? nullptr
                      : dynamic_cast<tamor_platform::Label*>(favourites->subviews().back().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "收藏夹");
    EXPECT_EQ(title->fontSize(), 19);
    favourites->SendActions(tamor_platform::kTouchUpInside);
    FinishAnimations();
    auto* top = dynamic_cast<QFavoriteViewController*>(QBaseNavigationController::GetInstance()->top());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->controllerFrom(), 0);
    EXPECT_EQ(statLib.events.back(), "1005");

    // Back on the home page: search is offline again.
    engine.calls.clear();
    QBaseNavigationController::GetInstance()->Pop(false);
    FinishAnimations();
    EXPECT_EQ(Calls("search mode"), std::vector<std::string>{"search mode 0"});

    // The settings button opens the "more" page.
    auto* settings = Screen::Main().FindVisibleText("曜途导航")->superview();
    Button* more = nullptr;
    // The bar holds the badge as well, so the settings button is the one that is not the badge.
    for (const auto& v : settings->subviews())
        if (auto* b = dynamic_cast<Button*>(v.get()); b && b != home->dataUpdateButton()) more = b;
    ASSERT_NE(more, nullptr);
    more->SendActions(tamor_platform::kTouchUpInside);
    FinishAnimations();
    EXPECT_STREQ(QBaseNavigationController::GetInstance()->top()->ClassName(), "QMoreViewController");
    EXPECT_EQ(statLib.events.back(), "1006");
}

TEST_F(HomeScreenTest, EngineStartUncoversTheScreenAndAppliesTheSettings) {
    engine.tables = {{2, {0, 11}}};
    Net(NetworkKind::WiFi);
    // The disclaimer was shown on this launch: an overlay covers the start.
    QCommonLiteStorage::getInstance()->getStorage().setValue("1", "q_hasshowannounces");
    // The engine start is held until the overlay has been seen.
    Gate().Close();
    homeCalls.initEngine = [] {
        Gate().Wait();
        return 1;
    };
    // Launch cannot be used here: it ends in Settle, which would wait for a start that is held
    // until the gate opens further down.
    window = std::make_shared<Window>(Screen::Main().Bounds());
    home = std::make_shared<QHomeViewController>();
    auto& nav = QBaseNavigationController::GetInstance();
    nav->initWithRootViewController(home);
    window->SetRootViewController(nav);
    auto launch = std::make_shared<tamor_platform::ImageView>(Screen::Main().Bounds());
    // The page finds the launch image by this tag in its window, so the image has to be there
    // before the view loads.
    launch->SetTag(kLaunchImageTag);
    window->AddSubview(launch);
    window->MakeKeyAndVisible();
    home->view();
    // Only the main queue is run. Waiting for the background queue at this point would block on
    // the closed gate.
    Drain();
    int overlays = 0;
    for (const auto& v : window->subviews())
        if (dynamic_cast<QNaviProgressOverlay*>(v.get())) ++overlays;
    // Checks between Close and Open must not be assertions. One that fails would leave the test
    // with the gate shut and the background thread still waiting in it.
    EXPECT_EQ(overlays, 1);
    EXPECT_FALSE(home->engineInited());
    EXPECT_NE(window->ViewWithTag(kLaunchImageTag), nullptr);
    Gate().Open();
    Settle();
    EXPECT_TRUE(home->engineInited());
    FinishAnimations();
    // Gives the launch image time to go away, as its removal is not finished when the engine
    // reports back.
    RunLoop::Main().RunFor(1000);
    EXPECT_EQ(window->ViewWithTag(kLaunchImageTag), nullptr);
    // An overlay may still be in the window after it was hidden, so being invisible is enough.
    for (const auto& v : window->subviews())
        if (auto* hud = dynamic_cast<QNaviProgressOverlay*>(v.get())) EXPECT_TRUE(hud->hidden() || hud->alpha() == 0);
    // The order counts. The warnings appear without the "settings" prefix, so they went through
    // the home screen's own table.
    const std::vector<std::string> expected = {"net mode 0", "its 0",         "over speed 1",
                                               "straight 0", "search mode 0", "map data 0"};
    std::vector<std::string> seen;
    // Leaves out the requests and updates of the offline data, which are not part of applying the
    // settings.
    for (const std::string& c : engine.calls)
        if (c.rfind("request", 0) != 0 && c.rfind("update", 0) != 0) seen.push_back(c);
    EXPECT_EQ(seen, expected);
    // The default is empty, so "0" proves that the start wrote the key.
    EXPECT_EQ(QCommonLiteStorage::getInstance()->getStorage().stringValueForKey("q_search_hasshowalert", "", 0), "0");
}

TEST_F(HomeScreenTest, FailedEngineStartSaysSoAndChecksNothing) {
    // initEngine still returns 1, so the page has to recognise the failure by the missing map
    // handle.
    engine.mapHandle = false;
    // One province, no base package and no network would raise two other alerts if the data checks
    // ran. Finding the engine message instead shows that they were skipped.
    engine.tables = {{2, {11}}};
    Net(NetworkKind::NotReachable);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->message, "导航引擎启动失败");
    EXPECT_EQ(Alert()->buttons, (std::vector<std::string>{"我知道了"}));
    EXPECT_TRUE(Calls("map data").empty());
}

TEST_F(HomeScreenTest, UpdateCompleteShowsAStatusBarMessage) {
    engine.names = {{0, "全国基础包"}, {11, "北京"}};
    engine.tables = {{2, {0, 11}}};
    Net(NetworkKind::WiFi);
    Launch();
    tamor_platform::PlistValue::Dictionary info{{"cityID", "11"},
                                                {"poiNumber", tamor_platform::PlistValue::Integer(42)}};
    // Without the details there is no city and no number to show, so no window is made.
    home->handleDataUpdateComplete(nullptr);
    EXPECT_EQ(home->statusBarMessageWindow(), nullptr);
    home->handleDataUpdateComplete(&info);
    ASSERT_NE(home->statusBarMessageWindow(), nullptr);
    EXPECT_NE(Screen::Main().FindVisibleText("北京数据更新完毕，本次更新42个新地点"), nullptr);
    // The message window takes the key status while it is there. It has to give it back to the
    // main window, which is checked after it has gone.
    EXPECT_TRUE(home->statusBarMessageWindow()->isKey());
    // The message lasts 700 + 3000 + 500 = 4200 ms in all; the extra 100 ms let the final
    // completion run.
    RunLoop::Main().RunFor(700 + 3000 + 500 + 100);
    EXPECT_EQ(home->statusBarMessageWindow(), nullptr);
    EXPECT_TRUE(window->isKey());

    // In landscape the message lies along the long side the user sees on top.
    Application::Shared().SetOrientation(tamor_platform::kLandscapeRight);
    home->handleDataUpdateComplete(&info);
    Window* message = home->statusBarMessageWindow();
    ASSERT_NE(message, nullptr);
    // The window is measured in portrait coordinates, so a bar along the long side is 20 wide and
    // 480 high. The view inside is rotated, and its own bounds read 480 by 20.
    EXPECT_EQ(message->frame().size, (tamor_platform::Size{20, 480}));
    ASSERT_EQ(message->subviews().size(), 1u);
    EXPECT_EQ(message->subviews()[0]->bounds().size, (tamor_platform::Size{480, 20}));
    RunLoop::Main().RunFor(700);
    EXPECT_NE(Screen::Main().FindVisibleText("北京数据更新完毕，本次更新42个新地点"), nullptr);
    RunLoop::Main().RunFor(3000 + 500 + 100);
    EXPECT_EQ(home->statusBarMessageWindow(), nullptr);
}

// The logic layer's real data manager over generated Documents folders:
// the offline-data model and the home screen's checks read its tables.
class HomeScreenOnGeneratedData : public HomeScreenTest {
protected:
    // Runs once for the suite. Generating the region and its packages is shared by the tests, each
    // of which copies a state of it into a folder of its own.
    static void SetUpTestSuite() {
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        ASSERT_TRUE(tamor_datagen::GenerateRegion("tiny", 2, &Model()));
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteDataPackages(Model(), Packages().path(), nullptr, &error)) << error;
    }
    static tamor_datagen::RegionModel& Model() {
        static tamor_datagen::RegionModel model;
        return model;
    }
    static tamor_test::TempDir& Packages() {
        static tamor_test::TempDir dir;
        return dir;
    }
    void TearDown() override {
        // The base goes first: it joins the check thread and releases the offline model, both of
        // which may still use the manager released after it.
        HomeScreenTest::TearDown();
        if (manager) navi::NL_DataManager_Release(manager);
        // TearDown may run twice in a test, once by hand and once by the framework. Clearing the
        // pointer keeps the second run from releasing the manager again.
        manager = nullptr;
    }
    // The data manager over a Documents folder in the state; the tables of
    // the offline model and of the home screen go to it.
    void Start(tamor_datagen::FixtureState state) {
        std::string error;
        // Numbered folders, run1, run2 and so on, because docs lasts for the whole test and a
        // second Start must not find what the first one left.
        const std::string folder = docs.file("run" + std::to_string(++runs));
        ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(Packages().path(), folder, state, "http://127.0.0.1:9/",
                                                         nullptr, &error))
            << error;
        navi::_NL_SubSys_InitParam_t record;
        std::memset(&record, 0, sizeof record);
        navi::NUtf8ToWide(folder.c_str(), record.szDataPath, navi::NL_DataPathUnits);
        // The manager's messages are dropped, so a test has to ask the manager for its state
        // instead of waiting for a notice.
        record.pfPostMessage = [](void*, _tamor_vi::_MsgParam_t*) { return 0; };
        ASSERT_EQ(navi::NL_DataManager_Create(&record, &manager), 0);
        // The static copy is for the lambdas below, which cannot capture the fixture.
        g_manager = manager;
        // Overwrites the table SetUp installed, in place, so this must come after SetUp and before
        // the launch.
        offlineCalls = defaultOfflineLogicCalls();
        offlineCalls.getDataManagerHandle = [] { return g_manager; };
        offlineCalls.getMapHandle = [] { return static_cast<void*>(&g_handle); };
        // Only the handle, the consistency check and the item tables become real. Start, network
        // and guidance calls of the home screen stay scripted.
        homeCalls.getDataManagerHandle = [] { return g_manager; };
        homeCalls.checkVer = navi::NL_DataManager_CheckVer;
        homeCalls.getDataItemTable = navi::NL_DataManager_GetDataItemTable;
        // No version check: it would ask the data service.
        QCommonLiteStorage::getInstance()->getStorage().setValue(tamor_platform::PlistValue::Boolean(false),
                                                                 "morecontroller_dectectupdate");
    }
    // The item's name in the data manager's list of all items.
    std::string NameOf(int id) {
        _NE_DM_DataItem_t items[64];
        // On entry the room in items, on return the number filled in.
        unsigned n = 64;
        if (navi::NL_DataManager_GetDataItemTable(manager, 5, items, &n) != 0) return std::string();
        for (unsigned k = 0; k < n; ++k)
            if (items[k].id == id) {
                std::string out;
                // Stops at the terminator or at the end of the field, so a name that fills it is
                // read without running past.
                for (int u = 0; u < navi_engine_data_manager::kNeDmItemNameUnits && items[k].name[u]; ++u) {
                    const unsigned c = items[k].name[u];
                    if (c < 0x80) {
                        out += static_cast<char>(c);
                    } else if (c < 0x800) {
                        out += static_cast<char>(0xC0 | (c >> 6));
                        out += static_cast<char>(0x80 | (c & 0x3F));
                    } else {
                        // The reverse of PutName: 0x5317 becomes E5 8C 97, which is "北". Surrogate
                        // pairs are not joined, so names must lie in the basic plane.
                        out += static_cast<char>(0xE0 | (c >> 12));
                        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (c & 0x3F));
                    }
                }
                return out;
            }
        return std::string();
    }
    std::vector<int> Inconsistent() {
        // Room for 36 ids, the count the page itself starts with.
        int ids[36];
        unsigned n = 36;
        navi::NL_DataManager_CheckVer(manager, ids, &n);
        // n is now the number of ids written, so an empty result means that the data is
        // consistent.
        return std::vector<int>(ids, ids + n);
    }

    static void* g_manager;
    tamor_test::TempDir docs;
    int runs = 0;
    void* manager = nullptr;
};
void* HomeScreenOnGeneratedData::g_manager = nullptr;

TEST_F(HomeScreenOnGeneratedData, InconsistentProvinceIsNamedAndDeleted) {
    Start(tamor_datagen::FixtureState::Mixed);
    // In the mixed state the third district is the inconsistent one. The next line asserts it, so
    // a change in the generator fails here and not in the alert checks.
    const int third = Model().districts[2].number;
    ASSERT_EQ(Inconsistent(), std::vector<int>{third});
    const std::string name = NameOf(third);
    ASSERT_FALSE(name.empty());
    Net(NetworkKind::Mobile);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->tag(), kUnconsistAlertTag);
    // A single name that is not empty is joined without a separator, unlike the list that starts
    // with an unnamed id.
    EXPECT_EQ(Alert()->message, name + "数据不一致，请删除不一致数据后重新下载。");
    Alert()->Dismiss(0, false);
    // The engine removes the data on its download thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls, because the removal goes on after the button returns. The deadline makes a removal
    // that does not finish fail the check below instead of hanging the run.
    while (!Inconsistent().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Inconsistent().empty());

    // The next start finds the data consistent and the base package in
    // place: no alert.
    TearDown();
    SetUp();
    // SetUp has put the scripted tables back, so Start is needed again. It writes a new mixed
    // folder, in which the third district is inconsistent once more and is removed before the
    // launch.
    Start(tamor_datagen::FixtureState::Mixed);
    navi::NL_DataManager_RemoveData(manager, static_cast<unsigned>(third));
    Net(NetworkKind::Mobile);
    Launch();
    EXPECT_EQ(Alert(), nullptr);
    EXPECT_FALSE(home->hasOtherMissionDownloaded());
    EXPECT_TRUE(home->checkDataConsist().empty());
}

TEST_F(HomeScreenOnGeneratedData, NothingDownloadedAndNoNetworkOffersTheDownload) {
    Start(tamor_datagen::FixtureState::Fresh);
    Net(NetworkKind::NotReachable);
    Launch();
    ASSERT_NE(Alert(), nullptr);
    EXPECT_EQ(Alert()->message.rfind("您未下载任何地图数据", 0), 0u);
    // With nothing downloaded there is nothing to update, so the badge stays hidden.
    EXPECT_TRUE(home->dataUpdateButton()->hidden());
}

TEST_F(HomeScreenTest, EachEntryLogsTheEventNamingItsOwnButton) {
    engine.tables = {{2, {0, 11}}};
    Net(NetworkKind::WiFi);
    Launch();
    std::vector<std::string> lines;
    // A second manager that collects the debug lines, which the fixture's own manager drops. It is
    // local to the test, so the page must be given its old one back before the end.
    QNaviStatisticsManager logged(&statLib, QNaviStatisticsSettings{},
                                  [&lines](const std::string& line) { lines.push_back(line); });
    home->setStatistics(&logged);
    // grid position, the description the debug log must carry
    const struct {
        int icon;
        const char* description;
    } cases[] = {
        {1, "软件首页-搜索(软件首页，搜索的点击次数/用户量)"},
        {2, "软件首页-地图(软件首页，地图的点击次数/用户量)"},
        {3, "软件首页-周边(软件首页，周边的点击次数/用户量)"},
    };
    for (const auto& c : cases) {
        // Repeated for each entry, because the page has been covered and uncovered since the last
        // tap.
        home->view()->LayoutIfNeeded();
        home->gridView()->LayoutIfNeeded();
        Button* button = home->gridView()->buttonForIcon(c.icon);
        ASSERT_NE(button, nullptr) << c.icon;
        // Drops the lines of the start and of the previous entry, so the first line belongs to
        // this tap.
        lines.clear();
        button->SendActions(tamor_platform::kTouchUpInside);
        FinishAnimations();
        ASSERT_FALSE(lines.empty()) << c.icon;
        // Looks at the first line only: the page that opens may log events of its own after it.
        EXPECT_NE(lines.front().find(c.description), std::string::npos) << lines.front();
        // Each tap may push a page. Going back to the root makes the next tap start from the home
        // screen again.
        QBaseNavigationController::GetInstance()->PopToRoot(false);
        FinishAnimations();
    }
    home->setStatistics(stats.get());
}

}  // namespace
}  // namespace qnavi
