/*
 * Runs search operations against a scripted engine and checks result codes, converted records and
 * who is told the outcome. The fixture fills the engine with a small map of two provinces.
 * AnyOfKind builds a request for it, Run executes that on the test's own thread, and assertions
 * then read the out-param, the engine's call log and the counts in a Recorder. Asynchronous and
 * queued cases hold the engine inside a call to fix the order of events, and pump the main queue
 * themselves, since reports arrive there.
 */
#include "app/search/QNaviSearchOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/common/QLiteStorage.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "app/search/QNaviSearchProxy.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"

namespace {

using tamor_platform::MainQueue;

constexpr int kWaitMs = 60000;  // only stops a hang
// A packed district id with the province in the upper 16 bits and the city in the lower ones: 1 <<
// 16 | 131 is 65536 + 131 = 65667. With the lower half zero the id means the whole province.
constexpr int kBeijing = 1 << 16 | 131;
constexpr int kHebei = 3;

// Counts outcomes instead of acting on them. searchDropped is not overridden, so a dropped report
// leaves calls() unchanged.
struct Recorder : QNaviSearchOperationDelegate {
    int finished = 0, failed = 0;
    std::string prefix;  // the reporting operation's "prefix" context
    void searchFinished(QNaviSearchOperation* op) override {
        ++finished;
        // operator[] adds an empty entry when the key is missing, so an operation without this
        // context resets prefix to an empty string.
        prefix = op->userInfo()["prefix"];
    }
    void searchFailed(QNaviSearchOperation* op) override {
        ++failed;
        prefix = op->userInfo()["prefix"];
    }
    int calls() const { return finished + failed; }
};

template <typename In>
std::shared_ptr<In> Param() {
    return std::make_shared<In>();
}

std::shared_ptr<QMSearchPoint> Pt(int lon, int lat) { return std::make_shared<QMSearchPoint>(lon, lat); }

std::shared_ptr<QMSearchCircleRegion> Circle(int lon, int lat, int radius) {
    auto c = std::make_shared<QMSearchCircleRegion>();
    c->centerPoint = Pt(lon, lat);
    c->radius = radius;
    return c;
}

class SearchOperationTest : public ::testing::Test {
protected:
    // Reachability and the helper's model are shared by the whole process, so both are set again
    // for each test; one test below turns the network off and does not turn it back on.
    void SetUp() override {
        tamor_test::SetNetworkReachable(true);
        QNaviSearchHelper::getInstance()->setModel(&model);
        missions.importMission("0", 100);
        missions.importMission("1", 100);  // 北京 is downloaded, 河北 is not
        // Districts as the logic layer hands them out: a city's id field
        // holds its province.
        logic.AddDistrict(2, 1, 1, 0, "北京市", {11500000, 3900000}, {11800000, 4100000}, 1);
        // This rectangle lies inside the province's above, so a point such as 11640000, 3990000
        // falls in both. The tests expect the city as the answer.
        logic.AddDistrict(3, 1, 1, 131, "北京", {11600000, 3950000}, {11700000, 4050000});
        logic.AddDistrict(3, kHebei, kHebei, 150, "石家庄", {11400000, 3700000}, {11500000, 3900000});
        // Ids follow the order of insertion, and the tests rely on that when they use 2 as a place
        // handle. Types are 10 for places 1 and 3, and 20 for 2 and 4; only places 2 and 3 have 人民
        // in their names.
        logic.AddPlace(1, "天安门", 11639747, 3990873, kBeijing, 10, "长安街");
        logic.AddPlace(2, "人民公园", 11640500, 3990900, kBeijing, 20, "人民路", {}, "uid-2");
        logic.AddPlace(3, "人民医院", 11641000, 3991000, kBeijing, 10);
        logic.AddPlace(4, "正定公园", 11450000, 3800000, kHebei << 16 | 150, 20);
        logic.roads.push_back({"长安街", {11620000, 3985000}, {11660000, 3986000}});
        logic.suggestions = {"人民公园", "人民医院", "天安门"};
        logic.AddCross("人民路", 11640100, 3990100, kBeijing);
    }
    // The helper outlives the fixture, so it has to let go of the model before that member is
    // destroyed. Blocks still waiting on the main queue are run here, while the engine script and
    // the recorder they may reach still exist.
    void TearDown() override {
        QNaviSearchHelper::getInstance()->setModel(nullptr);
        MainQueue::RunPending();
    }

