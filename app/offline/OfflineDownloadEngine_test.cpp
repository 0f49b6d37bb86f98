#include "app/offline/OfflineDownloadEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineLogicCalls.h"
#include "app/offline/OfflineResModel.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/vos/vsi/VMsg.h"

using navi_engine_data_manager::_NE_DM_DataItem_t;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

namespace {

// The common store of this program lives in one folder for the whole run.
tamor_test::TempDir& Library() {
    static tamor_test::TempDir dir;
    return dir;
}

// A scripted engine: the calls it saw, ids it refuses, its item table.
struct DownloadFakeEngine {
    std::vector<std::string> calls;
    std::set<int> refuse;  // -1 refuses the pause of everything
    bool renameOk = true, importOk = true;
    std::vector<_NE_DM_DataItem_t> all;
    bool tableFails = false;
};
DownloadFakeEngine* g_downloadEngine;
int g_downloadHandle;

int Call(const char* what, int id) {
    g_downloadEngine->calls.push_back(std::string(what) + " " + std::to_string(id));
    return g_downloadEngine->refuse.count(id) ? 1 : 0;
}

OfflineLogicCalls DownloadFakeCalls() {
    OfflineLogicCalls c = detachedOfflineLogicCalls();
    c.getDataManagerHandle = [] { return static_cast<void*>(&g_downloadHandle); };
    c.getMapHandle = [] { return static_cast<void*>(&g_downloadHandle); };
    c.getDataItemTable = [](void*, unsigned kind, _NE_DM_DataItem_t items[], unsigned* count) {
        if (kind != 5 || g_downloadEngine->tableFails) return 1;
        unsigned n = 0;
        for (const auto& i : g_downloadEngine->all)
            if (n < *count) items[n++] = i;
        *count = n;
        return 0;
    };
    c.downLoadDataRequest = [](void*, unsigned id) { return Call("request", static_cast<int>(id)); };
    c.downLoadData = [](void*, unsigned id) { return Call("download", static_cast<int>(id)); };
    c.pauseDataDownLoad = [](void*, int id) { return Call("pause", id); };
    c.removeData = [](void*, unsigned id) { return Call("remove", static_cast<int>(id)); };
    c.updateData = [](void*, unsigned id) { return Call("update", static_cast<int>(id)); };
    c.renameProvinceData = [](void*, int id) {
        Call("rename", id);
        return g_downloadEngine->renameOk ? 1 : 0;  // non-zero: renamed
    };
    c.checkProvinceFolderStatus = [](void*, int id) { return Call("folder", id); };
    c.importVmpMapRecord = [](void*) {
        Call("import", 0);
        return g_downloadEngine->importOk ? 1 : 0;
    };
    return c;
}

_NE_DM_DataItem_t NamedItem(int id, const std::u16string& name) {
    _NE_DM_DataItem_t i;
    std::memset(&i, 0, sizeof i);
    i.id = id;
    for (size_t k = 0; k < name.size() && k < 31; ++k) i.name[k] = name[k];
    i.baseSize = 1000 * id;
    return i;
}

class OfflineDownloadEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls_ = DownloadFakeCalls();
        setOfflineLogicCalls(&calls_);
        g_downloadEngine = &engine_;
        storage_ = std::make_unique<QNaviOfflineStorage>(dir_.path());
        store_ = std::make_unique<DownloadManager>(storage_.get());
        adapter_ = std::make_unique<OfflineDownloadEngine>(store_.get());
        adapter_->availableDiskSpace = [this] { return disk_; };
        token_ = NotificationCenter::Default().AddObserver(
            this, kNaviNotificationOfflineResDownloadUpdate, nullptr, [this](const tamor_platform::Notification& n) {
                const auto& d = *static_cast<const PlistValue::Dictionary*>(n.object);
                const PlistValue& id = d.at("currentID");
                posts_.push_back((id.isNull() ? std::string("none") : id.stringValue()) + "," +
                                 d.at("currentAction").stringValue());
            });
    }
    void TearDown() override {
        // Blocks still queued refer to the adapter: run them first.
        while (MainQueue::RunPending() > 0) {
        }
        adapter_.reset();
        NotificationCenter::Default().RemoveObserversOf(this);
        setOfflineLogicCalls(nullptr);
        g_downloadEngine = nullptr;
    }
    // Delivers one engine message as the application manager does and
    // drains the main queue.
    void Message(uint32_t msg, uint32_t id, int32_t value) {
        const _tamor_vi::_MsgParam_t m{msg, id, value};
        NotificationCenter::Default().Post(navi::kNotificationDownload, &m);
        while (MainQueue::RunPending() > 0) {
        }
    }
    void Clear() {
        posts_.clear();
        engine_.calls.clear();
    }
    int Status(const std::string& id) { return store_->getValue(id) ? store_->getValue(id)->status : -9; }

    tamor_test::TempDir dir_;
    OfflineLogicCalls calls_;
    DownloadFakeEngine engine_;
    std::unique_ptr<QNaviOfflineStorage> storage_;
    std::unique_ptr<DownloadManager> store_;
    std::unique_ptr<OfflineDownloadEngine> adapter_;
    int64_t disk_ = int64_t(1) << 40;
    std::vector<std::string> posts_;
    NotificationCenter::Token token_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(OfflineDownloadEngineTest, StartAsksForTheBaseFirst) {
    EXPECT_TRUE(adapter_->start("7"));
    EXPECT_EQ(engine_.calls, (Strings{"download 0", "download 7"}));
    EXPECT_EQ(posts_, (Strings{"0,4", "7,4"}));
    EXPECT_EQ(Status("0"), 2);
    EXPECT_EQ(Status("7"), 1);  // behind "0"

    // The engine refuses "0": the province still starts.
    Clear();
    store_->updateData(DownloadManager::request("0", 3));
    store_->updateData(DownloadManager::request("7", 3));
    engine_.refuse = {0};
    EXPECT_TRUE(adapter_->start("7"));
    EXPECT_EQ(engine_.calls, (Strings{"download 0", "download 7"}));
    EXPECT_EQ(posts_, (Strings{"7,4"}));
    EXPECT_FALSE(store_->hasMission("0"));
    EXPECT_EQ(Status("7"), 2);
}

