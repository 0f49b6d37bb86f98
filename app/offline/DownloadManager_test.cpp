#include "app/offline/DownloadManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineLogicCalls.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using navi_engine_data_manager::_NE_DM_DataItem_t;
using tamor_platform::PlistValue;

namespace {

// A scripted engine: item tables by kind; a kind without an entry fails.
struct FakeEngine {
    std::map<unsigned, std::vector<_NE_DM_DataItem_t>> tables;
};
FakeEngine* g_engine = nullptr;

_NE_DM_DataItem_t Item(int id, int base, int update, int ratio, int updateRatio) {
    _NE_DM_DataItem_t i;
    std::memset(&i, 0, sizeof i);
    i.id = id;
    i.baseSize = base;
    i.updateSize = update;
    i.downloadRatio = ratio;
    i.updateRatio = updateRatio;
    return i;
}

int FakeTable(void* handle, unsigned kind, _NE_DM_DataItem_t items[], unsigned* count) {
    if (!handle || !g_engine || !items) return 1;
    auto it = g_engine->tables.find(kind);
    if (it == g_engine->tables.end()) return 1;
    unsigned n = 0;
    for (const auto& item : it->second) {
        if (n == *count) break;
        items[n] = item;
        items[n].status = static_cast<int32_t>(kind);
        ++n;
    }
    *count = n;
    return 0;
}

int g_handle;
void* FakeHandle() { return &g_handle; }

OfflineLogicCalls FakeCalls() {
    OfflineLogicCalls c = detachedOfflineLogicCalls();
    c.getDataManagerHandle = FakeHandle;
    c.getDataItemTable = FakeTable;
    // The engine's removal deletes the files of its configuration only:
    // here none, and it answers done.
    c.removeData = [](void*, unsigned) { return 0; };
    return c;
}

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls_ = FakeCalls();
        setOfflineLogicCalls(&calls_);
        g_engine = &engine_;
        storage_ = std::make_unique<QNaviOfflineStorage>(dir_.path());
    }
    void TearDown() override {
        setOfflineLogicCalls(nullptr);
        g_engine = nullptr;
    }
    // A store holding the given missions (id, status, ratio), as if read at start.
    std::unique_ptr<DownloadManager> With(const std::vector<DownloadMission>& missions) {
        PlistValue::Array a;
        for (const auto& m : missions) a.push_back(m.encode());
        storage_->getStorage().setValue(a, kDownloadManagerStorageKey);
        auto dm = std::make_unique<DownloadManager>(storage_.get());
        // The start pauses running and waiting missions; put the statuses back.
        for (const auto& m : missions) Force(*dm, m);
        return dm;
    }
    static void Force(DownloadManager& dm, const DownloadMission& want) {
        const int kActionFor[] = {2, 1, 0};
        if (want.status == 1 || want.status == 2)
            dm.updateData(DownloadManager::request(want.missionID, kActionFor[want.status]));
    }
    // The missions in the written file, read back by a fresh store.
    std::vector<DownloadMission> Stored() {
        QNaviOfflineStorage reread(dir_.path());
        std::vector<DownloadMission> out;
        const PlistValue list = reread.getStorage().valueForKey(kDownloadManagerStorageKey);
        for (const auto& v : list.arrayValue()) {
            DownloadMission m;
            if (DownloadMission::decode(v, &m)) out.push_back(m);
        }
        return out;
    }
    bool FileWritten() { return std::filesystem::exists(storage_->path()); }

    tamor_test::TempDir dir_;
    OfflineLogicCalls calls_;
    FakeEngine engine_;
    std::unique_ptr<QNaviOfflineStorage> storage_;
};

DownloadMission M(const std::string& id, int status, int ratio = 0) {
    DownloadMission m(id);
    m.status = status;
    m.ratio = ratio;
    return m;
}

TEST(DownloadMissionTest, TestsByStatusAndRatio) {
    // status, ratio | executable needUpdate pausable running finish notRunning notPause err updPausing updWaiting
    // updating
    struct Row {
        int status, ratio;
        const char* bits;
    } rows[] = {
        {0, 0, "00100100000"},   {1, 0, "10100010000"},   {2, 0, "00110010000"},   {3, 0, "00001000000"},
        {4, 0, "00100101000"},   {5, 0, "00100101000"},   {6, 0, "01000000000"},   {7, 0, "01001000000"},
        {0, 100, "00101100100"}, {1, 100, "10101010010"}, {2, 100, "00111010001"},
    };
    for (const Row& r : rows) {
        DownloadMission m = M("1", r.status, r.ratio);
        std::string got;
        for (bool b :
             {m.isExecutable(), m.isNeedUpdate(), m.isPausable(), m.isRunning(), m.isFinish(), m.isNotRunning(),
              m.isNotPause(), m.isErrStatus(), m.isUpdatePausing(), m.isUpdateWaiting(), m.isUpdating()})
            got += b ? '1' : '0';
        EXPECT_EQ(got, r.bits) << "status " << r.status << " ratio " << r.ratio;
    }
}

