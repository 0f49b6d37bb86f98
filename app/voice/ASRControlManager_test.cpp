/*
 * Tests the voice city choice and the one- and two-step commands against scripted services instead
 * of an engine or recogniser. Each test makes a manager over the fixture's Services, store and
 * notification centre, feeds it by method calls or posted results, and compares two logs: the
 * service calls in Services and the deliveries in Page. Both keep exact order, so tests clear them
 * before the part they check. The statistics log is shared by the whole process and is cleared in
 * SetUp.
 */
#include "app/voice/ASRControlManager.h"

#include <gtest/gtest.h>

#include <any>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/voice/QVoiceRegResult.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"

using tamor_platform::LocationFix;
using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

namespace {

using RecordingStat = tamor_test::RecordingStat;

// Installed once as the default statistics sink and never freed, since the statistics code keeps
// using it across tests.
RecordingStat* Stat() {
    static RecordingStat* stat = [] {
        auto* s = new RecordingStat;
        QNaviMobStat::setDefaultStat(s);
        return s;
    }();
    return stat;
}

// A scripted engine and recognition manager: the downloaded cities, the
// city at each position (by whole degrees of longitude), and a log of the
// recogniser calls.
struct Services {
    std::set<std::pair<int, int>> downloaded;  // (province, city)
    std::optional<LocationFix> location;
    std::map<int, int> cityAtLongitude;  // GCJ-02 longitude in whole degrees -> city id
    bool transformFails = false;
    int status = 0;
    // False, so that a test can tell the answer of stop from the true that an idle manager gives.
    bool stopAnswer = false;
    std::vector<std::string> calls;

    // The functions capture this, so the Services object must outlive the manager. In return, a
    // field changed after the manager is made takes effect at the next call.
    ASRControlCalls table() {
        ASRControlCalls c;
        c.checkCityDownload = [this](int p, int city) { return downloaded.count({p, city}) > 0; };
        c.coordTransform = [this](const char* from, const char* to, double x, double y, double* ox, double* oy) {
            // Logged before the failure check, so a failed conversion still leaves its entry.
            calls.push_back(std::string("transform ") + from + " " + to);
            if (transformFails) return -1;
            *ox = x + 0.5;  // a shift the point must show
            *oy = y;
            return 0;
        };
        c.getDistrictByPoint = [this](const _NE_Search_Point_t* p, _NE_Search_DistrictInfo_t* out) {
            calls.push_back("district " + std::to_string(p->iLongitude) + " " + std::to_string(p->iLatitude));
            // Whole-number division turns units back into degrees: 11620000 / 100000 = 116.
            auto it = cityAtLongitude.find(p->iLongitude / 100000);
            // Any answer but 0 means that no district was found.
            if (it == cityAtLongitude.end()) return 1;
            out->nCityID = it->second;
            return 0;
        };
        c.lastLocation = [this] { return location; };
        c.voiceRegStatus = [this] { return status; };
        c.start = [this] {
            calls.push_back("start");
            return true;
        };
        c.stop = [this] {
            calls.push_back("stop");
            return stopAnswer;
        };
        c.setNetID = [this](int net) { calls.push_back("net " + std::to_string(net)); };
        c.setCityByCityId = [this](int city) {
            calls.push_back("city " + std::to_string(city));
            return true;
        };
        c.initialVoiceRec = [this](int city) {
            calls.push_back("init " + std::to_string(city));
            return true;
        };
        return c;
    }
};

// Writes each delivery as one line, "order action target name" with "-" for no name, or "fail
// code", so that a test can compare whole sequences. The orders are kept as well, for what the
// line does not show.
struct Page : ASRControlDelegate {
    std::vector<std::string> got;
    std::vector<std::shared_ptr<ASROrder>> orders;
    void orderSuccess(const std::shared_ptr<ASROrder>& order) override {
        got.push_back("order " + std::to_string(order->action()) + " " + std::to_string(order->target()) + " " +
                      order->targetName().value_or("-"));
        orders.push_back(order);
    }
    void orderFail(int error) override { got.push_back("fail " + std::to_string(error)); }
};

// Longitude comes first here, as in the conversion calls.
LocationFix At(double lon, double lat) {
    LocationFix f;
    f.longitude = lon;
    f.latitude = lat;
    return f;
}

// A result with an error carries no order. Without names the list is left unset, which Page shows
// as "-".
std::shared_ptr<QVoiceRegResult> Result(int error, int action = 0, int target = 0,
                                        const std::vector<std::string>& names = {}) {
    auto r = std::make_shared<QVoiceRegResult>();
    r->error = error;
    if (error == 0) {
        r->orderResult = std::make_shared<ASROrder>();
        r->orderResult->setAction(action);
        r->orderResult->setTarget(target);
        if (!names.empty()) r->orderResult->setTargetNamesList(names);
    }
    return r;
}

// The manager is a local of each test, so it goes before the services, page and centre it points
// to.
class ASRControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Stat()->events.clear();
        // Runs what an earlier test may have left in the main queue, so that it cannot show up in
        // this one.
        MainQueue::RunPending();
    }
    std::unique_ptr<ASRControlManager> make() {
        auto m = std::make_unique<ASRControlManager>(services.table(), &store, &center);
        m->setDelegate(&page);
        return m;
    }
    void post(const std::shared_ptr<QVoiceRegResult>& r) {
        // The name is spelled out instead of taken from the constant, so a change of the
        // constant's text makes the tests fail.
        center.Post("KVoiceRegResultNotification", nullptr, {{"result", PlistValue::Object(r)}});
    }
    // Changes the store in memory only; a test that needs it in the file saves it itself.
    void storeCity(int id) { store.getStorage().setValue(PlistValue::Integer(id), kLastASRCityID); }

    // Declared first because the environment setting and the store below take their paths from it,
    // and so removed last.
    tamor_test::TempDir dir;
    tamor_test::ScopedEnv docs{"TAMOR_DOCUMENTS", dir.path().c_str()};
    QCommonLiteStorage store{dir.file("Library") + "/"};
    NotificationCenter center;
    Services services;
    Page page;
};