TEST_F(OfflineDownloadEngineTest, RefusalsChangeAndPostNothing) {
    adapter_->start("0");
    Clear();
    engine_.refuse = {5, 0, -1};
    const auto before = store_->allMissions();
    EXPECT_FALSE(adapter_->addDownloadMission("5"));
    EXPECT_FALSE(adapter_->update("0"));
    EXPECT_FALSE(adapter_->remove("0"));
    EXPECT_FALSE(adapter_->pauseAll(0));
    EXPECT_FALSE(adapter_->pause("0"));  // "0" pauses everything, which the engine refuses
    EXPECT_TRUE(posts_.empty());
    const auto after = store_->allMissions();
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(after[0].status, before[0].status);
}

TEST_F(OfflineDownloadEngineTest, Pausing) {
    adapter_->start("0");
    adapter_->addDownloadMission("5");
    adapter_->addDownloadMission("6");
    store_->updateData(DownloadManager::request("6", 10, 100));  // finished
    store_->updateData(DownloadManager::request("6", 0));        // its update runs
    Clear();
    // id | answer | posts | engine calls
    EXPECT_TRUE(adapter_->pause("6"));
    EXPECT_EQ(posts_, (Strings{"6,2"}));
    EXPECT_EQ(engine_.calls, (Strings{"pause 6"}));
    Clear();
    EXPECT_TRUE(adapter_->pause("5"));
    EXPECT_EQ(posts_, (Strings{"5,4"}));
    Clear();
    EXPECT_TRUE(adapter_->pause("0"));
    EXPECT_EQ(posts_, (Strings{"none,5"}));
    EXPECT_EQ(engine_.calls, (Strings{"pause -1"}));
    for (const auto& m : store_->allMissions()) EXPECT_EQ(m.status, 0) << m.missionID;
    Clear();
    store_->updateData(DownloadManager::request("6", 4));
    EXPECT_FALSE(adapter_->pause("6"));  // finished: not pausable
    EXPECT_TRUE(posts_.empty());
}