    // The report is made on this thread before startSearchSync returns, so the counts in delegate
    // can be checked at once. Callers often let the operation go in the same expression; the
    // out-param they took from it is shared and lives on.
    std::shared_ptr<QNaviSearchOperation> Run(std::shared_ptr<QNaviSearchBaseInParam> in) {
        auto op = std::make_shared<QNaviSearchOperation>(std::move(in), &delegate);
        op->startSearchSync();
        return op;
    }
    // Search calls made to the engine (the handle fetch aside).
    int EngineCalls() const {
        int n = 0;
        // Only log lines that begin with "search" count, less the cancels. A line such as
        // switchSearchMode begins differently and is left out.
        for (const std::string& l : logic.Log())
            n += l.compare(0, 6, "search") == 0 && l.compare(0, 12, "searchCancel") != 0 ? 1 : 0;
        return n;
    }

    tamor_test::ScriptedNaviLogic logic;
    // Declared before the two references below because they bind to its members.
    tamor_test::OfflineDataFixture offline;
    DownloadManager& missions = offline.missions;
    OfflineResModel& model = offline.model;
    Recorder delegate;
};

// One in-param of each kind with arguments the script answers.
std::shared_ptr<QNaviSearchBaseInParam> AnyOfKind(int kind) {
    // Each case returns the class that belongs to its number, which is what makes the
    // static_pointer_cast calls in the tests valid. The default serves 13, and would serve any
    // number outside the list too.
    switch (kind) {
        case 1: {
            auto p = Param<QNaviSearchPoiByCircleInParam>();
            p->nDistrictID = kBeijing;
            p->circleRegion = Circle(11640000, 3990000, 5000);
            p->unPoiCnt = 10;
            return p;
        }
        case 2: {
            auto p = Param<QNaviSearchPointByCircleInParam>();
            p->nDistrictID = kBeijing;
            p->circleRegion = Circle(11640000, 3990000, 5000);
            p->typeIdArray = {20};
            p->unPointCnt = 10;
            return p;
        }
        case 3: {
            auto p = Param<QNaviSearchByPointInParam>();
            p->pointInfo = std::make_shared<QMSearchPointInfo>();
            p->pointInfo->point = Pt(11640500, 3990900);
            p->pointInfo->poiHandle = reinterpret_cast<void*>(2);  // the script's second place
            p->unPoiCount = 1;
            return p;
        }
        case 4: {
            auto p = Param<QNaviSearchByNameInParam>();
            p->nDistrictID = kBeijing;
            p->strName = "人民";
            p->unPoiCount = 10;
            return p;
        }
        case 5: {
            auto p = Param<QNaviSearchRoadCrossInParam>();
            p->nDistrictID = kBeijing;
            p->strRoadName = "人民路";
            p->unCrossCnt = 5;
            return p;
        }
        // The request carries no geometry of its own. The points come from the script's
        // routeAhead, so this kind ends with code 5 until a test adds a route.
        case 6: {
            auto p = Param<QNaviSearchByPolylineInParam>();
            p->nDistrictID = kBeijing;
            p->typeIDArray = {10};
            p->unPointCnt = 5;
            return p;
        }
        case 7: {
            auto p = Param<QNaviSearchByIdInParam>();
            p->unId = 3;
            return p;
        }
        case 8: {
            auto p = Param<QNaviGetDistrictByPointInParam>();
            p->point = Pt(11640000, 3990000);
            return p;
        }
        // The district here is the bare province number 1, not the packed city id that most other
        // cases use.
        case 9: {
            auto p = Param<QNaviSearchPoiByUidInParam>();
            p->nDistrictID = 1;
            p->strUid = "uid-2";
            return p;
        }
        // The point is 3 units off place 1 on each axis (11639750 against 11639747, 3990870
        // against 3990873), so a result can show whether it carries the query point or the place's
        // own.
        case 10: {
            auto p = Param<QNaviSearchNearestPoiByPointInParam>();
            p->nDistrictID = kBeijing;
            p->point = Pt(11639750, 3990870);
            return p;
        }
        case 11: {
            auto p = Param<QNaviGetInputSugInParam>();
            p->preFix = "人民";
            return p;
        }
        case 12: {
            auto p = Param<QNaviSearchReverseGeoInParam>();
            p->point = Pt(11639750, 3990870);
            return p;
        }
        default: {
            auto p = Param<QNaviGetDistrictInfoByIdInParam>();
            p->nDistrictID = kBeijing;
            return p;
        }
    }
}

// The network check has to come before the engine call and before the check of the arguments:
// suggestions, which online would otherwise end with code 2, end with 7 here as well. An out-param
// of the right kind exists each time, so a page can read the code.
TEST_F(SearchOperationTest, EveryKindOnlineWithoutNetworkEndsWithSevenAndNoEngineCall) {
    logic.searchMode = 1;
    tamor_test::SetNetworkReachable(false);
    for (int kind = 1; kind <= 13; ++kind) {
        auto op = Run(AnyOfKind(kind));
        ASSERT_TRUE(op->resultParam()) << kind;
        EXPECT_EQ(op->resultParam()->resultCode, kQNaviSearchNoNetwork) << kind;
        EXPECT_EQ(op->resultParam()->enActionType, kind);
    }
    EXPECT_EQ(delegate.failed, 13);
    EXPECT_EQ(delegate.finished, 0);
    EXPECT_EQ(EngineCalls(), 0);
}

TEST_F(SearchOperationTest, WrongInParamsEndWithTwo) {
    // An in-param of another class than its kind names.
    auto wrong = Param<QNaviSearchByIdInParam>();
    // The class stays the by-id one while the number says by name. The out-param that comes back
    // is the by-name one, so the number picks the query method, and that method then rejects the
    // class.
    wrong->enActionType = kQNaviSearchByName;
    auto op = Run(wrong);
    ASSERT_TRUE(op->result<QNaviSearchByNameOutParam>());
    EXPECT_EQ(op->resultParam()->resultCode, kQNaviSearchWrongParam);

    // Suggestions: mode | prefix
    const std::pair<int, std::string> rows[] = {{1, "人民"}, {0, ""}, {0, "人民\xF0\x9F\x98\x80"}};
    // The network is reachable here, so the online row gets as far as the argument check and ends
    // with 2 instead of 7. The last row ends in a four-byte UTF-8 emoji.
    for (const auto& r : rows) {
        logic.searchMode = r.first;
        auto in = Param<QNaviGetInputSugInParam>();
        in->preFix = r.second;
        auto sug = Run(in);
        ASSERT_TRUE(sug->resultParam()) << r.second;
        EXPECT_EQ(sug->resultParam()->resultCode, kQNaviSearchWrongParam) << r.second;
    }
    EXPECT_EQ(EngineCalls(), 0);
    // One from the mismatched class and three from the suggestion rows.
    EXPECT_EQ(delegate.failed, 4);
}

// A missing handle stops the operation before a query method creates an out-param. The delegate
// still hears searchFailed, so a page must expect resultParam() to be null there.
TEST_F(SearchOperationTest, NoSearchHandleLeavesNoResult) {
    logic.searchHandle = false;
    logic.offlineSearchWorks = logic.onlineSearchWorks = false;
    auto op = Run(AnyOfKind(kQNaviSearchByName));
    EXPECT_FALSE(op->resultParam());
    EXPECT_EQ(delegate.failed, 1);
    EXPECT_EQ(logic.Count("switchSearchMode"), 0);  // the fetch switched by itself
    EXPECT_EQ(logic.searchMode, 1);                 // and asked for online
    EXPECT_EQ(EngineCalls(), 0);
}

TEST_F(SearchOperationTest, EngineFailureAndCancelCodes) {
    logic.failSearches = 1;
    auto failed = Run(AnyOfKind(kQNaviSearchPoiByCircle));
    // A failed engine call still leaves an out-param, with a count of 0 and a null array instead
    // of an empty one.
    auto out = failed->result<QNaviSearchPoiByCircleOutParam>();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->resultCode, kQNaviSearchEngineFailed);
    EXPECT_EQ(out->unPoiCnt, 0);
    EXPECT_FALSE(out->poiArray);