TEST_F(DownloadManagerTest, EmptyListAnswers) {
    DownloadManager dm(storage_.get());
    std::remove(storage_->path().c_str());
    EXPECT_TRUE(dm.isMissionAllStart());
    EXPECT_TRUE(dm.isMissionAllPause());
    EXPECT_FALSE(dm.isMissionAllNeedUpdate());
    EXPECT_FALSE(dm.isMissionUpdating());
    EXPECT_FALSE(dm.isMissionNeedUpdate());
    EXPECT_FALSE(dm.isDataReady());
    EXPECT_FALSE(dm.hasOtherMission());
    for (int action = 5; action <= 9; ++action) EXPECT_FALSE(dm.updateData(DownloadManager::request("", action)));
    EXPECT_FALSE(FileWritten());
}

TEST_F(DownloadManagerTest, ActionsChangeAndWrite) {
    // Start: "0" running, "7" paused at 40 %, "12" finished.
    // id, action, progress, size | answer, status of id after (-9 removed), ratio after
    struct Row {
        const char* id;
        int action, progress;
        uint64_t size;
        bool yes;
        const char* checkId;
        int status, ratio;
    } rows[] = {
        {"7", 0, 0, 0, true, "7", 2, 40},    {"7", 1, 0, 0, true, "7", 1, 40},     {"0", 2, 0, 0, true, "0", 0, 0},
        {"9", 0, 0, 0, false, "7", 0, 40},   {"7", 3, 0, 0, true, "7", -9, 0},     {"9", 3, 0, 0, false, "7", 0, 40},
        {"7", 4, 0, 0, true, "7", 3, 100},   {"", 5, 0, 0, true, "7", 1, 40},      {"", 6, 0, 0, false, "7", 0, 40},
        {"", 7, 0, 0, true, "0", 0, 0},      {"", 8, 0, 0, true, "0", 4, 0},       {"", 9, 0, 0, true, "0", 5, 0},
        {"7", 10, 40, 0, false, "7", 0, 40}, {"7", 10, 55, 0, true, "7", 0, 55},   {"7", 10, 100, 0, true, "7", 3, 100},
        {"7", 11, 0, 0, false, "7", 0, 40},  {"7", 11, 0, 5000, true, "7", 0, 40}, {"7", 12, 30, 0, true, "7", 0, 40},
        {"7", 12, 0, 0, false, "7", 0, 40},  {"7", 13, 0, 0, false, "7", 0, 40},   {"7", -1, 0, 0, false, "7", 0, 40},
        {"12", 0, 0, 0, true, "12", 2, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("id ") + r.id + " action " + std::to_string(r.action));
        auto dm = With({M("0", 2), M("7", 0, 40), M("12", 3, 100)});
        std::remove(storage_->path().c_str());
        EXPECT_EQ(dm->updateData(DownloadManager::request(r.id, r.action, r.progress, r.size)), r.yes);
        auto m = dm->getValue(r.checkId);
        if (r.status == -9) {
            EXPECT_FALSE(m);
        } else {
            ASSERT_TRUE(m);
            EXPECT_EQ(m->status, r.status);
            EXPECT_EQ(m->ratio, r.ratio);
        }
        EXPECT_EQ(FileWritten(), r.yes);
        if (r.yes) {
            auto stored = Stored();
            auto mem = dm->allMissions();
            ASSERT_EQ(stored.size(), mem.size());
            for (size_t i = 0; i < mem.size(); ++i) {
                EXPECT_EQ(stored[i].missionID, mem[i].missionID);
                EXPECT_EQ(stored[i].status, mem[i].status);
                EXPECT_EQ(stored[i].ratio, mem[i].ratio);
                EXPECT_EQ(stored[i].size, mem[i].size);
                EXPECT_EQ(stored[i].missionUpdateRatio, mem[i].missionUpdateRatio);
            }
        }
    }
}