// Pausing the base package pauses every province (they need it); starting
// it again starts the base package alone: the provinces stay paused until
// they are started themselves, the adapter remembering nothing of the pause.
TEST_F(OfflineDownloadEngineTest, StartingTheBaseAgainStartsOnlyTheBase) {
    adapter_->start("0");
    adapter_->addDownloadMission("1");  // waits behind "0"
    adapter_->addDownloadMission("5");
    adapter_->pause("5");  // the user's own pause, before the base's
    ASSERT_EQ(Status("1"), 1);
    EXPECT_TRUE(adapter_->pause("0"));
    for (const char* id : {"0", "1", "5"}) EXPECT_EQ(Status(id), 0) << id;
    Clear();
    EXPECT_TRUE(adapter_->start("0"));
    // Columns: id, status after the start (2 downloading, 0 paused).
    const std::pair<const char*, int> after[] = {{"0", 2}, {"1", 0}, {"5", 0}};
    for (const auto& [id, status] : after) EXPECT_EQ(Status(id), status) << id;
    EXPECT_EQ(engine_.calls, (Strings{"download 0", "download 0"}));
    EXPECT_EQ(posts_, (Strings{"0,4", "0,4"}));
}

TEST_F(OfflineDownloadEngineTest, ProgressChecksTheDisk) {
    adapter_->start("0");
    Message(4118, 0, 10);
    EXPECT_EQ(store_->getValue("0")->ratio, 10);
    // value, free bytes | posts
    struct Row {
        int value;
        int64_t disk;
        Strings posts;
    } rows[] = {
        {10, int64_t(1) << 40, {}},
        {20, 3145728, {"0,2"}},
        {20, 3145727, {"none,5", "0,6"}},
        {20, -1, {"0,6"}},  // already paused: nothing changes, still 6
    };
    for (const Row& r : rows) {
        Clear();
        disk_ = r.disk;
        Message(4118, 0, r.value);
        EXPECT_EQ(posts_, r.posts) << r.value << " " << r.disk;
    }
    EXPECT_EQ(Status("0"), 0);
}

TEST_F(OfflineDownloadEngineTest, MessagesBecomeStoreChangesAndPosts) {
    adapter_->start("0");  // "0" is both the base and the item: asked for twice
    Message(4119, 0, 0);
    EXPECT_EQ(posts_, (Strings{"0,4", "0,4", "none,5", "0,8"}));
    Clear();
    adapter_->start("0");
    Clear();
    Message(4122, 0, 0);
    EXPECT_EQ(posts_, (Strings{"none,5", "0,9"}));
    Clear();
    adapter_->start("0");
    Clear();
    Message(4121, 0, 0);
    EXPECT_EQ(posts_, (Strings{"0,2"}));
    EXPECT_EQ(Status("0"), 2);
    Clear();
    Message(4136, 3, 0);
    Message(4137, 3, 0);
    Message(4130, 3, 0);
    EXPECT_EQ(posts_, (Strings{"3,1", "3,1"}));
    Clear();
    Message(4135, 9, 0);
    EXPECT_TRUE(store_->hasMission("9"));
    EXPECT_EQ(posts_, (Strings{"9,4", "9,0"}));
}

// The engine's thread reports a start that reaches the main queue after the
// network turned mobile and everything was paused: the rows stay paused (they
// showed "downloading" on the mobile network while nothing downloaded), and
// Wi-Fi starts them again.
TEST_F(OfflineDownloadEngineTest, StartReportedAfterAPauseLeavesItPaused) {
    adapter_->start("5");
    store_->updateData(DownloadManager::request("0", 4));  // the base is done
    Clear();
    const _tamor_vi::_MsgParam_t started{4121, 5, 0}, updateStarted{4126, 5, 0};
    NotificationCenter::Default().Post(navi::kNotificationDownload, &started);
    NotificationCenter::Default().Post(navi::kNotificationDownload, &updateStarted);
    EXPECT_TRUE(adapter_->pauseAll(1));  // asked before the queued reports run
    while (MainQueue::RunPending() > 0) {
    }
    EXPECT_EQ(Status("5"), 4);
    EXPECT_EQ(posts_, (Strings{"none,5"}));
    Clear();
    EXPECT_TRUE(adapter_->startAll(1));
    EXPECT_EQ(engine_.calls, (Strings{"download 5"}));
    Message(4121, 5, 0);
    EXPECT_EQ(Status("5"), 2);
}