    // Cancelled after its run: the result gets 4, the engine a cancel.
    logic.failSearches = 0;
    // This run had finished and reported success before the cancel. The cancel rewrites the code
    // on the existing result and still goes to the engine, though no query is running.
    auto ran = Run(AnyOfKind(kQNaviSearchByName));
    ran->cancleSearch();
    EXPECT_EQ(ran->resultParam()->resultCode, kQNaviSearchCancelled);
    EXPECT_EQ(logic.Cancels(), 1);

    // Cancelled before any run: no result, no report.
    const int reports = delegate.calls();
    auto idle = std::make_shared<QNaviSearchOperation>(AnyOfKind(kQNaviSearchByName), &delegate);
    idle->cancleSearch();
    EXPECT_FALSE(idle->resultParam());
    EXPECT_FALSE(idle->delegate());
    EXPECT_EQ(delegate.calls(), reports);
}

// Asking for nothing is a success, but poiArray stays null. Code that handles a success must test
// the pointer before it walks the array.
TEST_F(SearchOperationTest, RequestedCountOfZeroSucceedsEmpty) {
    auto in = std::static_pointer_cast<QNaviSearchPoiByCircleInParam>(AnyOfKind(kQNaviSearchPoiByCircle));
    in->unPoiCnt = 0;
    auto out = Run(in)->result<QNaviSearchPoiByCircleOutParam>();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->resultCode, kQNaviSearchSucceeded);
    EXPECT_EQ(out->unPoiCnt, 0);
    EXPECT_FALSE(out->poiArray);
    EXPECT_EQ(delegate.finished, 1);
}