TEST_F(ASRControlTest, CityTableAndDistrictIds) {
    auto m = make();
    // The first and last rows are checked besides the size because the order of the table decides
    // the final fallback.
    ASSERT_EQ(m->ASRCityList().size(), 9u);
    EXPECT_EQ(m->ASRCityList()[0], (ASRCityInfo{{"cityID", "257"}, {"cityName", "广州"}, {"provinceID", "19"}}));
    EXPECT_EQ(m->ASRCityList()[8].at("cityName"), "西安");
    // city | district id (province << 16 | city, worked out by hand)
    const std::pair<int, int> rows[] = {
        {340, 19 * 65536 + 340},
        {131, 1 * 65536 + 131},
        {233, 27 * 65536 + 233},
        {75, 23 * 65536 + 75},
        {132, 0},
        {-1, 0},
    };
    // For 340 the sum is 1245184 + 340 = 1245524. Ids 132 and -1 are not in the table and give 0.
    for (auto [city, district] : rows) EXPECT_EQ(m->getDistritIDByCityID(city), district) << city;
    EXPECT_EQ(m->getCityInfoByCityID(999), nullptr);
    EXPECT_EQ(m->getCityInfoByCityID(289)->at("provinceID"), "9");
    // Not in the table: not downloaded, whatever the engine says.
    services.downloaded = {{1, 131}, {5, 999}};
    EXPECT_TRUE(m->checkIfDownloadByCityID(131));
    // The scripted engine does report 999 as downloaded, so this no can only come from the table.
    EXPECT_FALSE(m->checkIfDownloadByCityID(999));
    // The opposite case: 257 is in the table, but the engine has no data for it.
    EXPECT_FALSE(m->checkIfDownloadByCityID(257));
}