TEST_F(OfflineDownloadEngineTest, UpdateMessages) {
    adapter_->start("0");
    store_->updateData(DownloadManager::request("0", 4));
    int starts = 0;
    PlistValue::Dictionary complete;
    NotificationCenter::Default().AddObserver(this, kNotificationDataUpdateStart, nullptr,
                                              [&starts](const tamor_platform::Notification&) { ++starts; });
    NotificationCenter::Default().AddObserver(this, kNotificationDataUpdateComplete, nullptr,
                                              [&complete](const tamor_platform::Notification& n) {
                                                  complete = *static_cast<const PlistValue::Dictionary*>(n.object);
                                              });
    Clear();
    Message(4126, 0, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(posts_, (Strings{"0,2"}));
    Message(4124, 0, 40);
    EXPECT_EQ(store_->getValue("0")->missionUpdateRatio, 40);
    Clear();
    Message(4125, 0, 1234);
    EXPECT_EQ(posts_, (Strings{"0,4"}));
    EXPECT_EQ(complete.at("cityID").stringValue(), "0");
    EXPECT_EQ(complete.at("poiNumber").integerValue(), 1234);
    EXPECT_EQ(store_->getValue("0")->missionUpdateRatio, 0);
}

TEST_F(OfflineDownloadEngineTest, FinishedDownloadIsMovedIntoPlace) {
    tamor_test::ScopedEnv lib("TAMOR_LIBRARY", Library().path().c_str());
    QCommonLiteStorage::getInstance()->getStorage().removeValueForKey(kNeedRestartEngine);
    std::vector<std::string> done;
    NotificationCenter::Default().AddObserver(
        this, kNotificationDataDownloadComplete, nullptr, [&done](const tamor_platform::Notification& n) {
            done.push_back(static_cast<const PlistValue*>(n.object)->stringValue());
        });
    adapter_->start("0");
    Clear();
    engine_.importOk = false;  // the map reload fails: no flag, no post
    Message(4120, 0, 0);
    adapter_->waitForFinishHandlers();
    MainQueue::RunPending();
    EXPECT_EQ(posts_, (Strings{"0,4"}));
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedRestartEngine, false));

    EXPECT_TRUE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedWaitEngineInit, false));
    // The files do not take their names: said as a failed download.
    engine_.importOk = true;
    engine_.renameOk = false;
    adapter_->addDownloadMission("3");
    Clear();
    Message(4120, 3, 0);
    adapter_->waitForFinishHandlers();
    MainQueue::RunPending();
    EXPECT_EQ(posts_, (Strings{"3,4", "3,8"}));
    EXPECT_TRUE(done.empty());
    engine_.renameOk = true;
    adapter_->addDownloadMission("5");
    Message(4120, 5, 0);
    adapter_->waitForFinishHandlers();
    MainQueue::RunPending();
    EXPECT_EQ(done, (Strings{"5"}));
    EXPECT_TRUE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedRestartEngine, false));
    EXPECT_TRUE(store_->isMissionFinish("5"));
    EXPECT_FALSE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedWaitEngineInit, true));
}