// The cap needs both offline mode and a city in the id: 100 becomes 20 for 65667, but stays 100
// for 65536, whose city half is zero, and stays 100 online. A request of 15 is below the cap and
// passes unchanged.
TEST_F(SearchOperationTest, OfflineCityNameSearchesAskForTwentyAtMost) {
    struct Row {
        int mode, district, requested;
        const char* asked;  // the count the engine was given
    } rows[] = {
        // mode | district | requested | asked
        {0, kBeijing, 100, "count=20"},
        {0, 1 << 16, 100, "count=100"},  // the whole province
        {1, kBeijing, 100, "count=100"},
        {0, kBeijing, 15, "count=15"},
    };
    for (const Row& r : rows) {
        logic.searchMode = r.mode;
        // Without this the entries of earlier rows would remain, and neither the size of 1 nor
        // index 0 would refer to this row's call.
        logic.ClearLog();
        auto in = std::static_pointer_cast<QNaviSearchByNameInParam>(AnyOfKind(kQNaviSearchByName));
        in->nDistrictID = r.district;
        in->unPoiCount = r.requested;
        auto out = Run(in)->result<QNaviSearchByNameOutParam>();
        ASSERT_EQ(logic.LogOf("searchByName").size(), 1u);
        EXPECT_NE(logic.LogOf("searchByName")[0].find(r.asked), std::string::npos) << logic.LogOf("searchByName")[0];
        EXPECT_EQ(out->resultCode, kQNaviSearchSucceeded);
    }
}

TEST_F(SearchOperationTest, NameSearchInACircleNearestFirst) {
    auto in = std::static_pointer_cast<QNaviSearchByNameInParam>(AnyOfKind(kQNaviSearchByName));
    // The centre is exactly place 3, which the script lists after place 2. The hospital coming
    // first therefore shows that sort type 1 took effect, and not the order of insertion.
    in->circleRegion = Circle(11641000, 3991000, 5000);
    in->eSortType = 1;
    auto out = Run(in)->result<QNaviSearchByNameOutParam>();
    ASSERT_TRUE(out && out->poiArray);
    EXPECT_EQ(out->unPoiCount, 2);
    ASSERT_EQ(out->poiArray->size(), 2u);
    EXPECT_EQ((*out->poiArray)[0].strName, "人民医院");
    EXPECT_EQ((*out->poiArray)[1].strName, "人民公园");
    EXPECT_EQ((*out->poiArray)[1].strDiscription, "人民路");
    EXPECT_EQ(logic.LogOf("searchByName")[0],
              "searchByName " + std::to_string(kBeijing) + " count=10 name=人民 sort=1 circle=11641000,3991000,5000");

    // A name with an emoji goes as no name (the engine refuses it).
    in->strName = "\xF0\x9F\x9A\x97";
    // The same in-param is run again and the log is not cleared, so this call is entry 1. Unlike a
    // suggestion prefix, a name with an emoji is not refused up front: the engine is called and
    // the code is 5, not 2.
    EXPECT_EQ(Run(in)->resultParam()->resultCode, kQNaviSearchEngineFailed);
    EXPECT_NE(logic.LogOf("searchByName")[1].find("name=(null)"), std::string::npos);
}