// Each case sets up downloads, position and stored city, then checks the city chosen, the one the
// recogniser was loaded with and the district id.
TEST_F(ASRControlTest, ChoosingTheVoiceCity) {
    struct Case {
        const char* what;
        std::set<std::pair<int, int>> downloaded;
        std::optional<LocationFix> location;
        int stored;  // -1: nothing stored
        int expected;
    };
    // the situation | downloaded (province, city) | position | stored | city
    const Case cases[] = {
        {"position over stored", {{1, 131}, {9, 289}}, At(121.2, 31.2), 131, 289},
        {"position outside the table", {{1, 131}, {9, 289}}, At(100.3, 30.0), 131, 131},
        {"position in a city not downloaded", {{1, 131}}, At(121.2, 31.2), -1, 131},
        {"invalid position", {{1, 131}, {9, 289}}, At(200.0, 31.2), 131, 131},
        {"stored not downloaded", {{9, 289}, {1, 131}}, std::nullopt, 340, 131},
        {"nothing stored, 257 there", {{1, 131}, {19, 257}, {27, 233}}, std::nullopt, -1, 257},
        {"nothing stored, table order", {{27, 233}, {9, 289}, {1, 131}}, std::nullopt, -1, 131},
        {"nothing downloaded", {}, At(121.2, 31.2), 131, -1},
    };
    // With the half degree added by the scripted conversion, 121.2 becomes 121.7 and finds 289,
    // while 100.3 becomes 100.8 and finds 52, which is not in the table.
    services.cityAtLongitude = {{121, 289}, {100, 52}};
    for (const Case& c : cases) {
        services.downloaded = c.downloaded;
        services.location = c.location;
        // The store is shared by the cases, so the city of the previous one has to go first.
        store.getStorage().removeValueForKey(kLastASRCityID);
        if (c.stored != -1) storeCity(c.stored);
        services.calls.clear();
        // A new manager for each case, so that no city is chosen for the run and the later
        // candidates are reached.
        auto m = make();
        // Made with a downloaded city, the recogniser is loaded with it.
        const std::string last = services.calls.empty() ? "" : services.calls.back();
        // The last entry is not always a load: with nothing downloaded but a valid position, it is
        // the district search, which counts as nothing loaded.
        const std::string loaded = last.rfind("init ", 0) == 0 ? last : "";
        EXPECT_EQ(loaded, c.expected == -1 ? "" : "init " + std::to_string(c.expected)) << c.what;
        EXPECT_EQ(m->lastASRCityID(), c.expected) << c.what;
        // When no city is available both sides are 0, because -1 is not in the table.
        EXPECT_EQ(m->lastDistritID(), m->getDistritIDByCityID(c.expected)) << c.what;
    }
}