TEST_F(OfflineDownloadEngineTest, ImportsAreRegistered) {
    tamor_test::ScopedEnv lib("TAMOR_LIBRARY", Library().path().c_str());
    QCommonLiteStorage::getInstance()->getStorage().removeValueForKey(kNeedRestartEngine);
    std::vector<std::string> done;
    NotificationCenter::Default().AddObserver(
        this, kNotificationDataDownloadComplete, nullptr, [&done](const tamor_platform::Notification& n) {
            done.push_back(static_cast<const PlistValue*>(n.object)->stringValue());
        });
    engine_.importOk = false;
    std::thread([this] { adapter_->importMission("4", 4000); }).join();
    MainQueue::RunPending();
    EXPECT_TRUE(store_->isMissionFinish("4"));  // the store takes it even when the map reload fails
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedRestartEngine, false));

    engine_.importOk = true;
    adapter_->importMission("", 1);
    std::thread([this] { adapter_->importMission("6", 6000); }).join();
    EXPECT_TRUE(done.empty());  // nothing posted off the main thread
    MainQueue::RunPending();
    EXPECT_EQ(done, (Strings{"6"}));
    EXPECT_TRUE(QCommonLiteStorage::getInstance()->getStorage().boolValueForKey(kNeedRestartEngine, false));
    EXPECT_EQ(store_->getValue("6")->size, 6000u);
    EXPECT_EQ(store_->getAllMissionID(), (Strings{"4", "6"}));
}

TEST_F(OfflineDownloadEngineTest, ListRequestsRunInTheBackground) {
    adapter_->downloadDataRequest("7");
    tamor_platform::BackgroundQueue::Shared().WaitIdle();
    EXPECT_EQ(engine_.calls, (Strings{"request 0", "request 7"}));
    Clear();
    store_->importMission("0", 100);
    adapter_->downloadDataRequest("7");
    tamor_platform::BackgroundQueue::Shared().WaitIdle();
    EXPECT_EQ(engine_.calls, (Strings{"request 7"}));
    EXPECT_TRUE(posts_.empty());
    // The base package itself is asked for once.
    Clear();
    store_->updateData(DownloadManager::request("0", 3));
    adapter_->downloadDataRequest("0");
    tamor_platform::BackgroundQueue::Shared().WaitIdle();
    EXPECT_EQ(engine_.calls, (Strings{"request 0"}));
    engine_.refuse = {4};
    EXPECT_TRUE(adapter_->checkImportCityData("4"));
    EXPECT_FALSE(adapter_->checkImportCityData("5"));
}

// Without the base package's list (its request failed: no answer within
// the time, or no service) the province is not asked for: its request ends
// there, with the failure its row waits for, and nothing more is sent.
TEST_F(OfflineDownloadEngineTest, AFailedBaseListEndsTheProvincesRequest) {
    engine_.refuse = {0};
    adapter_->downloadDataRequest("7");
    tamor_platform::BackgroundQueue::Shared().WaitIdle();
    while (MainQueue::RunPending() > 0) {
    }
    EXPECT_EQ(engine_.calls, (Strings{"request 0"}));
    EXPECT_EQ(posts_, (Strings{"7,1"}));
    EXPECT_FALSE(store_->hasMission("7"));
}

TEST_F(OfflineDownloadEngineTest, MissionsTakeTheirSizeFromTheEngineAtOnce) {
    engine_.all = {NamedItem(0, u"全国基础包"), NamedItem(5, u"河北")};
    engine_.all[0].baseSize = 123456;
    adapter_->start("5");
    ASSERT_TRUE(store_->getValue("0") && store_->getValue("5"));
    EXPECT_EQ(store_->getValue("0")->size, 123456u);
    EXPECT_EQ(store_->getValue("5")->size, 5000u);

    // The engine knows the real size only once the list has come.
    engine_.all[1].baseSize = 7654321;
    Message(4121, 5, 0);
    Message(4118, 5, 50);
    Message(4120, 5, 0);
    adapter_->waitForFinishHandlers();
    EXPECT_TRUE(store_->isMissionFinish("5"));
    EXPECT_EQ(store_->getValue("5")->size, 7654321u);
    // And that is what was stored.
    DownloadManager reread(storage_.get());
    ASSERT_TRUE(reread.getValue("5"));
    EXPECT_EQ(reread.getValue("5")->size, 7654321u);
}