TEST_F(SearchOperationTest, TheSevenKindsWithoutCallerAnswerOnce) {
    // kind | what its result holds
    {
        auto out = Run(AnyOfKind(2))->result<QNaviSearchPointByCircleOutParam>();
        ASSERT_TRUE(out && out->pointArray);
        // The request filters by type 20. Place 2 is the only one of that type near the centre;
        // place 4 shares the type but lies in the other province.
        EXPECT_EQ(out->unPointCnt, 1);
        EXPECT_EQ((*out->pointArray)[0].point->longitude, 11640500);
    }
    {
        auto out = Run(AnyOfKind(3))->result<QNaviSearchByPointOutParam>();
        ASSERT_TRUE(out && out->poiArray);
        EXPECT_EQ((*out->poiArray)[0].unID, 2u);
    }
    {
        auto out = Run(AnyOfKind(5))->result<QNaviSearchRoadCrossOutParam>();
        ASSERT_TRUE(out && out->crossArray);
        EXPECT_EQ(out->unCrossCnt, 1);
        EXPECT_EQ((*out->crossArray)[0].strRoadName, "人民路");
    }
    {
        // No route ahead: the engine fails; with one, the places on it.
        EXPECT_EQ(Run(AnyOfKind(6))->resultParam()->resultCode, kQNaviSearchEngineFailed);
        // Added only after the run above has failed, so the two runs differ in nothing but the
        // route.
        logic.routeAhead.push_back({{11630000, 3980000}, {11650000, 3995000}});
        auto out = Run(AnyOfKind(6))->result<QNaviSearchByPolylineOutParam>();
        ASSERT_TRUE(out && out->pointArray);
        EXPECT_EQ(out->unPointCnt, 2);  // the two places of type 10
    }
    {
        auto out = Run(AnyOfKind(7))->result<QNaviSearchByIdOutParam>();
        ASSERT_TRUE(out && out->poiInfo);
        EXPECT_EQ(out->poiInfo->strName, "人民医院");
    }
    {
        auto out = Run(AnyOfKind(9))->result<QNaviSearchPoiByUidOutParam>();
        ASSERT_TRUE(out && out->poiInfo);
        EXPECT_EQ(out->poiInfo->strName, "人民公园");
    }
    {
        auto out = Run(AnyOfKind(10))->result<QNaviSearchNearestPoiByPointOutParam>();
        ASSERT_TRUE(out && out->poiInfo);
        EXPECT_EQ(out->poiInfo->strName, "天安门");
        // viewPoint takes the point that was asked about; the place itself lies at 11639747.
        EXPECT_EQ(out->poiInfo->viewPoint->longitude, 11639750);  // the query point
    }
}

TEST_F(SearchOperationTest, CategoriesAndDistrictsAndSuggestions) {
    auto circle = std::static_pointer_cast<QNaviSearchPoiByCircleInParam>(AnyOfKind(1));
    // Text is not parsed, even when it spells a number: "20" reaches the engine as 0. The separate
    // 20 is what brings in place 2, for three places in all.
    circle->typeIDArray = {10, std::string("20"), 20};  // a text sends 0
    circle->enSortType = 1;
    auto out = Run(circle)->result<QNaviSearchPoiByCircleOutParam>();
    ASSERT_TRUE(out && out->poiArray);
    EXPECT_NE(logic.LogOf("searchPoiByCircle")[0].find("types=10,0,20 sort=1"), std::string::npos);
    ASSERT_EQ(out->unPoiCnt, 3);
    // From the centre at 11640000, 3990000 the three places are about 909, 1030 and 1414 units
    // away in plain distance.
    EXPECT_EQ((*out->poiArray)[0].strName, "天安门");  // nearest the centre first

    auto district = Run(AnyOfKind(8))->result<QNaviGetDistrictByPointOutParam>();
    ASSERT_TRUE(district && district->districtInfo);
    EXPECT_EQ(district->districtInfo->strName, "北京");
    EXPECT_EQ(district->districtInfo->nCityID, 131);
    auto byId = Run(AnyOfKind(13))->result<QNaviGetDistrictInfoByIdOutParam>();
    ASSERT_TRUE(byId && byId->districtInfo);
    EXPECT_EQ(byId->districtInfo->strName, "北京");

    // Suggestions need the sub-system of a district.
    EXPECT_EQ(Run(AnyOfKind(11))->resultParam()->resultCode, kQNaviSearchEngineFailed);
    // The same request failed with code 5 just before this call and succeeds right after it, so
    // the sub-system must be set up for a district before suggestions are asked for.
    EXPECT_TRUE(QNaviSearchHelper::getInstance()->InitSuggestSubSystem(kBeijing));
    auto sug = Run(AnyOfKind(11))->result<QNaviGetInputSugOutParam>();
    ASSERT_TRUE(sug && sug->sugArray);
    EXPECT_EQ(*sug->sugArray, (std::vector<std::string>{"人民公园", "人民医院"}));
    auto none = std::static_pointer_cast<QNaviGetInputSugInParam>(AnyOfKind(11));
    // No scripted suggestion starts with this prefix. That counts as a success with a null
    // sugArray, not as a failure.
    none->preFix = "故宫";
    auto empty = Run(none)->result<QNaviGetInputSugOutParam>();
    EXPECT_EQ(empty->resultCode, kQNaviSearchSucceeded);
    EXPECT_FALSE(empty->sugArray);
}

