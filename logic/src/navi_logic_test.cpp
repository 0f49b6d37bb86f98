// The message table, the message sink, and the favourites, statistics and
// data-manager families of the flat API.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/util/CoordTransform.h"
#include "engine/guidance/util/NaviText.h"
#include "engine/userdata/data_manager/src/navi_engine_data_online_test.h"
#include "engine/userdata/statistics/navi_engine_statistics_config.h"
#include "logic/src/navi_logic_datamanager.h"
#include "logic/src/navi_logic_favorite.h"
#include "logic/src/navi_logic_msg.h"
#include "logic/src/navi_logic_statistics.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using namespace navi;
using tamor_platform::MainQueue;

// One delivered message. Equality lets a test compare a whole sequence, order included, in a
// single check.
struct Posted {
    unsigned id;
    unsigned w;
    int l;
    bool operator==(const Posted& o) const { return id == o.id && w == o.w && l == o.l; }
};
// gtest prints through this when a comparison of messages fails; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << "{" << p.id << ", " << p.w << ", " << p.l << "}";
}

// Attaches itself for ids and keeps what the bus delivers on the main thread.
class BusRecorder : public _tamor_vi::CVMsgObserver {
public:
    // The bus is handed this object's address once per id, so a recorder has to stay where it was
    // built while it is attached.
    explicit BusRecorder(const std::vector<unsigned>& ids) : ids_(ids) {
        for (unsigned id : ids_) _tamor_vi::CVMsg::AttachMsgObserver(id, this);
    }
    // The bus must not keep the address of a dead object, so one call detaches it from the ids it
    // was attached for.
    ~BusRecorder() override { _tamor_vi::CVMsg::DetachAllMsgObserver(this); }
    int Update(unsigned id, unsigned w, int l) override {
        got.push_back({id, w, l});
        return 1;
    }
    // Repeats until a pass runs nothing, because a task that runs may queue another. Tests call it
    // before they look at got.
    void Drain() {
        while (MainQueue::RunPending() > 0) {
        }
    }
    std::vector<Posted> got;

private:
    std::vector<unsigned> ids_;
};

// Covers the 20 consecutive ids from 4118 to 4137, also those without a notification such as 4123,
// so that a message nobody expected shows up in a recorder too.
std::vector<unsigned> AllDataManagerIds() {
    std::vector<unsigned> ids;
    for (unsigned id = 4118; id <= 4137; ++id) ids.push_back(id);
    return ids;
}

// Checks the id-to-name table by samples first, then against the two id lists, and last over a
// whole range, so that the table and the lists cannot drift apart unnoticed.
TEST(MessageTableTest, NotificationOfEveryId) {
    // id | notification ("" : nobody subscribes)
    const struct {
        unsigned id;
        const char* name;
    } cases[] = {
        {39, "q_notification_basemap_engine"},
        {512, ""},
        {514, ""},
        {4000, ""},
        {4097, "Notification_QNavi_UpdateUI"},
        {4111, "Notification_QNavi_UpdateUI"},
        {4112, "Notification_QNavi_UpdateUI"},
        {4113, ""},
        {4114, "Notification_QNavi_UpdateUI"},
        {4117, "Notification_QNavi_UpdateUI"},
        {4118, "Notification_QNavi_Download"},
        {4122, "Notification_QNavi_Download"},
        {4123, ""},
        {4124, "Notification_QNavi_Download"},
        {4126, "Notification_QNavi_Download"},
        {4127, ""},
        {4131, ""},
        {4134, ""},
        {4135, "Notification_QNavi_Download"},
        {4137, "Notification_QNavi_Download"},
        {4138, ""},
        {4197, "Notification_Map_Request"},
        {4198, "Notification_Map_Request"},
        {7001, "Notification_QNavi_UpdateMapview"},
        {65289, ""},
        {16, ""},
    };
    for (const auto& c : cases) {
        // Null stands for "no notification". It is turned into the table's empty entry before the
        // comparison, since building a std::string from null is undefined.
        const char* name = NL_MessageNotificationName(c.id);
        EXPECT_EQ(std::string(name ? name : ""), c.name) << c.id;
    }
    // Every id the application manager attaches for has a notification, in
    // the manager's order; the unsubscribed ones have none.
    ASSERT_EQ(kAppManMessageCount, 35u);
    EXPECT_EQ(kAppManMessageIds[0], 4135u);
    EXPECT_EQ(kAppManMessageIds[8], 4126u);
    // With 35 entries this is index 32, the third from the end.
    EXPECT_EQ(kAppManMessageIds[kAppManMessageCount - 3], 39u);
    for (unsigned id : kAppManMessageIds) EXPECT_NE(NL_MessageNotificationName(id), nullptr) << id;
    for (unsigned id : kUnsubscribedMessageIds) EXPECT_EQ(NL_MessageNotificationName(id), nullptr) << id;
    // Checks both directions: an id in this range has a name exactly when the manager's list holds
    // it. 4113, for example, is in neither, while 4114 must be in both.
    for (unsigned id = 4097; id <= 4137; ++id) {
        bool subscribed = false;
        for (unsigned s : kAppManMessageIds) subscribed = subscribed || s == id;
        EXPECT_EQ(subscribed, NL_MessageNotificationName(id) != nullptr) << id;
    }
}

