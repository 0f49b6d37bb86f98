/*
 * Runs the offline controllers against a shared test world and a page that logs each request as a
 * string. Downloads and network changes enter through the world, pass through a controller and end
 * as page requests; taps and alert answers go the other way and end as engine calls in w.calls and
 * statistics in w.stat.events. The world outlives a single test, so it is reset before each one.
 * Within a test the logs are emptied between steps, which makes each expectation cover just the
 * step before it, in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/offlineui/OfflineResMainController.h"
#include "app/offlineui/OfflineResSubController.h"
#include "app/offlineui/OfflineResTestWorld_test.h"

using offline_test::World;
using tamor_platform::NetworkKind;

namespace {

// A page that writes down what it was asked.
struct RecordingPage : OfflineResControllerDelegate {
    std::vector<std::string> log;
    // When false, the page behaves like one that keeps the delegate's default and does not ask the
    // mobile-network question.
    bool asksQuestions = true;
    // The ids are written out during the call because the list is the model's own array and may
    // have changed by the time the log is read.
    void getDownloadingCities(std::vector<CityResInfo>* c) override { log.push_back("downloading " + Ids(c)); }
    void getDownloadedCities(std::vector<CityResInfo>* c) override { log.push_back("downloaded " + Ids(c)); }
    void updateDownloadCityList(std::vector<CityResInfo>* done, std::vector<CityResInfo>* loading) override {
        log.push_back("lists " + Ids(done) + " " + Ids(loading));
    }
    void updateDownloadingCityListCell(int row) override { log.push_back("downloading row " + std::to_string(row)); }
    void updateDownloadedCityListCell(int row) override { log.push_back("downloaded row " + std::to_string(row)); }
    void displayOfflineResUseGuide() override { log.push_back("guide"); }
    void displayTableViewOfDownloadRecord() override { log.push_back("table"); }
    void displayDeleteAlertView() override { log.push_back("delete?"); }
    void displayCannotDeleteBasicAlertView() override { log.push_back("cannot delete"); }
    void displayDiskFullAlertView() override { log.push_back("disk full"); }
    void displayNetworkErrorAlertView() override { log.push_back("network error"); }
    void displayDownloadFailAlertView() override { log.push_back("download failed"); }
    void displayDownloadMD5ErrorAlertView() override { log.push_back("md5"); }
    bool displayWarningOfNoWifiAlertView(int tag) override {
        // Returns before logging, so a question that was not put to the user leaves no entry. The
        // tag is logged because the answer must come back under the same number.
        if (!asksQuestions) return false;
        log.push_back("mobile? " + std::to_string(tag));
        return true;
    }
    void displayNotifyMessage(const std::string& m) override { log.push_back("toast " + m); }
    void updateLocationList(const std::string& id) override { log.push_back("row of " + id); }
    void updateAllLocationList(std::vector<CityResInfo>* c) override { log.push_back("all " + Ids(c)); }

    static std::string Ids(const std::vector<CityResInfo>* list) {
        std::string s = "[";
        // A size above 1 means an id already follows the bracket, so a comma is due: "0" and "6"
        // give "[0,6]", an empty list gives "[]". The list must not be null.
        for (const auto& c : *list) s += (s.size() > 1 ? "," : "") + c.cityID;
        return s + "]";
    }
    // Hands over the log and leaves it empty, so the next check sees only what came after this
    // one.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

class OfflineControllersTest : public ::testing::Test {
protected:
    void SetUp() override { w.Reset(); }
    World& w = World::Get();
};

using Log = std::vector<std::string>;

TEST_F(OfflineControllersTest, FirstDisplayIsTheGuideWithoutItemsElseTheLists) {
    RecordingPage page;
    {
        // This controller lives in its own block and is gone before the missions below are added,
        // so the page then hears from the second controller alone.
        OfflineResMainController c;
        c.setDelegate(&page);
        c.initController();
        EXPECT_EQ(page.Take(), Log{"guide"});
    }
    w.Mission("5", 2, 40);
    w.Mission("0", 3, 100);
    OfflineResMainController c;
    c.setDelegate(&page);
    c.initController();
    // The mission with status 2 lands in the downloading list and the one with status 3 in the
    // downloaded list; both are handed over before the table is shown. The outer parentheses keep
    // the macro from splitting the braces at their commas.
    EXPECT_EQ(page.Take(), (Log{"downloading [5]", "downloaded [0]", "table"}));
}

// Rows are the list index plus one: "5" at index 0 is row 1, "6" at index 1 of [0,6] is row 2. The
// list is handed over before its row is redrawn, and actions 6 to 9 put their alert before both.
TEST_F(OfflineControllersTest, MainControllerAnswersEveryDownloadAction) {
    w.Mission("5", 2, 40);
    w.Mission("0", 3, 100);
    w.Mission("6", 3, 100);
    RecordingPage page;
    OfflineResMainController c;
    c.setDelegate(&page);
    // Columns: id (null: none), action, what the page is asked.
    struct Case {
        const char* id;
        int action;
        Log asked;
    } cases[] = {
        {"5", 0, {"downloading [5]", "downloading row 1"}},
        {"5", 1, {"downloading [5]", "downloading row 1"}},
        {"5", 2, {"downloading [5]", "downloading row 1"}},
        {"6", 3, {"downloaded [0,6]", "downloaded row 2"}},
        {"6", 4, {"lists [0,6] [5]"}},
        {nullptr, 5, {"lists [0,6] [5]"}},
        {"5", 6, {"disk full", "downloading [5]", "downloading row 1"}},
        {"5", 7, {"network error", "downloading [5]", "downloading row 1"}},
        {"5", 8, {"download failed", "downloading [5]", "downloading row 1"}},
        {"5", 9, {"md5", "downloading [5]", "downloading row 1"}},
        {"5", 11, {"downloading [5]", "downloading row 1"}},
        {"3", 2, {}},  // an id in neither list
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        // The null id is passed on as it is; with action 5 it refreshes both lists and no single
        // row.
        World::PostDownload(k.id, k.action);
        EXPECT_EQ(page.Take(), k.asked);
    }
}

TEST_F(OfflineControllersTest, AnItemInBothListsRedrawsBothRows) {
    w.Mission("0", 3, 100);
    w.Mission("5", 2, 40);
    RecordingPage page;
    OfflineResMainController c;
    c.setDelegate(&page);
    OfflineResModel* model = OfflineResModel::getInstance();
    // An update under way: the item is downloaded and downloading.
    CityResInfo updating = model->downloadedCity[0];
    updating.cityID = "5";
    model->downloadedCity.push_back(updating);
    const std::string id = "5";
    // Both lists are searched, not just the first that matches: downloading row 1 and downloaded
    // row 2 are each redrawn after their list is handed over.
    c.notifyToUpdateCityListOfMainPage(&id);
    EXPECT_EQ(page.Take(), (Log{"downloading [5]", "downloading row 1", "downloaded [0,5]", "downloaded row 2"}));
}

// "0" is the base package. While "5" is still downloaded the page is told it cannot be deleted;
// once "0" is the only one left, it gets the ordinary question.
TEST_F(OfflineControllersTest, BasePackageIsDeletedOnlyAfterEveryOther) {
    w.Mission("0", 3, 100);
    w.Mission("5", 3, 100);
    RecordingPage page;
    OfflineResMainController c;
    c.setDelegate(&page);
    c.setSelectCellOfDownloadedList(0);
    // Stops the test if the selection is wrong, since every later step acts on the selected item;
    // value_or lets an empty selection fail the comparison instead of throwing.
    ASSERT_EQ(c.selectedCityID().value_or(""), "0");
    c.notifyToDisplayDeleteAlert();
    EXPECT_EQ(page.Take(), Log{"cannot delete"});
    EXPECT_TRUE(w.calls.empty());

    c.setSelectCellOfDownloadedList(1);
    c.notifyToDisplayDeleteAlert();
    EXPECT_EQ(page.Take(), Log{"delete?"});
    // Under tag 9, button 1 leaves the engine alone and button 0 removes the selected item. Merely
    // showing the question must not call the engine either.
    c.alertViewClickedButtonAtIndex(9, 1);  // 取消
    EXPECT_TRUE(w.calls.empty());
    c.alertViewClickedButtonAtIndex(9, 0);  // 确定
    EXPECT_EQ(w.calls, (std::vector<std::string>{"remove 5"}));

    // Alone, "0" gets the normal confirmation; removing it leaves the guide.
    c.setSelectCellOfDownloadedList(0);
    c.notifyToDisplayDeleteAlert();
    // Only the last entry is compared because the removal of "5" may have logged requests that
    // were not taken in between.
    EXPECT_EQ(page.Take().back(), "delete?");
    c.alertViewClickedButtonAtIndex(9, 0);
    EXPECT_EQ(w.calls.back(), "remove 0");
    EXPECT_EQ(page.Take().back(), "guide");
}

// The downloading list has one item, so index 3 is out of range; the downloaded list is empty, so
// even index 0 is. With no selection the four actions must reach the end without an engine call,
// here also without a page attached.
TEST_F(OfflineControllersTest, SelectionOutsideTheListsIsIgnored) {
    w.Mission("5", 2, 40);
    OfflineResMainController c;
    c.setSelectCellOfDownloadingList(3);
    c.setSelectCellOfDownloadedList(0);
    EXPECT_FALSE(c.selectedCityID());
    c.startSelectedCity();
    c.stopDownloadingOfSelectedCity();
    c.updateSelectedCity();
    c.removeSelectedCity();
    EXPECT_TRUE(w.calls.empty());
}

TEST_F(OfflineControllersTest, StartOnAMobileNetworkAsksFirst) {
    w.Mission("0", 3, 100);
    w.Mission("5", 0, 40);
    RecordingPage page;
    OfflineResMainController c;
    c.setDelegate(&page);
    w.setNetwork(NetworkKind::Mobile);
    // A switch to a mobile network can itself record a pause, which must not be mistaken for a
    // result of the start below.
    w.calls.clear();
    c.setSelectCellOfDownloadingList(0);
    c.startSelectedCity();
    // The tag names the action waiting for an answer: 12 for starting the selected item, 13 for
    // updating it, 11 for starting all.
    EXPECT_EQ(page.Take(), Log{"mobile? 12"});
    EXPECT_TRUE(w.calls.empty());
    c.alertViewClickedButtonAtIndex(12, 1);
    // Both answers are counted, 1264 for declining and 1263 for accepting, but only accepting
    // reaches the engine.
    EXPECT_EQ(w.stat.events, std::vector<std::string>{"1264"});
    EXPECT_TRUE(w.calls.empty());
    c.alertViewClickedButtonAtIndex(12, 0);
    EXPECT_EQ(w.stat.events, (std::vector<std::string>{"1264", "1263"}));
    EXPECT_EQ(w.calls, std::vector<std::string>{"download 5"});

    // Update and start all ask under their own tags; their 确定 acts.
    w.calls.clear();
    // Drops whatever the accepted download made the page show, so that only the next two questions
    // remain.
    page.Take();
    // The selection made earlier still holds, so this and the answer under 13 act on "5".
    c.updateSelectedCity();
    c.startAllDownload();
    EXPECT_EQ(page.Take(), (Log{"mobile? 13", "mobile? 11"}));
    EXPECT_TRUE(w.calls.empty());
    c.alertViewClickedButtonAtIndex(13, 0);
    // Only the update was answered; the question under 11 stays open, so starting all adds no
    // call.
    EXPECT_EQ(w.calls, std::vector<std::string>{"update 5"});
}

TEST_F(OfflineControllersTest, NoNetworkSaysSoAndStartsNothing) {
    w.Mission("5", 0, 40);
    RecordingPage page;
    OfflineResMainController c;
    c.setDelegate(&page);
    w.setNetwork(NetworkKind::NotReachable);
    w.calls.clear();
    // Losing the network may already have produced calls and messages; both logs are emptied so
    // the two toasts below belong to the two starts.
    page.Take();
    c.startAllDownload();
    c.setSelectCellOfDownloadingList(0);
    c.startSelectedCity();
    EXPECT_EQ(page.Take(), (Log{"toast 请连接网络后继续下载!", "toast 请连接网络后继续下载!"}));
    EXPECT_TRUE(w.calls.empty());
    // Pausing needs no network.
    c.stopAllDownload();
    // The engine gets -1 in place of an item id when all downloads are paused.
    EXPECT_EQ(w.calls, std::vector<std::string>{"pause -1"});
}

// The reason for a pause is kept in the mission's status: 4 after a change to the mobile network,
// 5 after losing the network.
TEST_F(OfflineControllersTest, NetworkChangesPauseAndResumeWithTheirReasons) {
    w.Mission("5", 2, 40);
    OfflineResMainController c;
    // Columns: network before, after, what the store's missions become
    // (mission status of "5"), whether the engine was asked to pause.
    using K = NetworkKind;
    struct Case {
        K from, to;
        int mission;
        bool paused;
    } cases[] = {
        // from | to | mission | paused
        {K::WiFi, K::Mobile, 4, true},         // stopAll 1: paused for the mobile network
        {K::Mobile, K::WiFi, 2, false},        // startAll 1 resumes those
        {K::WiFi, K::NotReachable, 5, true},   // stopAll 2: paused, no network
        {K::NotReachable, K::WiFi, 2, false},  // startAll 2 resumes those
        {K::WiFi, K::WiFi, 2, false},          // no change, nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(k.from) << "->" << static_cast<int>(k.to));
        w.setNetwork(k.from);
        // The controller must have followed the change to the starting network, otherwise the step
        // under test would begin from the wrong state.
        ASSERT_EQ(c.netStatus(), QNaviOfflineNetworkManager::statusOfKind(k.from));
        // Brings the mission back to running for each entry. The WiFi to WiFi entry, where nothing
        // happens, shows it at 2 after this request, so a 4 or 5 comes from the network change.
        DownloadManager::sharedInstance()->updateData(DownloadManager::request("5", 0));
        // Reaching the starting network may have paused something too; only calls made by the
        // second change count.
        w.calls.clear();
        w.setNetwork(k.to);
        EXPECT_EQ(DownloadManager::sharedInstance()->getValue("5")->status, k.mission);
        // The emptiness test comes first so that an entry without engine calls does not index an
        // empty vector.
        EXPECT_EQ(!w.calls.empty() && w.calls[0] == "pause -1", k.paused);
        EXPECT_EQ(c.netStatus(), QNaviOfflineNetworkManager::statusOfKind(k.to));
    }
    // Mobile to none and none to mobile pause (for no network, for mobile).
    w.setNetwork(K::Mobile);
    DownloadManager::sharedInstance()->updateData(DownloadManager::request("5", 0));
    w.setNetwork(K::NotReachable);
    EXPECT_EQ(DownloadManager::sharedInstance()->getValue("5")->status, 5);
    // The mission is at 5 by now, so it is requested again before the change to mobile; the 4 that
    // follows then replaces a running state.
    DownloadManager::sharedInstance()->updateData(DownloadManager::request("5", 0));
    w.setNetwork(K::Mobile);
    EXPECT_EQ(DownloadManager::sharedInstance()->getValue("5")->status, 4);
}

TEST_F(OfflineControllersTest, SubControllerAnswersDownloadActions) {
    RecordingPage page;
    OfflineResSubController c;
    c.setDelegate(&page);
    OfflineResModel* model = OfflineResModel::getInstance();
    // Points into the model's own list, so a status set through it is the one the controller sees,
    // and the controller's changes can be read back from it.
    CityResInfo* hebei = OfflineResModel::findCityFromCityList(&model->allCities, "5");
    ASSERT_NE(hebei, nullptr);
    // Marks the row as waiting for its request. The first action 1 finds this 8, reports the
    // failure and sets -1; the second finds -1 and only redraws. The order of the entries
    // therefore matters.
    hebei->status = 8;
    // Columns: id, action, what the page is asked.
    struct Case {
        const char* id;
        int action;
        Log asked;
    } cases[] = {
        {"5", 0, {}},
        {"5", 1, {"row of 5", "toast 下载资源包失败!"}},
        {"5", 1, {"row of 5"}},  // no row waits for it any more: nothing to say
        {"5", 2, {"row of 5"}},
        {"5", 3, {}},
        {"5", 4, {"row of 5"}},
        {nullptr, 5, {"all [0,1,5,6]"}},
        {"5", 6, {}},
        {"5", 7, {}},
        {"5", 8, {"download failed"}},  // a page that does not answer shows nothing
        {"5", 9, {"md5"}},
        {"5", 12, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        World::PostDownload(k.id, k.action);
        EXPECT_EQ(page.Take(), k.asked);
        if (k.action == 1) EXPECT_EQ(hebei->status, -1);  // back to not downloaded
    }
}

// Statuses 0 to 3 only explain themselves in a toast. -1 and 6 request the package and move to 8,
// while 5 starts an update and keeps its status. With size 0 a tap on -1 ends in a toast and no
// request.
TEST_F(OfflineControllersTest, ProvinceTapByStatus) {
    RecordingPage page;
    OfflineResSubController c;
    c.setDelegate(&page);
    // Columns: status, package size, what the page shows, engine calls,
    // status after.
    struct Case {
        int status;
        uint64_t size;
        Log asked;
        // A first download asks for the base package "0" before the tapped "5", because "0" is not
        // among the missions in this test.
        std::vector<std::string> calls;
        int after;
    } cases[] = {
        {0, 9, {"toast 该资源包正在下载!"}, {}, 0},
        {1, 9, {"toast 该资源包等待下载!"}, {}, 1},
        {2, 9, {"toast 该资源包已经暂停下载!"}, {}, 2},
        {3, 9, {"toast 该资源包已下载完成!"}, {}, 3},
        {-1, 9, {"row of 5"}, {"request 0", "request 5"}, 8},
        {6, 9, {"row of 5"}, {"request 0", "request 5"}, 8},
        {5, 9, {"row of 5"}, {"update 5"}, 5},  // the update's progress redraws the row
        // No package announced: nothing is asked for.
        {-1, 0, {"toast 该地区暂无资源包!"}, {}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        CityResInfo item;
        item.cityID = "5";
        item.cityName = "河北省";
        item.status = k.status;
        item.baseSize = k.size;
        w.calls.clear();
        // The wait afterwards runs until the expected number of calls has arrived. Entries that
        // expect none pass it at once, as 0 >= 0 holds from the start.
        c.onSelectedCity(&item, 0);
        // The request goes to the engine on a background queue.
        tamor_platform::MainQueue::RunUntil([&] { return w.calls.size() >= k.calls.size(); }, 10000);
        EXPECT_EQ(page.Take(), k.asked);
        EXPECT_EQ(w.calls, k.calls);
        EXPECT_EQ(item.status, k.after);
    }
}

TEST_F(OfflineControllersTest, ProvinceTapOnAMobileNetworkAsksAndActsOnTheAnswer) {
    RecordingPage page;
    OfflineResSubController c;
    c.setDelegate(&page);
    w.setNetwork(NetworkKind::Mobile);
    w.calls.clear();
    CityResInfo item;
    item.cityID = "6";
    item.status = 5;
    item.baseSize = 9;
    c.onSelectedCity(&item, 0);
    EXPECT_EQ(page.Take(), Log{"mobile? 1"});
    // The item must stay untouched while the question is open; nothing is decided before the
    // answer.
    EXPECT_EQ(item.status, 5);
    c.alertViewClickedButtonAtIndex(1, 1);
    EXPECT_TRUE(w.calls.empty());
    // Declining does not discard the tapped item: the same question answered with button 0 still
    // updates "6".
    c.alertViewClickedButtonAtIndex(1, 0);
    EXPECT_EQ(w.calls, std::vector<std::string>{"update 6"});
    // An accepted question adds a toast about the queue after the redraw; a tap that needs no
    // question only redraws the row.
    EXPECT_EQ(page.Take(), (Log{"row of 6", "toast 您选择的资源包已经加入下载队列"}));
    EXPECT_EQ(w.stat.events, (std::vector<std::string>{"1264", "1263"}));

    // A page that asks nothing lets the request through.
    page.asksQuestions = false;
    item.status = -1;
    w.calls.clear();
    c.onSelectedCity(&item, 0);
    // The status is already 8 when the tap returns, without waiting for the background request.
    EXPECT_EQ(item.status, 8);
    EXPECT_EQ(page.Take(), Log{"row of 6"});
}

TEST_F(OfflineControllersTest, BaseControllerKeepsItsModelsDelegates) {
    // Declared before the controllers, so it is still alive when their destructors reach for its
    // delegate.
    OfflineResModel model(nullptr);
    {
        BaseController c;
        c.registerModel(&model);
        // Registering null must be harmless and must not disturb the model registered before it.
        c.registerModel(nullptr);
        EXPECT_EQ(model.delegate, &c);
        EXPECT_EQ(c.getModelFromListByName("OfflineResModel"), &model);
        // Lookup goes by the model's own class name; the name of its base class finds nothing.
        EXPECT_EQ(c.getModelFromListByName("BaseModel"), nullptr);
    }
    EXPECT_EQ(model.delegate, nullptr);  // cleared when the controller went
    BaseController a, b;
    a.registerModel(&model);
    b.registerModel(&model);
    // The later registration made b the delegate. Unregistering from a takes the model off a's
    // list but may clear the delegate only if it is still a.
    a.unregisterModel(&model);  // b's delegate stays
    EXPECT_EQ(model.delegate, &b);
    EXPECT_TRUE(a.modelList().empty());
}

}  // namespace