// One record with gaps shows what the conversion fills in: an empty name takes the address, and a
// guide point of 0, 0 takes the place's own position.
TEST_F(SearchOperationTest, PlacesComeWithTheirFallbacks) {
    logic.places.clear();
    std::vector<std::string> tels;
    // Eleven numbers, more than the converted place keeps; the last repeats the first because of i
    // % 10.
    for (int i = 0; i < 11; ++i) tels.push_back("1380000000" + std::to_string(i % 10));
    logic.AddPlace(9, "", 11640000, 3990000, kBeijing, 10, "西单北大街", tels);
    logic.places[0].record.guidePoint = {0, 0};
    auto out = Run(AnyOfKind(1))->result<QNaviSearchPoiByCircleOutParam>();
    ASSERT_TRUE(out && out->poiArray && out->poiArray->size() == 1);
    const QMSearchPoiInfo& poi = (*out->poiArray)[0];
    EXPECT_EQ(poi.strName, "西单北大街");
    EXPECT_EQ(poi.guidePoint->longitude, 11640000);
    // The count comes straight from the record while the array stops at 8 entries. Loops over the
    // numbers must go by telArray.size(), or they would run past its end.
    EXPECT_EQ(poi.nTelCount, 11);  // as the record says
    EXPECT_EQ(poi.telArray.size(), 8u);
}

// The name falls back in steps: a place close by, then a road, then the district. At longitude
// 11630000 the scripted road lies at latitude 3985250, so the second point is 250 units from it,
// while the nearest place is more than 9000 away. The third point lies west of the road's start
// and is left with the district's name.
TEST_F(SearchOperationTest, ReverseGeocodingByDataReadiness) {
    struct Row {
        _NE_Search_Point_t point;
        int code;
        const char* district;
        const char* name;  // "" when no place is looked up
    } rows[] = {
        // point | code | district | name
        {{11639750, 3990870}, kQNaviSearchSucceeded, "北京", "天安门"},  // a place within 100 units
        {{11630000, 3985500}, kQNaviSearchSucceeded, "北京", "长安街"},  // on a road
        {{11610000, 4000000}, kQNaviSearchSucceeded, "北京", "北京"},    // the district
        {{11450100, 3800100}, kQNaviSearchDataNotReady, "石家庄", ""},   // not downloaded
    };
    for (const Row& r : rows) {
        auto in = Param<QNaviSearchReverseGeoInParam>();
        in->point = Pt(r.point.iLongitude, r.point.iLatitude);
        auto out = Run(in)->result<QNaviSearchReverseGeoOutParam>();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->resultCode, r.code) << r.name;
        ASSERT_TRUE(out->districtInfo);
        EXPECT_EQ(out->districtInfo->strName, r.district);
        // Code 3 still delivers the district, so that a page can say whose data is needed, but no
        // place; the checks below would dereference null.
        if (r.code != kQNaviSearchSucceeded) {
            EXPECT_FALSE(out->poiInfo);
            continue;
        }
        ASSERT_TRUE(out->poiInfo);
        EXPECT_EQ(out->poiInfo->strName, r.name);
        EXPECT_EQ(out->poiInfo->viewPoint->longitude, r.point.iLongitude);
        EXPECT_EQ(out->poiInfo->viewPoint->latitude, r.point.iLatitude);
    }
    // The nearest-place query went to the district's province.
    EXPECT_NE(logic.LogOf("searchNearestPoiByPoint")[0].find("searchNearestPoiByPoint 1 "), std::string::npos);
    // Four rows but three calls: the district without data is turned away before the nearest-place
    // query.
    EXPECT_EQ(logic.Count("searchNearestPoiByPoint"), 3);
}