// Follows one position through conversion, scaling and search, then breaks each stage in turn.
TEST_F(ASRControlTest, CityAtAPosition) {
    auto m = make();
    services.cityAtLongitude = {{116, 131}};
    // The point is the converted position × 100000, truncated.
    EXPECT_EQ(m->getCityIDByLocation(At(115.7, 39.9)), 131);
    // The whole log can be compared without clearing it, because making a manager with no position
    // and no downloads calls nothing that is logged.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"transform wgs84ll gcj02ll", "district 11620000 3990000"}));
    EXPECT_EQ(m->getCityIDByLocation(At(10.0, 39.9)), 0);  // no district there
    services.transformFails = true;
    services.calls.clear();
    EXPECT_EQ(m->getCityIDByLocation(At(115.7, 39.9)), 0);
    // The district search is not reached after a failed conversion.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"transform wgs84ll gcj02ll"}));
    services.calls.clear();
    // A latitude above 90 is refused before any service is asked, so the log stays empty.
    EXPECT_EQ(m->getCityIDByLocation(At(115.7, 91.0)), 0);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(ASRControlTest, SettingTheVoiceCity) {
    services.downloaded = {{1, 131}, {9, 289}};
    storeCity(131);
    // Saved before the manager is made, so that the file already holds 131 when its text is read
    // for comparison.
    store.saveStorage();
    auto m = make();
    // Drops the "init 131" entry that making the manager has left.
    services.calls.clear();
    const std::string file = store.path();
    const std::string before = tamor_test::ReadFileText(file);

    m->setLastASRCityID(-1);  // ignored
    EXPECT_EQ(m->sessionASRCityID(), -1);
    EXPECT_TRUE(services.calls.empty());

    // The stored id: nothing saved, but chosen for the run and loaded.
    store.getStorage().setValue(PlistValue("unsaved"), "marker");
    // The marker exists only in memory. Had this call saved the store, the marker would be in the
    // file and the comparison below would fail.
    m->setLastASRCityID(131);
    EXPECT_EQ(m->sessionASRCityID(), 131);
    // Choosing a city goes through setCityByCityId, not through another initialVoiceRec.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"city 131"}));
    EXPECT_EQ(tamor_test::ReadFileText(file), before);

    // Another id: stored and saved.
    m->setLastASRCityID(289);
    EXPECT_EQ(store.getStorage().intValueForKey(kLastASRCityID, -1), 289);
    // A second store over the same directory reads the file, which shows that 289 was written and
    // not just held in memory.
    QCommonLiteStorage reread(dir.file("Library") + "/");
    EXPECT_EQ(reread.getStorage().intValueForKey(kLastASRCityID, -1), 289);
    EXPECT_EQ(m->lastASRCityID(), 289);
    // The city of this run wins over the position.
    services.cityAtLongitude = {{116, 131}};
    services.location = At(116.2, 39.9);
    // 116.2 + 0.5 still falls in degree 116, so the position gives 131. That city is downloaded
    // too and would win if none had been chosen in this run.
    EXPECT_EQ(m->lastASRCityID(), 289);
}

TEST_F(ASRControlTest, StartingAndStopping) {
    auto m = make();
    services.calls.clear();
    services.status = 0;
    // Idle, the manager answers true by itself and the log stays empty; in the other state the
    // scripted false comes through.
    EXPECT_TRUE(m->stopRecord());
    EXPECT_TRUE(services.calls.empty());
    services.status = 1;
    EXPECT_FALSE(m->stopRecord());
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stop"}));

    services.calls.clear();
    services.status = 0;
    m->startRecord();
    // No "stop" comes first, since the status is 0.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"net 0", "start"}));
    services.calls.clear();
    // An empty order is enough: the net depends on whether an order is pending, not on what it
    // holds.
    m->setLastOrder(std::make_shared<ASROrder>());
    // A second non-zero status, to show that every state but 0 is stopped before a new start.
    services.status = 2;
    m->startRecord();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stop", "net 1", "start"}));
}

// Goes through the ways a pending order can end: completed, cancelled, dropped by an error, or
// ended by a second step that brings nothing.
TEST_F(ASRControlTest, TwoStepCommands) {
    auto m = make();
    // Navigate without a target: delivered invalid, kept; the next
    // recording uses net 1; the named place merges and is delivered.
    post(Result(0, 1, 0));
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 1 0 -"}));
    ASSERT_NE(m->lastOrder(), nullptr);
    services.calls.clear();
    m->startRecord();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"net 1", "start"}));
    // The second utterance has an action of its own, 2, but the pending action 1 has to survive
    // the merge. Only the target and the names are taken over, and the first name becomes the
    // target name.
    post(Result(0, 2, 1, {"西单", "西单商场"}));
    EXPECT_EQ(page.got.back(), "order 1 1 西单");
    EXPECT_EQ(page.orders.back()->targetNamesList(), (std::vector<std::string>{"西单", "西单商场"}));
    // One event for the merge; the first step logs nothing.
    EXPECT_EQ(Stat()->events, (std::vector<std::string>{"2190"}));
    EXPECT_EQ(m->lastOrder(), nullptr);
    services.calls.clear();
    m->startRecord();
    // Back to net 0, because the merge has cleared the pending order.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"net 0", "start"}));

    // Cancel as the second step.
    page.got.clear();
    post(Result(0, 2, 0));
    // Here the second action does replace the pending one: the delivery shows 5, not 2, and it
    // counts as valid without a target.
    post(Result(0, 5, 0));
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 2 0 -", "order 5 0 -"}));
    EXPECT_EQ(m->lastOrder(), nullptr);

    // A failing second step is delivered as an error and drops the order.
    page.got.clear();
    // Both codes run through the same steps; the order pending from the first step must be gone
    // before the next round posts its own.
    for (int error : {1, 2}) {
        post(Result(0, 3, 0));
        ASSERT_NE(m->lastOrder(), nullptr);
        post(Result(error));
        EXPECT_EQ(m->lastOrder(), nullptr);
    }
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 3 0 -", "fail 1", "order 3 0 -", "fail 2"}));

    // A second step without a usable target ends the command silently.
    page.got.clear();
    Stat()->events.clear();
    post(Result(0, 1, 0));
    // With neither action nor target the merged order stays invalid, so the page gets no second
    // line. The event is logged all the same.
    post(Result(0, 0, 0));
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 1 0 -"}));
    EXPECT_EQ(Stat()->events, (std::vector<std::string>{"2190"}));
    EXPECT_EQ(m->lastOrder(), nullptr);

    // No command: delivered, not kept. A valid order is not kept either.
    page.got.clear();
    post(Result(0, 0, 0));
    EXPECT_EQ(m->lastOrder(), nullptr);
    // Delivered with its own action 2, as a first step. Had the result before it been kept, this
    // one would have been merged into it.
    post(Result(0, 2, 1, {"故宫"}));
    EXPECT_EQ(m->lastOrder(), nullptr);
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 0 0 -", "order 2 1 故宫"}));
}