TEST_F(OfflineDownloadEngineTest, AllItemsSortedWithTheBaseFirst) {
    // Names by initial: 安 a, 北 b, 重 z, 福 f, 广 g, 河 h, 江 j, 辽 l, 南 n, 青 q, 山 s
    engine_.all = {NamedItem(1, u"北京"), NamedItem(0, u"全国基础包"), NamedItem(3, u"福建"),  NamedItem(4, u"广东"),
                   NamedItem(5, u"河北"), NamedItem(6, u"江苏"),       NamedItem(22, u"山东"), NamedItem(8, u"辽宁"),
                   NamedItem(9, u"南京"), NamedItem(2, u"安徽")};
    std::vector<CityResInfo> list(3);
    adapter_->initConfigInfo(&list);
    Strings ids;
    for (const auto& c : list) ids.push_back(c.cityID);
    // Sorted: 安2 北1 福3 广4 河5 江6 辽8 南9 全0 山22; then "0" to the front
    // and "22", at index 9, to index 4.
    EXPECT_EQ(ids, (Strings{"0", "2", "1", "3", "22", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(list[0].cityName, "全国基础包");
    EXPECT_EQ(list[4].baseSize, 22000u);

    // "22" at index 3 stays.
    engine_.all = {NamedItem(22, u"安庆"), NamedItem(1, u"北京"), NamedItem(3, u"福建"), NamedItem(0, u"重庆")};
    adapter_->initConfigInfo(&list);
    ids.clear();
    for (const auto& c : list) ids.push_back(c.cityID);
    EXPECT_EQ(ids, (Strings{"0", "22", "1", "3"}));

    engine_.all.clear();
    adapter_->initConfigInfo(&list);
    EXPECT_TRUE(list.empty());
    engine_.tableFails = true;
    adapter_->initConfigInfo(&list);
    EXPECT_TRUE(list.empty());
}

// The names of the list the adapter makes of the engine's items, in order.
Strings ListedNames(OfflineDownloadEngine* adapter) {
    std::vector<CityResInfo> list;
    adapter->initConfigInfo(&list);
    Strings names;
    for (const auto& c : list) names.push_back(c.cityName);
    return names;
}

TEST_F(OfflineDownloadEngineTest, ItemsSortByTheirWholePinyin) {
    // gan < guang dong < guang xi < gui; he < hu; the base first as always.
    engine_.all = {NamedItem(19, u"贵州"),   NamedItem(20, u"广西"),      NamedItem(18, u"广东"),
                   NamedItem(27, u"甘肃省"), NamedItem(0, u"全国基础包"), NamedItem(14, u"湖南"),
                   NamedItem(13, u"河南")};
    EXPECT_EQ(ListedNames(adapter_.get()), (Strings{"全国基础包", "甘肃省", "广东", "广西", "贵州", "河南", "湖南"}));
}

TEST_F(OfflineDownloadEngineTest, CitiesSortUnderTheirPlaceNameReading) {
    // chong qing, chang sha: under C, not Z beside zhe jiang; xia men under
    // X after shan xi.
    engine_.all = {NamedItem(3, u"浙江"), NamedItem(4, u"重庆"),   NamedItem(5, u"长沙市"), NamedItem(6, u"厦门市"),
                   NamedItem(7, u"山西"), NamedItem(8, u"成都市"), NamedItem(9, u"北京")};
    const Strings names = ListedNames(adapter_.get());
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "北京");
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(names[i] == "长沙市" || names[i] == "成都市" || names[i] == "重庆") << i;
    EXPECT_EQ(Strings(names.begin() + 4, names.end()), (Strings{"山西", "厦门市", "浙江"}));
}

TEST_F(OfflineDownloadEngineTest, StartAllAndUpdateAll) {
    adapter_->start("0");
    adapter_->addDownloadMission("5");
    adapter_->pauseAll(0);
    store_->updateData(DownloadManager::request("5", 10, 100));
    store_->updateData(DownloadManager::request("5", 2));  // a paused update
    Clear();
    EXPECT_TRUE(adapter_->startAll(0));
    EXPECT_EQ(engine_.calls, (Strings{"download 0", "download 5"}));
    EXPECT_EQ(posts_, (Strings{"none,5"}));
    EXPECT_EQ(Status("0"), 2);
    EXPECT_EQ(Status("5"), 1);
    Clear();
    EXPECT_TRUE(adapter_->remove("5"));
    EXPECT_EQ(posts_, (Strings{"5,4"}));
    EXPECT_FALSE(store_->hasMission("5"));
}

class ModelTest : public OfflineDownloadEngineTest {
protected:
    void SetUp() override {
        OfflineDownloadEngineTest::SetUp();
        engine_.all = {NamedItem(0, u"全国基础包"), NamedItem(1, u"北京"), NamedItem(3, u"福建")};
    }
};

TEST_F(ModelTest, RequestsAndAnswers) {
    OfflineResModel model(adapter_.get());
    EXPECT_EQ(model.allCities.size(), 3u);
    engine_.refuse = {3};
    EXPECT_TRUE(model.start("3"));    // the adapter's refusal is not passed on
    EXPECT_FALSE(model.update("3"));  // but an update's is
    EXPECT_FALSE(model.start(""));
    EXPECT_FALSE(model.stop(""));
    EXPECT_FALSE(model.remove(""));
    EXPECT_FALSE(model.import("", 5));

    OfflineResModel none(nullptr);
    EXPECT_FALSE(none.start("3"));
    EXPECT_FALSE(none.isAllMissionPause());
    EXPECT_TRUE(none.allCities.empty());
}

TEST_F(ModelTest, ListsFromTheEngineAndTheMissions) {
    OfflineResModel model(adapter_.get());
    model.allCities.clear();
    adapter_->start("1");
    store_->updateData(DownloadManager::request("0", 4));
    model.updateAllCities();  // builds the list first
    ASSERT_EQ(model.allCities.size(), 3u);
    EXPECT_EQ(model.allCities[0].status, 3);
    EXPECT_EQ(model.allCities[1].status, 1);  // "1" waits: it started behind "0"
    EXPECT_EQ(model.allCities[2].status, -1);

    model.updateDownloadCity();
    ASSERT_EQ(model.getDownloadedCount(), 1);
    ASSERT_EQ(model.getDownloadingCount(), 1);
    EXPECT_EQ(model.downloadingCity[0].cityName, "北京");
    EXPECT_EQ(model.downloadingCity[0].baseSize, 1000u);
    EXPECT_EQ(model.getDownloadedCity()[0].cityName, "全国基础包");

    CityResInfo unknown;
    unknown.cityID = "9";
    unknown.cityName = "x";
    unknown.baseSize = 7;
    model.updateCityInfoStatus(&unknown);
    EXPECT_EQ(unknown.cityName, "x");
    EXPECT_EQ(unknown.baseSize, 7u);

    // A rebuild resets every status, but for an item whose download list
    // is still being asked for: its row goes on reading 请求下载中.
    model.allCities[2].status = 8;
    model.refreshUpdateStatusAccordingEngine();
    for (const auto& c : model.allCities) EXPECT_EQ(c.status, c.cityID == "3" ? 8 : 0) << c.cityID;
    model.updateAllCities();
    EXPECT_EQ(model.allCities[2].status, 8);

    // An empty engine table: nothing to list.
    engine_.all.clear();
    model.allCities.clear();
    model.updateAllCities();
    EXPECT_TRUE(model.allCities.empty());
}

TEST_F(ModelTest, SizesTheEngineLearnsLaterReachTheLists) {
    // Built at launch with the shipped sizes; then the data service's file
    // list gives "1" another size, and an update is announced for "0".
    OfflineResModel model(adapter_.get());
    adapter_->start("1");
    store_->updateData(DownloadManager::request("0", 4));
    engine_.all[1].baseSize = 954830;
    engine_.all[0].updateSize = 6152;
    model.updateAllCities();
    EXPECT_EQ(model.allCities[1].baseSize, 954830u);
    EXPECT_EQ(model.allCities[1].tipBaseSize(), "932K");  // 954830 / 1024 = 932.4
    EXPECT_EQ(model.allCities[0].updateSize, 6152u);
    EXPECT_EQ(model.allCities[1].status, 1);  // the states as the missions say
    // The mission lists take the new sizes too.
    engine_.all[1].baseSize = 2000;
    model.updateDownloadCity();
    ASSERT_EQ(model.getDownloadingCount(), 1);
    EXPECT_EQ(model.downloadingCity[0].baseSize, 2000u);
    EXPECT_EQ(model.allCities[1].status, 1);
}

}  // namespace