TEST_F(DownloadManagerTest, FinishClearsTheUpdate) {
    auto dm = With({M("4", 2, 100)});
    dm->updateData(DownloadManager::request("4", 12, 30));
    ASSERT_TRUE(dm->updateData(DownloadManager::request("4", 4)));
    auto m = dm->getValue("4");
    EXPECT_EQ(m->missionUpdateRatio, 0);
    EXPECT_EQ(m->missionUpdateSize, 0u);
    EXPECT_EQ(m->status, 3);
}

TEST_F(DownloadManagerTest, DataReadyNeedsTheBaseAndOneMore) {
    // missions | data ready
    struct Row {
        std::vector<DownloadMission> missions;
        bool ready;
    } rows[] = {
        {{M("0", 3, 100)}, false},
        {{M("0", 3, 100), M("5", 3, 100)}, true},
        {{M("5", 3, 100), M("6", 7, 100)}, false},
        {{M("0", 7, 100), M("5", 0, 100)}, true},
        {{M("0", 0, 60), M("5", 3, 100), M("6", 3, 100)}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(With(r.missions)->isDataReady(), r.ready);
}

TEST_F(DownloadManagerTest, IdsCompareAsText) {
    auto dm = With({M("7", 0, 10)});
    EXPECT_FALSE(dm->getValue("07"));
    EXPECT_FALSE(dm->hasMission("07"));
    EXPECT_TRUE(dm->hasMission("7"));
    EXPECT_FALSE(dm->updateData(DownloadManager::request("07", 0)));
}

TEST_F(DownloadManagerTest, AddAndImport) {
    auto dm = With({M("0", 2)});
    dm->addMission("5");
    EXPECT_EQ(dm->getValue("5")->status, 1);  // behind the running "0"
    EXPECT_TRUE(dm->setMissionStatusDownloading("0"));
    EXPECT_EQ(dm->getValue("0")->status, 2);
    EXPECT_FALSE(dm->setMissionStatusDownloading("9"));
    dm->importMission("9", -1);  // a size beyond 2 GiB, as the caller's 32 bits carry it
    auto m = dm->getValue("9");
    EXPECT_EQ(m->status, 3);
    EXPECT_EQ(m->ratio, 100);
    EXPECT_EQ(m->size, UINT64_MAX);
    dm->releaseTheLock(true);
    dm->importMission("5", 1000);
    EXPECT_EQ(dm->getValue("5")->status, 3);
    EXPECT_EQ(dm->getAllMissionID(), (std::vector<std::string>{"0", "5", "9"}));
}

TEST_F(DownloadManagerTest, ExecutableMissionsInTwoPasses) {
    auto dm = With({M("a", 0, 10), M("b", 0, 100), M("c", 7, 100), M("d", 2), M("f", 6, 50)});
    EXPECT_EQ(dm->getExecutableMission(5), (std::vector<std::string>{"a", "b", "c", "f"}));
    EXPECT_EQ(dm->getExecutableMission(6), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DownloadManagerTest, ReconcilesWithTheEngineTables) {
    engine_.tables[1] = {Item(3, 3000, 0, 40, 0)};
    engine_.tables[2] = {Item(0, 9000, 0, 100, 0), Item(5, 5000, 0, 100, 0), Item(8, 8000, 80, 100, 0),
                         Item(9, 9900, 99, 100, 0)};
    engine_.tables[3] = {Item(8, 8000, 80, 100, 0)};
    engine_.tables[4] = {Item(9, 9900, 99, 100, 20)};
    // "03" meets item 3 by integer value; "8" is stored, "9" is not.
    auto dm = With({M("03", 0, 10), M("8", 3, 100), M("5", 0, 10)});
    auto all = dm->allMissions();
    ASSERT_EQ(dm->getAllMissionID(), (std::vector<std::string>{"03", "8", "5", "0"}));
    EXPECT_EQ(all[0].ratio, 40);
    EXPECT_EQ(all[0].size, 3000u);
    EXPECT_EQ(all[0].status, 0);
    EXPECT_EQ(all[1].status, 3);  // kept as stored
    EXPECT_EQ(all[1].size, 0u);
    EXPECT_EQ(all[2].status, 3);
    EXPECT_EQ(all[2].ratio, 100);
    EXPECT_EQ(all[2].size, 5000u);
    EXPECT_EQ(all[3].status, 3);
    EXPECT_EQ(all[3].size, 9000u);
    EXPECT_FALSE(dm->hasMission("9"));
}

TEST_F(DownloadManagerTest, FailedTablesLeaveTheStoredMissions) {
    auto dm = With({M("5", 3, 100)});
    EXPECT_EQ(dm->getAllMissionID(), (std::vector<std::string>{"5"}));
}

TEST_F(DownloadManagerTest, RefreshMarksUpdates) {
    auto dm = With({M("5", 3, 100), M("6", 3, 100), M("7", 2, 100)});
    engine_.tables[3] = {Item(5, 500, 700, 100, 0), Item(7, 700, 900, 100, 0), Item(11, 1, 2, 100, 0)};
    engine_.tables[4] = {Item(6, 600, 800, 100, 10)};
    std::remove(storage_->path().c_str());
    dm->refreshUpdateStatusAccordingEngine();
    auto m5 = dm->getValue("5"), m6 = dm->getValue("6"), m7 = dm->getValue("7");
    EXPECT_EQ(m5->status, 7);
    EXPECT_EQ(m5->missionUpdateSize, 700u);
    EXPECT_EQ(m6->status, 0);
    EXPECT_EQ(m6->missionUpdateSize, 800u);
    EXPECT_TRUE(m6->isUpdatePausing());
    EXPECT_EQ(m7->status, 2);  // an update already running is left alone
    EXPECT_FALSE(dm->hasMission("11"));
    EXPECT_FALSE(FileWritten());
    // Both come in the second pass, in list order; kind 6 leaves out the
    // finished item with an update.
    EXPECT_EQ(dm->getExecutableMission(5), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(dm->getExecutableMission(6), (std::vector<std::string>{"6"}));
    EXPECT_TRUE(dm->isMissionNeedUpdate());
    EXPECT_TRUE(dm->isMissionAllNeedUpdate());
    EXPECT_FALSE(dm->isMissionAllStart());
}

TEST_F(DownloadManagerTest, NothingRunsAfterALaunch) {
    DownloadMission running = M("1", 2, 30), waiting = M("2", 1, 20), done = M("3", 3, 100), hasUpd = M("4", 7, 100);
    PlistValue::Array a{running.encode(), waiting.encode(), done.encode(), hasUpd.encode()};
    storage_->getStorage().setValue(a, kDownloadManagerStorageKey);
    DownloadManager dm(storage_.get());
    std::vector<int> statuses;
    for (const auto& m : dm.allMissions()) statuses.push_back(m.status);
    EXPECT_EQ(statuses, (std::vector<int>{0, 0, 3, 7}));
}

TEST_F(DownloadManagerTest, ReadsBackAfterARestartSkippingDamagedEntries) {
    {
        auto dm = With({M("0", 3, 100)});
        dm->addMission("5");
        dm->updateData(DownloadManager::request("5", 11, 0, 5000000000ull));
        dm->updateData(DownloadManager::request("5", 12, 25));
    }
    // Damage the stored list: a text, a foreign class, a record short of a key.
    PlistValue::Array a =
        QNaviOfflineStorage(dir_.path()).getStorage().valueForKey(kDownloadManagerStorageKey).arrayValue();
    ASSERT_EQ(a.size(), 2u);
    PlistValue::Dictionary foreign = a[0].dictionaryValue(), shortOne = a[1].dictionaryValue();
    foreign["$class"] = "SomethingElse";
    shortOne.erase("Size");
    a.insert(a.begin() + 1, PlistValue("garbage"));
    a.push_back(foreign);
    a.push_back(shortOne);
    QNaviOfflineStorage damaged(dir_.path());
    damaged.getStorage().setValue(a, kDownloadManagerStorageKey);
    ASSERT_TRUE(damaged.saveStorage());

    QNaviOfflineStorage reread(dir_.path());
    DownloadManager dm(&reread);
    auto all = dm.allMissions();
    ASSERT_EQ(dm.getAllMissionID(), (std::vector<std::string>{"0", "5"}));
    EXPECT_EQ(all[0].status, 3);
    EXPECT_EQ(all[1].status, 0);  // was running: paused at start
    EXPECT_EQ(all[1].size, 5000000000ull);
    EXPECT_EQ(all[1].missionUpdateRatio, 25);
}

TEST_F(DownloadManagerTest, NotAListIsIgnored) {
    storage_->getStorage().setValue(PlistValue("not a list"), kDownloadManagerStorageKey);
    DownloadManager dm(storage_.get());
    EXPECT_TRUE(dm.getAllMissionID().empty());
}

TEST(DownloadManagerConversionTest, StatusConversions) {
    // mission status | conversion A | conversion B
    const int rows[][3] = {{0, 2, 2}, {1, 1, 1}, {2, 0, 0}, {3, 3, 3},   {4, 7, 2},
                           {5, 6, 2}, {6, 4, 2}, {7, 5, 5}, {8, -1, -1}, {-1, -1, -1}};
    for (const auto& r : rows) {
        EXPECT_EQ(DownloadManager::convertStatus(r[0]), r[1]) << r[0];
        EXPECT_EQ(DownloadManager::convertStatusForAll(r[0], 3), r[2]) << r[0];
    }
}

TEST_F(DownloadManagerTest, ContextFillers) {
    auto dm = With({M("0", 3, 100), M("5", 0, 45), M("6", 7, 100)});
    dm->updateData(DownloadManager::request("6", 12, 30));
    std::vector<CityResInfo> finished, loading;
    EXPECT_FALSE(dm->getDownloadDataContext(nullptr, &loading));
    ASSERT_TRUE(dm->getDownloadDataContext(&finished, &loading));
    ASSERT_EQ(finished.size(), 2u);
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_EQ(finished[1].cityID, "6");
    EXPECT_EQ(finished[1].status, 5);
    EXPECT_EQ(finished[1].updateRatio, 30);
    EXPECT_EQ(loading[0].status, 2);
    EXPECT_EQ(loading[0].downloadRatio, 45);

    // All items: statuses only; an item without a mission keeps 8 or gets -1.
    std::vector<CityResInfo> items(4);
    items[0].cityID = "5";
    items[0].downloadRatio = 7;
    items[1].cityID = "6";
    items[2].cityID = "9";
    items[2].status = 8;
    items[3].cityID = "10";
    items[3].status = 3;
    EXPECT_FALSE(dm->getAllDataContext(nullptr));
    ASSERT_TRUE(dm->getAllDataContext(&items));
    EXPECT_EQ(items[0].status, 2);
    EXPECT_EQ(items[0].downloadRatio, 7);
    EXPECT_EQ(items[1].status, 5);
    EXPECT_EQ(items[2].status, 8);
    EXPECT_EQ(items[3].status, -1);

    CityResInfo one;
    EXPECT_FALSE(dm->getCityInfoContext(&one));
    one.cityID = "9";
    EXPECT_FALSE(dm->getCityInfoContext(&one));
    one.cityID = "5";
    ASSERT_TRUE(dm->getCityInfoContext(&one));
    EXPECT_EQ(one.status, 2);
    EXPECT_EQ(one.downloadRatio, 45);
}

TEST(CityResInfoTest, Texts) {
    // status, download ratio, update ratio, update size | text ("" none)
    struct Row {
        int status, ratio, updateRatio;
        uint64_t updateSize;
        const char* text;
    } rows[] = {
        {0, 45, 0, 0, "正在下载 45%"},
        {0, 100, 30, 0, "正在更新 30%"},
        {1, 20, 0, 0, "等待下载 20%"},
        {1, 100, 5, 0, "等待更新 5%"},
        {2, 60, 0, 0, "已暂停 60%"},
        {2, 100, 70, 0, "暂停更新 70%"},
        {6, 10, 0, 0, "已暂停 10%"},
        {7, 100, 1, 0, "暂停更新 1%"},
        {3, 100, 0, 0, "已下载"},
        {4, 66, 0, 0, "有更新包 66%"},
        {5, 100, 0, 5242880, "有更新包 5M"},
        {8, 0, 0, 0, ""},
        {-1, 0, 0, 0, ""},
        {9, 0, 0, 0, ""},
    };
    for (const Row& r : rows) {
        CityResInfo c;
        c.status = r.status;
        c.downloadRatio = r.ratio;
        c.updateRatio = r.updateRatio;
        c.updateSize = r.updateSize;
        auto t = c.tipMainPage();
        EXPECT_EQ(t.value_or(""), r.text) << r.status;
        EXPECT_EQ(t.has_value(), *r.text != 0) << r.status;
    }
}

TEST(CityResInfoTest, SizeTexts) {
    // bytes | text
    const std::pair<uint64_t, const char*> rows[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1K"},
        {1048575, "1023K"},
        {5242880, "5M"},
        {5347737, "5.1M"},
        {1048576 + 104856, "1M"},
        {1048576 * 2 - 1, "1.9M"},
        {1073741823, "1023.9M"},
        {1073741824, "1G"},
        {3221225472ull, "3G"},
        {1ull << 40, "1024G"},
    };
    for (const auto& r : rows) EXPECT_EQ(CityResInfo::convertSizeTip(r.first), r.second) << r.first;
    CityResInfo c;
    c.baseSize = 5347737;
    EXPECT_EQ(c.tipBaseSize(), "5.1M");
}

}  // namespace

namespace {

TEST_F(DownloadManagerTest, RepeatedPauseChangesNothing) {
    auto dm = With({M("7", 0, 40), M("8", 3, 100)});
    std::remove(storage_->path().c_str());
    EXPECT_FALSE(dm->updateData(DownloadManager::request("", 7)));
    EXPECT_FALSE(FileWritten());
    ASSERT_TRUE(dm->updateData(DownloadManager::request("", 5)));
    ASSERT_TRUE(dm->updateData(DownloadManager::request("", 8)));
    std::remove(storage_->path().c_str());
    EXPECT_FALSE(dm->updateData(DownloadManager::request("", 8)));
    EXPECT_FALSE(FileWritten());
}

}  // namespace

namespace {

// A Documents folder and an application package of their own, named by the
// environment, each holding the data configuration as the package ships
// it: the ground on which generated provinces count as downloaded.
struct ShippedFolders {
    tamor_test::TempDir docs, package;
    tamor_test::ScopedEnv docsEnv{"TAMOR_DOCUMENTS", docs.path().c_str()};
    tamor_test::ScopedEnv packageEnv{"TAMOR_APP_PACKAGE", package.path().c_str()};
    const std::string navi = docs.file("navi");
    ShippedFolders() {
        tamor_test::WriteFileText(package.file("naviDataCfg.dat"), "{\"cfv\":1}");
        tamor_test::WriteFileText(docs.file("naviDataCfg.dat"), "{\"cfv\":1}");
    }
};

}  // namespace

// The data generator's record of what it wrote counts a province as
// downloaded while its files are there at their sizes, the data
// configuration is the shipped one and the engine holds the province in no
// state; an engine state (partly downloaded, complete with an update)
// stays.
TEST_F(DownloadManagerTest, GeneratedProvincesCountAsFinishedWhereTheEngineHoldsNoState) {
    ShippedFolders shipped;
    const tamor_test::TempDir& docs = shipped.docs;
    const std::string& navi = shipped.navi;
    for (const char* d : {"0", "1", "2", "3", "4", "5"}) std::filesystem::create_directories(navi + "/" + d);
    tamor_test::WriteFileText(navi + "/0/0.rp", "0123");
    tamor_test::WriteFileText(navi + "/1/1.rp", "01234");
    tamor_test::WriteFileText(navi + "/1/1.gd", "01");
    tamor_test::WriteFileText(navi + "/2/2.rp", "012");  // listed with another size
    tamor_test::WriteFileText(navi + "/4/4.rp", "0123");
    tamor_test::WriteFileText(navi + "/5/5.rp", "0123");
    // Province 3's file is gone; 4 is partly downloaded and 5 has an
    // update in the engine; lines that are no file record are passed over.
    tamor_test::WriteFileText(navi + "/datagen.stamp",
                              "tamor-navi route data generator 3\nregion tiny seed 1\n0/0.rp 4\n1/1.rp 5\n1/1.gd 2\n"
                              "2/2.rp 9\n3/3.rp 4\n4/4.rp 4\n5/5.rp 4\n../0.rp 4\n/etc/passwd 1\n6/x/y 0\n");
    // The engine's tables: 1 partly downloaded, 2 complete, 3 and 4 with
    // an update, 5 all.
    engine_.tables = {{1, {Item(4, 10, 0, 40, 0)}},
                      {2, {Item(5, 10, 3, 100, 0)}},
                      {3, {Item(5, 10, 3, 100, 0)}},
                      {4, {}},
                      {5,
                       {Item(0, 10, 0, 0, 0), Item(1, 20, 0, 0, 0), Item(2, 30, 0, 0, 0), Item(3, 40, 0, 0, 0),
                        Item(4, 10, 0, 40, 0), Item(5, 10, 3, 100, 0), Item(6, 10, 0, 0, 0)}}};
    DownloadManager dm(storage_.get());
    // Columns: mission, finished (nullopt: no mission).
    const struct {
        const char* id;
        std::optional<bool> finished;
    } cases[] = {{"0", true}, {"1", true}, {"2", std::nullopt}, {"3", std::nullopt}, {"4", false}, {"6", std::nullopt}};
    for (const auto& c : cases) {
        const auto m = dm.getValue(c.id);
        ASSERT_EQ(m.has_value(), c.finished.has_value()) << c.id;
        if (m) EXPECT_EQ(m->isFinish(), *c.finished) << c.id;
    }
    EXPECT_EQ(dm.getValue("1")->size, 20u);
    EXPECT_TRUE(dm.isDataReady());

    // A configuration written otherwise (a fixture's, or the engine's after
    // a download) holds the states that count.
    tamor_test::WriteFileText(docs.file("naviDataCfg.dat"), "{\"cfv\":1,\"cn\":34}");
    QNaviOfflineStorage other(dir_.path() + "/other");
    DownloadManager fixture(&other);
    EXPECT_FALSE(fixture.getValue("0"));
    EXPECT_FALSE(fixture.getValue("1"));
    EXPECT_TRUE(fixture.getValue("4"));
    EXPECT_FALSE(fixture.isDataReady());
}

// A generated province deleted through the offline pages' removal is gone
// from disk (the engine's own removal knows nothing of it), so that the
// next start no longer counts it as downloaded; the other provinces stay.
TEST_F(DownloadManagerTest, ADeletedGeneratedProvinceStaysDeleted) {
    ShippedFolders shipped;
    const std::string& navi = shipped.navi;
    for (const char* d : {"1", "2"}) std::filesystem::create_directories(navi + "/" + d);
    tamor_test::WriteFileText(navi + "/1/1.rp", "0123");
    tamor_test::WriteFileText(navi + "/1/1.poi", "search");  // not in the record, the province's all the same
    tamor_test::WriteFileText(navi + "/2/2.rp", "0123");
    tamor_test::WriteFileText(navi + "/datagen.stamp", "tamor-navi route data generator 3\n1/1.rp 4\n2/2.rp 4\n");
    engine_.tables = {{5, {Item(1, 10, 0, 0, 0), Item(2, 10, 0, 0, 0)}}};
    ASSERT_EQ(generatedProvinces(), (std::set<int>{1, 2}));
    {
        DownloadManager store(storage_.get());
        ASSERT_TRUE(store.isMissionFinish("1"));
        OfflineDownloadEngine adapter(&store);
        EXPECT_TRUE(adapter.remove("1"));
        EXPECT_FALSE(store.hasMission("1"));
    }
    EXPECT_FALSE(std::filesystem::exists(navi + "/1"));
    EXPECT_TRUE(std::filesystem::exists(navi + "/2/2.rp"));
    // One the generator did not write is left to the engine.
    std::string why;
    EXPECT_TRUE(removeGeneratedProvince(7, &why)) << why;
    DownloadManager next(storage_.get());
    EXPECT_FALSE(next.getValue("1"));
    ASSERT_TRUE(next.getValue("2"));
    EXPECT_TRUE(next.getValue("2")->isFinish());
}

// A finished mission whose province the engine finds nothing of at start
// (its files deleted by a removal that was cut short, or whose mission
// could not be stored) is no download: the list says what is on disk. One
// the engine finds partly is paused at its ratio; one it finds whole, and
// a generated one, stay finished.
TEST_F(DownloadManagerTest, AFinishedMissionWhoseFilesAreGoneIsNotDownloadedAtStart) {
    ShippedFolders shipped;
    std::filesystem::create_directories(shipped.navi + "/4");
    tamor_test::WriteFileText(shipped.navi + "/4/4.rp", "0123");
    tamor_test::WriteFileText(shipped.navi + "/datagen.stamp", "tamor-navi route data generator 3\n4/4.rp 4\n");
    // The engine's tables: 0 nothing on disk, 1 partly, 2 complete.
    engine_.tables = {{0, {Item(1, 10, 0, 0, 0), Item(4, 10, 0, 0, 0)}},
                      {1, {Item(2, 10, 0, 40, 0)}},
                      {2, {Item(3, 10, 0, 100, 0)}},
                      {3, {}},
                      {4, {}},
                      {5, {Item(1, 10, 0, 0, 0), Item(2, 10, 0, 40, 0), Item(3, 10, 0, 100, 0), Item(4, 10, 0, 0, 0)}}};
    auto dm = With({M("1", 3, 100), M("2", 3, 100), M("3", 3, 100), M("4", 3, 100), M("5", 0, 20)});
    EXPECT_FALSE(dm->getValue("1"));
    ASSERT_TRUE(dm->getValue("2"));
    EXPECT_EQ(dm->getValue("2")->status, 0);
    EXPECT_EQ(dm->getValue("2")->ratio, 40);
    EXPECT_TRUE(dm->isMissionFinish("3"));
    EXPECT_TRUE(dm->isMissionFinish("4"));
    // An unfinished mission is the engine's to go on with.
    ASSERT_TRUE(dm->getValue("5"));
    EXPECT_EQ(dm->getValue("5")->ratio, 20);
    std::vector<CityResInfo> items(1);
    items[0].cityID = "1";
    ASSERT_TRUE(dm->getAllDataContext(&items));
    EXPECT_NE(items[0].status, DownloadManager::convertStatusForAll(3, -1));
}

namespace {

// A data configuration of provinces 0 to 3 as the engine writes it: no file
// lists, as the application package ships them. files gives a province the
// list an import or a download brings; server its address, as a fixture
// or the service's list gives it.
std::string DataCfg(int withFiles = -1, int withServer = -1) {
    std::string text = "{\"cfv\":1,\"cv\":\"20230601\",\"cn\":4,\"cl\":[";
    for (int id = 0; id < 4; ++id) {
        const std::string n = std::to_string(id);
        const bool files = id == withFiles;
        text += (id ? "," : "") + std::string("{\"id\":") + n + ",\"na\":\"p" + n + "\",\"bc\":" + (files ? "1" : "0") +
                ",\"bs\":4,\"ic\":0,\"is\":0,\"pv\":\"20230601\",\"pn\":0,\"u0\":\"" +
                (id == withServer ? "http://127.0.0.1:9/" : "") + "\",\"ub\":\"p" + n + "/base/\",\"u1\":\"\"," +
                "\"u2\":\"\",\"u3\":\"\",\"u4\":\"\",\"u5\":\"\",\"bl\":[" +
                (files ? "{\"t\":\"1\",\"fn\":\"x.rp\",\"sn\":\"x.rp\",\"dv\":\"1000\","
                         "\"m\":\"0123456789abcdef0123456789abcdef\",\"fs\":4,\"s\":2,\"nu\":0}"
                       : "") +
                "],\"il\":[],\"fc\":0,\"fl\":[]}";
    }
    return text + "]}";
}

}  // namespace

// The engine rewrites the whole data configuration when it takes in one
// province (an import, a download list): the generated provinces whose own
// entry it left as shipped still count, and one of them is deleted by the
// removal; the province it took in, and one whose entry was written
// otherwise, hold the engine's state.
TEST_F(DownloadManagerTest, AProvinceTakenInLeavesTheOtherGeneratedProvincesCounted) {
    ShippedFolders shipped;
    const std::string& navi = shipped.navi;
    tamor_test::WriteFileText(shipped.package.file("naviDataCfg.dat"), DataCfg());
    tamor_test::WriteFileText(shipped.docs.file("naviDataCfg.dat"), DataCfg(1, 2));
    std::string stamp = "tamor-navi route data generator 3\nregion tiny seed 5\n";
    for (const char* d : {"0", "1", "2", "3"}) {
        std::filesystem::create_directories(navi + "/" + d);
        tamor_test::WriteFileText(navi + "/" + d + "/" + d + ".rp", "0123");
        stamp += d + std::string("/") + d + ".rp 4\n";
    }
    tamor_test::WriteFileText(navi + "/datagen.stamp", stamp);
    EXPECT_EQ(generatedProvinces(), (std::set<int>{0, 3}));
    // The engine's tables: 1 taken in and complete, the others with nothing
    // of theirs (the generated files are none of the engine's).
    engine_.tables = {{0, {Item(0, 4, 0, 0, 0), Item(2, 4, 0, 0, 0), Item(3, 4, 0, 0, 0)}},
                      {2, {Item(1, 4, 0, 100, 0)}},
                      {5, {Item(0, 4, 0, 0, 0), Item(1, 4, 0, 100, 0), Item(2, 4, 0, 0, 0), Item(3, 4, 0, 0, 0)}}};
    {
        DownloadManager store(storage_.get());
        // Columns: mission, finished (nullopt: no mission).
        const struct {
            const char* id;
            std::optional<bool> finished;
        } cases[] = {{"0", true}, {"1", true}, {"2", std::nullopt}, {"3", true}};
        for (const auto& c : cases) {
            const auto m = store.getValue(c.id);
            ASSERT_EQ(m.has_value(), c.finished.has_value()) << c.id;
            if (m) EXPECT_EQ(m->isFinish(), *c.finished) << c.id;
        }
        // Removing a counted generated province deletes its files; so does
        // removing one that does not count (its files beside what the engine
        // holds of it are its data all the same).
        OfflineDownloadEngine adapter(&store);
        EXPECT_TRUE(adapter.remove("3"));
        EXPECT_TRUE(std::filesystem::exists(navi + "/2/2.rp"));
        EXPECT_TRUE(adapter.remove("2"));
    }
    EXPECT_FALSE(std::filesystem::exists(navi + "/3"));
    EXPECT_FALSE(std::filesystem::exists(navi + "/2"));
    EXPECT_EQ(generatedProvinces(), (std::set<int>{0}));
}