TEST_F(SearchOperationTest, AsyncRunReportsOnTheMainQueueOnce) {
    auto op = std::make_shared<QNaviSearchOperation>(AnyOfKind(kQNaviSearchByName), &delegate);
    // Set before the start, because the report reads this context when it runs on the main queue.
    op->userInfo()["prefix"] = "人民";
    op->startSearchAsync();
    op->startSearchAsync();  // one worker only
    // Observes the lifetime without extending it: once op is reset, only the asynchronous run
    // keeps the operation alive.
    std::weak_ptr<QNaviSearchOperation> weak = op;
    op.reset();  // the worker holds it
    ASSERT_TRUE(MainQueue::RunUntil([&] { return delegate.calls() > 0; }, kWaitMs));
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.prefix, "人民");
    // Two starts, one engine call: the second start found that the operation already had its
    // worker.
    EXPECT_EQ(logic.Count("searchByName"), 1);
    // Gone once the report ran and the worker ended.
    ASSERT_TRUE(MainQueue::RunUntil([&] { return weak.expired(); }, kWaitMs));
}

// The worker holds the search lock inside its engine call while the main
// thread runs a search of its own and then cancels: the main thread's
// query waits for the lock, the engine never runs two queries at once, and
// the cancel reaches the held one without waiting.
TEST_F(SearchOperationTest, SyncSearchAndCancelBesideARunningWorker) {
    logic.Hold();
    auto first = std::make_shared<QNaviSearchOperation>(AnyOfKind(kQNaviSearchPoiByCircle), &delegate);
    first->startSearchAsync();
    // From here the worker is known to be inside the engine call and to hold the search lock.
    ASSERT_TRUE(logic.WaitForHeld(kWaitMs));
    // The release must come before the synchronous search. That search takes the same lock on this
    // thread, and with the worker still held nobody would be left to call Release.
    logic.Release();
    Recorder mine;
    auto sync = std::make_shared<QNaviSearchOperation>(AnyOfKind(kQNaviSearchByName), &mine);
    sync->startSearchSync();
    EXPECT_EQ(mine.finished, 1);
    ASSERT_TRUE(MainQueue::RunUntil([&] { return delegate.calls() > 0; }, kWaitMs));
    EXPECT_EQ(delegate.finished, 1);

    // A cancel while the worker waits inside the engine.
    logic.Hold();
    Recorder dropped;
    auto second = std::make_shared<QNaviSearchOperation>(AnyOfKind(kQNaviSearchByName), &dropped);
    second->startSearchAsync();
    ASSERT_TRUE(logic.WaitForHeld(kWaitMs));
    second->cancleSearch();
    // The result has to appear while the hold is still in force, which shows that the cancel
    // itself ends the engine call. The worker then publishes its result with code 4.
    ASSERT_TRUE(MainQueue::RunUntil([&] { return second->resultParam() != nullptr; }, kWaitMs));
    EXPECT_EQ(second->resultParam()->resultCode, kQNaviSearchCancelled);
    logic.Release();
    // Waits until this test is the operation's only owner. Before that a late report could still
    // be on its way, and a count of zero would prove little.
    MainQueue::RunUntil([&] { return second.use_count() == 1; }, kWaitMs);
    EXPECT_EQ(dropped.calls(), 0);
    EXPECT_EQ(logic.Overlaps(), 0);
}

// The proxy is one object for the whole process, so each test has to leave its queue empty for the
// next.
class SearchProxyTest : public SearchOperationTest {
protected:
    std::shared_ptr<QNaviSearchOperation> Op(QNaviSearchOperationDelegate* page, int kind = kQNaviSearchByName) {
        return std::make_shared<QNaviSearchOperation>(AnyOfKind(kind), page);
    }
    // An operation leaves the queue through its report on the main queue, so waiting without
    // pumping that queue would never end. Returns false on timeout.
    bool Drained() {
        return MainQueue::RunUntil([] { return QNaviSearchProxy::sharedProxy()->queue().empty(); }, kWaitMs);
    }
    QNaviSearchProxy* proxy = QNaviSearchProxy::sharedProxy();
};