// Target 2 is valid only when a home address is stored, so the same first step is pending in one
// half and complete in the other.
TEST_F(ASRControlTest, GoingHomeWithAndWithoutAStoredAddress) {
    auto m = make();
    // Without: invalid, pending; a named place makes it valid, home target kept.
    post(Result(0, 1, 2));
    ASSERT_NE(m->lastOrder(), nullptr);
    // The merge takes the name but leaves target 2, although the second result says 1.
    post(Result(0, 2, 1, {"回龙观"}));
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 1 2 -", "order 1 2 回龙观"}));
    // With: valid at once, nothing pending.
    auto home = std::make_shared<QMSearchPoiInfo>();
    home->strName = "家";
    // Set only now, because the first half depends on there being no home address.
    QPoiHistoryManager::setHomePoiInfo(home);
    page.got.clear();
    post(Result(0, 1, 2));
    EXPECT_EQ(page.got, (std::vector<std::string>{"order 1 2 -"}));
    EXPECT_EQ(page.orders.back()->targetPOI()->strName, "家");
    EXPECT_EQ(m->lastOrder(), nullptr);
}

// The observer runs on the posting thread and must not reach the page from there; it only queues
// the work.
TEST_F(ASRControlTest, ResultsFromAnotherThreadAreHandledOnTheMainQueue) {
    auto m = make();
    std::thread poster([this] { post(Result(1)); });
    // Joined first, so that the handler is surely queued and the empty page shows a delivery put
    // off, not one that has yet to be posted.
    poster.join();
    EXPECT_TRUE(page.got.empty());
    MainQueue::RunPending();
    EXPECT_EQ(page.got, (std::vector<std::string>{"fail 1"}));
    // One that arrives after the manager has gone is dropped.
    std::thread late([this] { post(Result(2)); });
    late.join();
    // The result was posted while the manager was still there, so its handler is already in the
    // queue. Running it after this reset shows that the expired weak pointer stops it and "fail 2"
    // never arrives.
    m.reset();
    MainQueue::RunPending();
    EXPECT_EQ(page.got, (std::vector<std::string>{"fail 1"}));
}

}  // namespace