// The mapping is no fixed offset, which is why it is spelled out: code 3 gives 4121, that is 4118
// + 3, but 5 gives 4124, and 13 and 14 give 4123 and 4122, in reverse order. Codes 4, 21 and -1
// have no message.
TEST(MessageTableTest, DataManagerEventsToMessages) {
    // event code | message (0: nothing is posted)
    const int cases[][2] = {{0, 4118},  {1, 4119},  {2, 4120},  {3, 4121},  {4, 0},     {5, 4124},
                            {6, 4125},  {7, 4126},  {8, 4127},  {12, 4131}, {13, 4123}, {14, 4122},
                            {15, 4132}, {17, 4134}, {18, 4135}, {20, 4137}, {21, 0},    {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(NL_DataManagerEventMessage(c[0]), static_cast<unsigned>(c[1])) << c[0];
}

// Follows one message from the sink through the main queue to an observer. Posting merely queues
// it, so the recorder stays empty until the queue is run.
TEST(MessageSinkTest, PostsForTheMainThread) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    BusRecorder bus({4122});
    _tamor_vi::_MsgParam_t m{4122, 5, 1};
    EXPECT_EQ(NL_PostMessage(nullptr, &m), -1);
    // The sink wants a context that is not null; the address of an unrelated int is enough for it
    // to accept the message.
    int context = 0;
    EXPECT_EQ(NL_PostMessage(&context, nullptr), -1);
    EXPECT_EQ(NL_PostMessage(&context, &m), 0);
    EXPECT_TRUE(bus.got.empty());  // delivered by the main queue only
    bus.Drain();
    EXPECT_EQ(bus.got, (std::vector<Posted>{{4122, 5, 1}}));
}

// ---- favourites ----

_NL_SubSys_InitParam_t RecordFor(const std::string& path) {
    // The record is zeroed whole, so the context and the post callback are null unless a test sets
    // them afterwards.
    _NL_SubSys_InitParam_t p;
    std::memset(&p, 0, sizeof p);
    navi::NUtf8ToWide(path.c_str(), p.szDataPath, NL_DataPathUnits);
    return p;
}

// The store tells its refusals apart, but the flat API folds them: the codes noted at the line
// ends, 2, 3 and 5, all arrive as 1. The value -1 is kept for a null out argument at creation.
TEST(FavoriteApiTest, ForwardsAndFoldsTheStoreCodes) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    tamor_test::TempDir tmp;
    _NL_SubSys_InitParam_t p = RecordFor(tmp.path());
    EXPECT_EQ(NL_Favorite_Create(&p, nullptr), -1);
    void* h = nullptr;
    ASSERT_EQ(NL_Favorite_Create(&p, &h), 0);

    navi_engine_favorite::_NE_Favorite_POIItem_t a;
    std::memset(&a, 0, sizeof a);
    a.id = 1;
    a.type = 2;
    a.position = {10, 20};
    navi::NUtf8ToWide("家", a.name, 32);
    EXPECT_EQ(NL_Favorite_AddItem(h, &a), 0);
    EXPECT_EQ(NL_Favorite_AddItem(h, &a), 1);  // existing id: the store's 2
    // The id exists, so it is the changed type that makes the update fail.
    a.type = 7;
    EXPECT_EQ(NL_Favorite_UpdateItem(h, &a), 1);  // 3
    EXPECT_EQ(NL_Favorite_DeleteItem(h, 9), 1);   // 5
    int count = 0;
    // The item was added with type 2 and the refused update left it in place, yet it is counted
    // under the argument 3.
    EXPECT_EQ(NL_Favorite_GetItemCount(h, 3, &count), 0);
    EXPECT_EQ(count, 1);
    a.id = 2;
    a.type = 2;
    a.position = {11, 21};
    ASSERT_EQ(NL_Favorite_AddItem(h, &a), 0);
    navi_engine_favorite::_NE_Favorite_POIItem_t items[2];
    // n carries the room in items on the way in and the number of items on the way out. Two items
    // do not fit into 1, so that call fails; with 2 they do.
    unsigned n = 1;
    EXPECT_EQ(NL_Favorite_GetAllItem(h, 2, items, &n), 1);
    EXPECT_EQ(n, 1u);  // too small: unchanged
    n = 2;
    EXPECT_EQ(NL_Favorite_GetAllItem(h, 2, items, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(NL_Favorite_Release(h), 0);

    // Null handles.
    EXPECT_EQ(NL_Favorite_AddItem(nullptr, &a), 1);
    EXPECT_EQ(NL_Favorite_DeleteItem(nullptr, 1), 1);
    EXPECT_EQ(NL_Favorite_UpdateItem(nullptr, &a), 1);
    EXPECT_EQ(NL_Favorite_GetItemCount(nullptr, 3, &count), 1);
    EXPECT_EQ(NL_Favorite_GetAllItem(nullptr, 3, items, &n), 1);
    EXPECT_EQ(NL_Favorite_Release(nullptr), 1);

    // A store whose database cannot be opened still exists: every call 1.
    tamor_test::WriteFileText(tmp.file("blocked"), "x");
    // "blocked" is a plain file, so no folder can exist below it and the store has nowhere to put
    // its database.
    p = RecordFor(tmp.file("blocked") + "/sub");
    ASSERT_EQ(NL_Favorite_Create(&p, &h), 0);
    EXPECT_EQ(NL_Favorite_AddItem(h, &a), 1);
    EXPECT_EQ(NL_Favorite_DeleteItem(h, 1), 1);
    EXPECT_EQ(NL_Favorite_UpdateItem(h, &a), 1);
    EXPECT_EQ(NL_Favorite_GetItemCount(h, 3, &count), 1);
    EXPECT_EQ(NL_Favorite_GetAllItem(h, 3, items, &n), 1);
    EXPECT_EQ(NL_Favorite_Release(h), 0);
}

// ---- statistics and coordinates ----

TEST(StatisticsApiTest, CreateAndRelease) {
    ASSERT_EQ(_tamor_vi::VOSInit(), 1);
    tamor_test::TempDir tmp;
    tamor_test::ScopedEnv docs("TAMOR_DOCUMENTS", tmp.path().c_str());
    tamor_test::WriteFileText(
        tmp.file("usage_log.json"),
        "{\"alphabet\":\"nPd0TBUbpKxow3l6vW1-EsZXHgILAqyCztQGJr+aSh9iF_5j8DM2N7ukVcOYf~em4R\",\"key\":"
        "\"Tq7LmZp2Xv9Rk4\",\"product\":\"p\",\"upload\":\"\",\"fallback\":{\"sv\":\"1.0.0\",\"sw\":480,\"im\":"
        "\"000000000000000\",\"sh\":854,\"mb\":\"unknown\",\"ov\":\"1.0.0\"}}");
    // The configuration path is set through a static function and read when a module is created,
    // so it has to be in place before the create call below.
    navi_engine_statistics::CNaviEngineStatisticsConfig::SetConfigPath(tmp.file("usage_log.json"));
    _NL_SubSys_InitParam_t p = RecordFor(tmp.path());
    EXPECT_EQ(NL_Statistics_Create(&p, nullptr), -1);
    void* h = nullptr;
    ASSERT_EQ(NL_Statistics_Create(&p, &h), 0);
    // The handle is the control's own address passed as void*, which makes this cast back valid.
    CNLStatisticsControl* c = static_cast<CNLStatisticsControl*>(h);
    ASSERT_NE(c->Module(), nullptr);
    // Init returns before it touches anything when a module exists, so the first module stays in
    // use, as the next line shows by logging to it.
    EXPECT_EQ(c->Init(&p), 1);  // one module only
    EXPECT_EQ(c->Module()->AddLog("{}"), 1);
    EXPECT_EQ(NL_Statistics_Release(h), 0);
    EXPECT_EQ(NL_Statistics_Release(nullptr), 1);

    // Without its configuration the module is not made.
    navi_engine_statistics::CNaviEngineStatisticsConfig::SetConfigPath(tmp.file("none.json"));
    // h still holds the released address, and a failed create does not write to it. Clearing it
    // first gives the null check below its meaning.
    h = nullptr;
    EXPECT_EQ(NL_Statistics_Create(&p, &h), 1);
    EXPECT_EQ(h, nullptr);
    // The setting outlives the test, so the name of a file in this test's temporary folder is not
    // left behind.
    navi_engine_statistics::CNaviEngineStatisticsConfig::SetConfigPath("");
}

// Goes from map units to degrees and back, then compares the utilities with the converter's own
// unrounded result. This keeps the expectations independent of the small error of the round trip.
TEST(CoordinateUtilTest, CutTowardZeroAndTimesHundred) {
    // Points whose Mercator coordinates end in .9, on both sides of zero,
    // made from the converter itself.
    // x, y in map units | how far the round trip may land from them
    const double targets[][3] = {{12958160.5, 4825923.5, 0.4}, {-2.9, 2.9, 0.05}, {2.9, -2.9, 0.05}};
    for (const auto& t : targets) {
        double ll[2];
        ASSERT_EQ(navi::NE_CoordTransform("wz09mc", "gcj02ll", t[0], t[1], &ll[0], &ll[1]), 0);
        double back[2];
        // The unrounded way back is the reference: LLToMC must equal it cut toward zero, and
        // LLToMC100 must equal it times 100.
        ASSERT_EQ(navi::NE_CoordTransform("gcj02ll", "wz09mc", ll[0], ll[1], &back[0], &back[1]), 0);
        int mc[2];
        ASSERT_EQ(NL_Util_LLToMC(ll, mc), 0);
        EXPECT_EQ(mc[0], static_cast<int>(std::trunc(back[0]))) << t[0];
        EXPECT_EQ(mc[1], static_cast<int>(std::trunc(back[1]))) << t[1];
        // The round trip lands near enough to the target that the cut is
        // the target's: 2.9 gives 2, -2.9 gives -2.
        ASSERT_NEAR(back[0], t[0], t[2]);
        ASSERT_NEAR(back[1], t[1], t[2]);
        // The tolerances above keep the round trip off the next whole number: 2.9 stays within
        // 2.85 to 2.95, and 12958160.5 within 12958160.1 to 12958160.9. Floor above zero and ceil
        // below it are the same cut toward zero, so -2.9 gives -2.
        EXPECT_EQ(mc[0], static_cast<int>(t[0] > 0 ? std::floor(t[0]) : std::ceil(t[0])));
        EXPECT_EQ(mc[1], static_cast<int>(t[1] > 0 ? std::floor(t[1]) : std::ceil(t[1])));
        // A copy, because LLToMC100 overwrites its argument.
        double hundred[2] = {ll[0], ll[1]};
        ASSERT_EQ(NL_Util_LLToMC100(hundred), 0);
        EXPECT_DOUBLE_EQ(hundred[0], back[0] * 100);
        EXPECT_DOUBLE_EQ(hundred[1], back[1] * 100);
    }
    const int mc[2] = {12958160, 4825923};
    double ll[2];
    ASSERT_EQ(NL_Util_MCToLL(mc, ll), 0);
    // The order is longitude, then latitude: 116.40 could not be a latitude.
    EXPECT_NEAR(ll[0], 116.40, 0.1);
    EXPECT_NEAR(ll[1], 39.9, 0.2);
}

// ---- data manager ----

class DataManagerApiTest : public navi_engine_data_manager::test::DataServiceTest {
protected:
    // The base class goes first, since the package service and the folder used below come from it.
    // The fixture files and the server address must be in place before a test creates a handle.
    void SetUp() override {
        DataServiceTest::SetUp();
        ASSERT_EQ(_tamor_vi::VOSInit(), 1);
        ASSERT_EQ(_tamor_vi::CVHttpClient::StartSocketManager(), 1);
        std::string error;
        ASSERT_TRUE(tamor_datagen::WriteDocumentsFixture(navi_engine_data_manager::test::PackagesDir(), dir.path(),
                                                         tamor_datagen::FixtureState::Fresh, service.FileServerUrl(),
                                                         nullptr, &error))
            << error;
        ASSERT_EQ(CNLDataManagerControl::SetFileServerUrl(service.FileServerUrl()), 1);
        record = RecordFor(dir.path());
        // The sink refuses a null context, so the record's own address serves as one. It stays
        // valid for the whole test because the record is a member of the fixture.
        record.pContext = &record;
        record.pfPostMessage = &NL_PostMessage;
    }
    void TearDown() override {
        // The address was set through a static function and would outlast this test's service, so
        // it is reset before the base class tears down.
        CNLDataManagerControl::SetFileServerUrl("");
        DataServiceTest::TearDown();
    }
    _NL_SubSys_InitParam_t record;
};

// Calls the functions without a handle, then tries to create one from a folder that holds no
// configuration.
TEST_F(DataManagerApiTest, NullHandlesAndOutArguments) {
    EXPECT_EQ(NL_DataManager_Create(&record, nullptr), -1);
    int ids[4];
    unsigned n = 4;
    // handle-only results: 1 for the plain ones, 0 where the engine's own result passes through
    EXPECT_EQ(NL_DataManager_DownLoadData(nullptr, 1), 1);
    EXPECT_EQ(NL_DataManager_DownLoadDataRequest(nullptr, 1), 1);
    EXPECT_EQ(NL_DataManager_PauseDataDownLoad(nullptr, -1), 1);
    EXPECT_EQ(NL_DataManager_RemoveData(nullptr, 1), 1);
    EXPECT_EQ(NL_DataManager_UpdateData(nullptr, 1), 1);
    EXPECT_EQ(NL_DataManager_GetDataItemTable(nullptr, 5, nullptr, &n), 1);
    // From here to the city check the meaning of the result turns round: 0 is the refusal. In the
    // download test the rename and folder status calls return 1 when they succeed.
    EXPECT_EQ(NL_DataManager_CheckVer(nullptr, ids, &n), 0);
    EXPECT_EQ(NL_DataManager_CheckNewVer(nullptr, nullptr, nullptr, nullptr, ids, &n), 0);
    EXPECT_EQ(NL_DataManager_RenameProvinceData(nullptr, 1), 0);
    EXPECT_EQ(NL_DataManager_CheckProvinceFolderStatus(nullptr, 1), 0);
    EXPECT_EQ(NL_DataManager_CheckCityDownload(nullptr, 1, 1), 0);
    EXPECT_EQ(NL_DataManager_Release(nullptr), 1);

    // A folder without its configuration: no engine, no handle.
    tamor_test::TempDir empty;
    _NL_SubSys_InitParam_t bare = RecordFor(empty.path());
    // Starts as null, so the last check shows that the failed create wrote nothing here.
    void* h = nullptr;
    EXPECT_EQ(NL_DataManager_Create(&bare, &h), 1);
    EXPECT_EQ(h, nullptr);
}

// Calls the engine's callback directly, without a download. The code in the middle selects the
// message, and the outer two values travel along unchanged: (5, 14, 1) arrives as id 4122 with w 5
// and l 1.
TEST_F(DataManagerApiTest, EventsBecomeMessages) {
    void* h = nullptr;
    ASSERT_EQ(NL_DataManager_Create(&record, &h), 0);
    BusRecorder bus(AllDataManagerIds());
    // event (first, code, second) | message posted
    CNLDataManagerControl::EngineCallback(h, 5, 14, 1);
    CNLDataManagerControl::EngineCallback(h, 6, 13, 0);
    CNLDataManagerControl::EngineCallback(h, 7, 4, 0);   // no message
    CNLDataManagerControl::EngineCallback(h, 7, 21, 0);  // no message
    CNLDataManagerControl::EngineCallback(h, 8, 20, 3);
    bus.Drain();
    // Five events leave three messages, in the order of the calls; codes 4 and 21 leave no trace.
    EXPECT_EQ(bus.got, (std::vector<Posted>{{4122, 5, 1}, {4123, 6, 0}, {4137, 8, 3}}));
    EXPECT_EQ(NL_DataManager_Release(h), 0);
}

// Runs a whole download in the order a client would: read the item table, request the list, start
// the province, wait for its end, then rename it and check its folder.
TEST_F(DataManagerApiTest, DownloadThroughTheFlatApi) {
    void* h = nullptr;
    ASSERT_EQ(NL_DataManager_Create(&record, &h), 0);
    BusRecorder bus(AllDataManagerIds());
    const int province = service.packages().provinces.front().id;
    navi_engine_data_manager::_NE_DM_DataItem_t items[40];
    unsigned n = 40;
    ASSERT_EQ(NL_DataManager_GetDataItemTable(h, 5, items, &n), 0);
    EXPECT_GT(n, 0u);
    ASSERT_EQ(NL_DataManager_DownLoadDataRequest(h, static_cast<unsigned>(province)), 0);
    bus.Drain();
    ASSERT_FALSE(bus.got.empty());
    EXPECT_EQ(bus.got.back().id, 4135u);  // the download list arrived
    // Emptied so that front() further down is the first message of the download and not one left
    // from the list request.
    bus.got.clear();
    ASSERT_EQ(NL_DataManager_DownLoadData(h, static_cast<unsigned>(province)), 0);
    // 4120 is the outcome wanted, but 4119 and 4122 end the wait too. A run that goes wrong then
    // fails at the checks below instead of using up the time limit.
    auto finished = [&] {
        for (const Posted& p : bus.got)
            if (p.id == 4120 || p.id == 4119 || p.id == 4122) return true;
        return false;
    };
    ASSERT_TRUE(MainQueue::RunUntil(finished, 60000));
    // Also delivers what was queued behind the message that ended the wait, so that back() is the
    // last one.
    bus.Drain();
    ASSERT_FALSE(bus.got.empty());
    EXPECT_EQ(bus.got.front().id, 4121u);
    EXPECT_EQ(bus.got.back().id, 4120u);
    // Each message of the download carries the province id in w.
    for (const Posted& p : bus.got) EXPECT_EQ(p.w, static_cast<unsigned>(province));
    EXPECT_EQ(NL_DataManager_RenameProvinceData(h, province), 1);
    EXPECT_EQ(NL_DataManager_CheckProvinceFolderStatus(h, province), 1);
    EXPECT_EQ(NL_DataManager_Release(h), 0);
}

}  // namespace