TEST_F(SearchProxyTest, BackToBackEachPageGetsItsOwnReport) {
    Recorder pageA, pageB;
    // Held before anything is queued, so the first operation is certain to be still running when
    // the state of the second is examined.
    logic.Hold();
    auto a = Op(&pageA);
    auto b = Op(&pageB, kQNaviSearchPoiByCircle);
    proxy->addOperation(a);
    proxy->addOperation(b);
    ASSERT_TRUE(logic.WaitForHeld(kWaitMs));
    // While queued, an operation reports to the proxy, which passes the outcome on to the page it
    // was created with.
    EXPECT_EQ(a->delegate(), proxy);
    EXPECT_TRUE(a->hasThread());
    EXPECT_FALSE(b->hasThread());  // waits for the first to report
    a.reset();
    b.reset();  // the queue holds them
    logic.Release();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(pageA.finished, 1);
    EXPECT_EQ(pageB.finished, 1);
    EXPECT_EQ(pageA.calls() + pageB.calls(), 2);
    // In the order queued.
    EXPECT_EQ(logic.Count("searchByName"), 1);
    // One copy serves both searches, since iterators can only be compared when they belong to the
    // same vector.
    const std::vector<std::string> log = logic.Log();
    const auto byName = std::find_if(log.begin(), log.end(), [](auto& l) { return l.rfind("searchByName", 0) == 0; });
    const auto byCircle =
        std::find_if(log.begin(), log.end(), [](auto& l) { return l.rfind("searchPoiByCircle", 0) == 0; });
    EXPECT_LT(byName, byCircle);
    EXPECT_EQ(logic.Overlaps(), 0);
}

// Removing an operation detaches its page but neither cancels the query nor takes it out of the
// line. The third page still gets its report, so the queue moves on past both detached ones.
TEST_F(SearchProxyTest, DetachedRunningOrWaitingOperationsRunAndAreDropped) {
    Recorder pageA, pageB, pageC;
    logic.Hold();
    auto a = Op(&pageA);
    auto b = Op(&pageB);
    auto c = Op(&pageC);
    proxy->addOperation(a);
    proxy->addOperation(b);
    proxy->addOperation(c);
    ASSERT_TRUE(logic.WaitForHeld(kWaitMs));
    proxy->removeOperation(a.get());  // running
    proxy->removeOperation(b.get());  // waiting
    logic.Release();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(pageA.calls(), 0);
    EXPECT_EQ(pageB.calls(), 0);
    EXPECT_EQ(pageC.finished, 1);
    EXPECT_EQ(logic.Count("searchByName"), 3);  // each still ran in its turn
}

TEST_F(SearchProxyTest, NullTwiceQueuedAndNoPage) {
    proxy->addOperation(nullptr);
    proxy->removeOperation(nullptr);
    EXPECT_TRUE(proxy->queue().empty());

    Recorder page;
    // Keeps the first operation in the queue while it is added again; otherwise it might have
    // finished, and the size of 1 would say nothing about duplicates.
    logic.Hold();
    auto a = Op(&page);
    proxy->addOperation(a);
    proxy->addOperation(a);  // already queued
    EXPECT_EQ(proxy->queue().size(), 1u);
    // By now the operation's delegate is the proxy itself. Had the second add been taken up, the
    // proxy could have been recorded as the page.
    EXPECT_EQ(proxy->findModelByOperation(a.get())->originDelegate, &page);
    // An operation without page: the queue advances all the same.
    auto orphan = Op(nullptr);
    proxy->addOperation(orphan);
    logic.Release();
    ASSERT_TRUE(Drained());
    EXPECT_EQ(page.finished, 1);
    // One call for the operation that was added twice and one for the operation without a page.
    EXPECT_EQ(logic.Count("searchByName"), 2);

    // One that already had its worker would never report to the queue.
    proxy->addOperation(a);
    // An operation starts a worker only once, so a finished one would block the line for good. It
    // is refused when it is added.
    EXPECT_TRUE(proxy->queue().empty());
}

TEST(SearchOperationTextTest, EveryKindAndCodeHasAText) {
    for (int kind = 1; kind <= 13; ++kind) EXPECT_STRNE(QNaviSearchActionTypeText(kind), "unknown") << kind;
    for (int code = 1; code <= 7; ++code) EXPECT_STRNE(QNaviSearchResultCodeText(code), "unknown") << code;
    // 14 is the first number past the kinds and 0 the one just below the codes, so both checks sit
    // right at the edge of the valid range.
    EXPECT_STREQ(QNaviSearchActionTypeText(14), "unknown");
    EXPECT_STREQ(QNaviSearchResultCodeText(0), "unknown");
}

}  // namespace
