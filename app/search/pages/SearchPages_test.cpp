// The search pages in the whole application (AppHarness) over a scripted
// search engine: the keyword page's typing, suggestions, Return and the
// hand-over to the result list or the city list, its alerts, the home
// screen's search page with its history, the result list's cards and
// distances, the city list and the card cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QCityPickerView.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/search/pages/QSearchCityListViewController.h"
#include "app/search/pages/QSearchContainerViewController.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/search/pages/SearchTestViewController.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/dispatch/MainQueue.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "testsupport/page/QStandInPage.h"

namespace {

using tamor_platform::MainQueue;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

constexpr int kProvince = 1;
constexpr int kCityA = kProvince << 16 | 1, kCityB = kProvince << 16 | 2, kCityC = kProvince << 16 | 3;

class SearchPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Places in two cities of province 1 (the generated data has it).
        logic.AddPlace(1, "咖啡甲店", 11500500, 3900500, kCityA, 0, "甲市一路1号");
        logic.AddPlace(2, "咖啡乙店", 11510000, 3910000, kCityB, 0, "乙市二路2号");
        logic.AddPlace(3, "书店乙店", 11510100, 3910100, kCityB, 0, "乙市三路3号");
        logic.suggestions = {"咖啡甲店", "咖啡馆", "咖啡豆"};
        // The engine's suggestion library is made (the pages remember the
        // province they made it for across the tests).
        logic.sugDistrict = kProvince;
        app.setLogicCalls(&logic.Calls());
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        QSearchManager::shareManager()->clearSearchHistory();
        QCommonLiteStorage::getInstance()->getStorage().removeValueForKey(kQSearchHasShowAlert);
    }
    void TearDown() override {
        // A query a failed test left at the gate must end.
        logic.Release();
        QSearchManager::shareManager()->clearSearchHistory();
    }

    // A city entry of a multi-city answer, found by the keyword in city A's
    // search, naming city `city`.
    void AddCityEntry(const std::string& keywordName, int city, const std::string& cityName) {
        const int i = logic.AddPlace(100 + city, keywordName, 0, 0, kCityA);
        logic.places[static_cast<size_t>(i)].record.eType = 1;
        logic.places[static_cast<size_t>(i)].record.nDistrictID = city & 0xFFFF;
        tamor_test::PutUnits(logic.places[static_cast<size_t>(i)].record.strName.usName, kNESearchPoiNameUnits,
                             cityName);
        // The page matches by the record's name; the scripted engine by
        // its name too, so the city's name carries the keyword.
    }

    // The keyword page opened over the home screen's search page, the
    // text typed.
    std::shared_ptr<QSearchViewController> OpenKeywordPage(const std::string& text, int city = kCityA) {
        std::string why;
        EXPECT_TRUE(app.Run("tap-text 搜索\nwait-idle\ntap-text 请输入关键字,如酒店\nwait-idle\n", &why)) << why;
        auto page = QSearchViewController::shareSearchCtrl();
        page->setSelectedCityID(city);
        EXPECT_TRUE(app.Run("text " + text + "\nwait-idle\n", &why)) << why;
        return page;
    }
    // Search workers run on the wall clock, the harness's run loop on a
    // manual one: waits for their reports turn the main queue.
    bool Settle(const std::function<bool()>& done) { return MainQueue::RunUntil(done, 20000); }
    // Until the page is on top (and has slid in).
    void WaitTop(const std::string& page) {
        ASSERT_TRUE(Settle([&] { return app.top() == page; }))
            << app.top() << " " << ::testing::PrintToString(logic.Log());
        std::string why;
        ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    }
    void WaitAlert() {
        ASSERT_TRUE(Settle([&] { return app.alert().has_value(); })) << ::testing::PrintToString(logic.Log());
    }
    std::vector<std::string> Names(const std::vector<std::shared_ptr<QSearchSugModel>>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->name + (r->type == 0 ? "(h)" : "(s)"));
        return out;
    }
    // A button of the alert on screen.
    void Press(int button) {
        tamor_platform::AlertView* alert = tamor_platform::AlertView::Current();
        ASSERT_TRUE(alert);
        alert->Dismiss(button, false);
    }
    template <class T>
    T* Top() {
        return dynamic_cast<T*>(qnavi::QBaseNavigationController::GetInstance()->top());
    }

    ScriptedNaviLogic logic;
    AppHarness app;
};

TEST_F(SearchPagesTest, HomeSearchPageShowsHistoryAndOpensTheKeywordPage) {
    std::string why;
    ASSERT_TRUE(app.Run("tap-text 搜索\nwait-idle\n", &why)) << why;
    auto* home = Top<QSearchContainerViewController>();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->title(), "搜索");
    // An empty history: no rows, no clear button.
    EXPECT_TRUE(home->suggestList().empty());
    EXPECT_FALSE(app.showsText("清空历史记录"));
    EXPECT_EQ(home->cityOptionBtn()->CurrentTitle(), QSearchManager::shareManager()->curSearchDistrict()->cityName);
    ASSERT_TRUE(app.Run("tap-text 请输入关键字,如酒店\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QSearchViewController");
    // The field's placeholder came along; the home page's field never edits.
    EXPECT_EQ(QSearchViewController::shareSearchCtrl()->searchTextField()->placeholder, "请输入关键字,如酒店");
    EXPECT_FALSE(home->searchTextField()->editing());
}

TEST_F(SearchPagesTest, BlankKeywordDoesNothingAndListsTheWholeHistory) {
    QSearchManager::shareManager()->addSearchHistory("书店");
    QSearchManager::shareManager()->addSearchHistory("咖啡");
    auto page = OpenKeywordPage("咖");
    page->searchTextField()->SetText("   ");
    page->textFieldEditingBeginAndChanged();
    EXPECT_EQ(Names(page->suggestList()), (std::vector<std::string>{"咖啡(h)", "书店(h)"}));
    EXPECT_FALSE(page->clearHistoryBtn()->hidden());
    logic.ClearLog();
    std::string why;
    ASSERT_TRUE(app.Run("key Return\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QSearchViewController");
    EXPECT_TRUE(logic.LogOf("searchByName").empty());
}

TEST_F(SearchPagesTest, TypingListsHistoryFirstThenSuggestionsWithoutThem) {
    QSearchManager::shareManager()->addSearchHistory("咖啡甲店");
    QSearchManager::shareManager()->addSearchHistory("书店");
    auto page = OpenKeywordPage("咖啡");
    ASSERT_TRUE(Settle([&] { return page->suggestList().size() == 3; })) << ::testing::PrintToString(logic.Log());
    EXPECT_EQ(Names(page->suggestList()), (std::vector<std::string>{"咖啡甲店(h)", "咖啡馆(s)", "咖啡豆(s)"}));
    // Clearing drops the leading history rows only.
    page->pressClearBtn();
    EXPECT_EQ(Names(page->suggestList()), (std::vector<std::string>{"咖啡馆(s)", "咖啡豆(s)"}));
    EXPECT_TRUE(page->clearHistoryBtn()->hidden());
    EXPECT_TRUE(QSearchManager::shareManager()->getHistoryListByKeywords("").empty());
}

TEST_F(SearchPagesTest, ASuggestionForAnOlderPrefixIsNotShown) {
    auto page = OpenKeywordPage("咖");
    ASSERT_TRUE(Settle([&] { return !page->suggestList().empty(); }));
    // The next prefix's answer is held while the text changes again.
    logic.Hold();
    std::string why;
    ASSERT_TRUE(app.Run("text 啡\n", &why)) << why;
    ASSERT_TRUE(logic.WaitForHeld(20000));
    auto held = page->SUGRequest();
    page->searchTextField()->SetText("咖啡豆x");
    logic.Release();
    ASSERT_TRUE(Settle([&] { return !held->resultParam() || held->resultParam()->resultCode != 1; }));
    MainQueue::RunPending();
    EXPECT_EQ(Names(page->suggestList()), (std::vector<std::string>{"咖啡甲店(s)", "咖啡馆(s)", "咖啡豆(s)"}));
}

TEST_F(SearchPagesTest, ReturnOpensTheResultListAndRecordsTheKeyword) {
    auto page = OpenKeywordPage("咖啡", kCityB);
    std::string why;
    ASSERT_TRUE(app.Run("key Return\n", &why)) << why;
    WaitTop("QPOIPickerViewController");
    auto* list = Top<QPOIPickerViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "咖啡");
    ASSERT_EQ(list->list().size(), 1u);
    EXPECT_EQ(list->list()[0]->strName, "咖啡乙店");
    EXPECT_TRUE(app.showsText("乙市二路2号"));
    EXPECT_EQ(QSearchManager::shareManager()->getHistoryListByKeywords(""), std::vector<std::string>{"咖啡"});
    const auto searches = logic.LogOf("searchByName");
    ASSERT_FALSE(searches.empty());
    EXPECT_NE(searches.back().find("searchByName " + std::to_string(kCityB)), std::string::npos) << searches.back();
    // The keyword page left the stack for the list.
    const auto stack = app.stack();
    EXPECT_EQ(std::count(stack.begin(), stack.end(), "QSearchViewController"), 0);
    const auto& stats = app.statistics();
    EXPECT_NE(std::find(stats.begin(), stats.end(), "event 1120 咖啡"), stats.end());
}

// A name search in city A answered with city entries.
TEST_F(SearchPagesTest, CityEntriesOpenTheCityListOrSearchTheOneCityAgain) {
    AddCityEntry("书店(乙市)", kCityB, "书店乙市");
    auto page = OpenKeywordPage("书店");
    std::string why;
    ASSERT_TRUE(app.Run("key Return\n", &why)) << why;
    WaitTop("QPOIPickerViewController");
    // One city: searched again there, the province half kept.
    auto searches = logic.LogOf("searchByName");
    ASSERT_GE(searches.size(), 2u);
    EXPECT_NE(searches.back().find("searchByName " + std::to_string(kCityB)), std::string::npos) << searches.back();
    EXPECT_EQ(Top<QPOIPickerViewController>()->list()[0]->strName, "书店乙店");

    AddCityEntry("书店(丙市)", kCityC, "书店丙市");
    ASSERT_TRUE(app.Run("key Escape\nwait-idle\ntap-text 请输入关键字,如酒店\nwait-idle\n", &why)) << why;
    QSearchViewController::shareSearchCtrl()->setSelectedCityID(kCityA);
    ASSERT_TRUE(app.Run("text 书店\nkey Return\n", &why)) << why;
    WaitTop("QSearchCityListViewController");
    auto* cities = Top<QSearchCityListViewController>();
    ASSERT_TRUE(cities);
    EXPECT_EQ(cities->title(), "请选择城市");
    ASSERT_EQ(cities->cityArray.size(), 2u);
    EXPECT_TRUE(app.showsText("书店丙市"));
    // Another page switched the mode: the list brings its own back.
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<qnavi::QStandInPage>("其他"), false);
    qsearch::switchSearchMode(1);
    ASSERT_TRUE(app.Run("wait-idle\nkey Escape\nwait-idle\n", &why)) << why;
    EXPECT_EQ(logic.searchMode, 0);
    ASSERT_TRUE(app.Run("tap-text 书店乙市\n", &why)) << why;
    WaitTop("QPOIPickerViewController");
    searches = logic.LogOf("searchByName");
    EXPECT_NE(searches.back().find("searchByName " + std::to_string(kCityB)), std::string::npos) << searches.back();
}

TEST_F(SearchPagesTest, NoResultAsksOfflineTellsOnlineAndAFailureToasts) {
    auto page = OpenKeywordPage("茶馆");
    std::string why;
    ASSERT_TRUE(app.Run("key Return\n", &why)) << why;
    WaitAlert();
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, 78);
    EXPECT_EQ(app.alert()->title, "无结果提示");
    const std::string place = QSearchManager::shareManager()->curSearchDistrict()->cityName;
    EXPECT_EQ(app.alert()->message, "在" + place + "离线检索没有结果，是否尝试在线搜索?");
    // "确定": the same search online, which finds nothing either.
    Press(1);
    WaitAlert();
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, 79);
    EXPECT_EQ(app.alert()->message, "在" + place + "没有找到搜索结果");
    Press(0);

    logic.failSearches = 5;
    page->searchTextField()->SetText("咖啡");
    page->textFieldShouldReturn();
    ASSERT_TRUE(Settle([&] {
        const auto t = app.toasts();
        return std::find(t.begin(), t.end(), "搜索失败") != t.end();
    })) << ::testing::PrintToString(logic.Log())
        << ::testing::PrintToString(app.toasts());
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_TRUE(app.overlays().empty());
}

TEST_F(SearchPagesTest, MissingDataAsksOnceThenSearchesOnlineSilently) {
    // Province 9 has no data in the generated set.
    auto page = OpenKeywordPage("咖啡", 9 << 16 | 1);
    std::string why;
    ASSERT_TRUE(app.Run("key Return\nwait-idle\n", &why)) << why;
    ASSERT_TRUE(app.alert());
    EXPECT_EQ(app.alert()->tag, 77);
    EXPECT_EQ(app.alert()->title, "缺少地图数据");
    EXPECT_TRUE(logic.LogOf("searchByName").empty());
    Press(1);
    EXPECT_EQ(logic.searchMode, 1);
    ASSERT_TRUE(Settle([&] { return !logic.LogOf("searchByName").empty(); }));
    WaitAlert();
    Press(0);
    // Next time: no question, online at once.
    logic.ClearLog();
    page->textFieldShouldReturn();
    EXPECT_FALSE(app.alert() && app.alert()->tag == 77);
    ASSERT_TRUE(Settle([&] { return !logic.LogOf("searchByName").empty(); }));
    EXPECT_EQ(logic.searchMode, 1);
}

// The cancel button of the page's own overlay cancels its search; another
// overlay's cancel leaves it running.
TEST_F(SearchPagesTest, OnlyItsOwnOverlaysCancelStopsTheSearch) {
    auto page = OpenKeywordPage("咖啡");
    // The suggestions of the typing first.
    ASSERT_TRUE(Settle([&] { return QNaviSearchProxy::sharedProxy()->queue().empty(); }));
    // The request's report waits on the main queue, which nothing below
    // turns before the cancel.
    page->textFieldShouldReturn();
    ASSERT_TRUE(page->POIRequest());
    ASSERT_TRUE(page->overlay());
    EXPECT_EQ(page->overlay()->text, "正在搜索中...");
    auto other = qnavi::QNaviProgressOverlay::showClosableHUD(app.window(), "别的", false);
    other->pressCancelBtn();
    EXPECT_TRUE(page->POIRequest());
    EXPECT_EQ(logic.Count("searchCancel"), 0);
    page->overlay()->pressCancelBtn();
    EXPECT_FALSE(page->POIRequest());
    EXPECT_EQ(logic.Count("searchCancel"), 1);
    // The cancelled request's report is dropped: no list opens.
    ASSERT_TRUE(Settle([&] { return QNaviSearchProxy::sharedProxy()->queue().empty(); }));
    std::string why;
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QSearchViewController");
    other->Hide(false);
}

TEST_F(SearchPagesTest, ShareSearchCtrlResetsWhatTheLastCallerSet) {
    auto page = QSearchViewController::shareSearchCtrl();
    page->sortType = 1;
    page->location = QCoordinate{39.1, 115.1};
    page->setSelectedCityID(kCityB);
    page->multiTarget = true;
    page->setShowCityPicker(false);
    page->searchType = 3;
    page->showNaviBtnWhenPickingPOI = false;
    page->searchTextField()->SetText("咖啡");
    page = QSearchViewController::shareSearchCtrl();
    EXPECT_EQ(page->sortType, 2);
    EXPECT_FALSE(page->location.valid());
    EXPECT_EQ(page->selectedCityID(), QSearchManager::shareManager()->getCurSearchDistrictID());
    EXPECT_FALSE(page->multiTarget);
    EXPECT_TRUE(page->showCityPicker());
    EXPECT_EQ(page->searchType, 1u);
    EXPECT_TRUE(page->showNaviBtnWhenPickingPOI);
    EXPECT_EQ(page->searchTextField()->text(), "");
}

TEST_F(SearchPagesTest, HistorySearchFromTheHomePageAndClearing) {
    QSearchManager::shareManager()->addSearchHistory("咖啡");
    std::string why;
    ASSERT_TRUE(app.Run("tap-text 搜索\nwait-idle\n", &why)) << why;
    EXPECT_TRUE(app.showsText("清空历史记录"));
    ASSERT_TRUE(app.Run("tap-text 咖啡\n", &why)) << why;
    WaitTop("QPOIPickerViewController");
    EXPECT_EQ(Top<QPOIPickerViewController>()->title(), "咖啡");
    // The home page sets nothing but the search: no delegate, buttons on.
    EXPECT_TRUE(Top<QPOIPickerViewController>()->showNaviBtn);
    ASSERT_TRUE(app.Run("key Escape\nwait-idle\ntap-text 清空历史记录\nwait-idle\n", &why)) << why;
    auto* home = Top<QSearchContainerViewController>();
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->suggestList().empty());
    EXPECT_TRUE(home->clearHistoryBtn()->hidden());
}

// A history row tapped and back in the next frame, before the engine
// answers: the search page has left, so its answer opens no result list
// over the home screen and its overlay goes.
TEST_F(SearchPagesTest, BackRightAfterAHistoryRowOpensNothing) {
    QSearchManager::shareManager()->addSearchHistory("咖啡");
    std::string why;
    ASSERT_TRUE(app.Run("tap-text 搜索\nwait-idle\n", &why)) << why;
    auto* search = Top<QSearchContainerViewController>();
    ASSERT_TRUE(search);
    // Held as the page's slide out holds it.
    const auto held = search->shared_from_this();
    // The request's report waits on the main queue, which nothing turns
    // before the back.
    search->selectRow(0);
    ASSERT_TRUE(search->POIRequest());
    qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    ASSERT_TRUE(Settle([&] { return QNaviSearchProxy::sharedProxy()->queue().empty(); }));
    ASSERT_TRUE(app.Run("wait 1000\nwait-idle\n", &why)) << why;
    EXPECT_EQ(app.stack(), std::vector<std::string>{"QHomeViewController"});
    EXPECT_EQ(app.overlays(), std::vector<std::string>{});
}

// ---- the result list

std::shared_ptr<QMSearchPoiInfo> Poi(const std::string& name, int lon, int lat) {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->strName = name;
    p->strDiscription = name + "地址";
    p->guidePoint = std::make_shared<QMSearchPoint>();
    p->guidePoint->longitude = lon;
    p->guidePoint->latitude = lat;
    p->viewPoint = p->guidePoint;
    return p;
}

struct Picker : QPOIPickerDelegate {
    std::vector<std::string> picked;
    void POIPickerControllerDidFinishPickingResult(QPOIPickerViewController&,
                                                   const std::shared_ptr<QMSearchPoiInfo>& poi) override {
        picked.push_back(poi->strName);
    }
};

TEST_F(SearchPagesTest, ResultCardsByPositionAndDistancesFromThePageLocation) {
    // Columns: the number of results, the card picture of each row.
    const std::vector<std::vector<std::string>> cases = {
        {"search_poi_cell_single"},
        {"search_poi_cell_top", "search_poi_cell_bottom"},
        {"search_poi_cell_top", "search_poi_cell_middle", "search_poi_cell_bottom"},
    };
    for (const auto& cards : cases) {
        std::vector<std::shared_ptr<QMSearchPoiInfo>> pois;
        for (size_t i = 0; i < cards.size(); ++i) pois.push_back(Poi("店" + std::to_string(i), 11500000, 3900900));
        auto page = std::make_shared<QPOIPickerViewController>(pois, "店");
        page->location = QCoordinate{39.0, 115.0};
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        std::string why;
        ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
        ASSERT_TRUE(page->showDistance());
        for (size_t i = 0; i < cards.size(); ++i) {
            auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, static_cast<int>(i)}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(QPOITableViewCell::cardImageName(cell->position()), cards[i]) << cards.size() << " " << i;
            EXPECT_FALSE(cell->distanceBtn().hidden());
            EXPECT_EQ(cell->labelRightMargin(), 75);
            // 0.009 degree of latitude: about 1 km.
            EXPECT_EQ(cell->distanceBtn().CurrentTitle(), page->distanceStrOfIndex(static_cast<int>(i)));
        }
        qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    }
    // Columns: metres, text.
    const struct {
        double metres;
        const char* text;
    } texts[] = {{999, "999.0m"}, {1500, "1.5km"}, {1234567, "1234km"}, {0, "0.0m"}, {1000000, "1000km"}};
    for (const auto& t : texts) EXPECT_EQ(QPOIPickerViewController::distanceText(t.metres), t.text) << t.metres;
}

TEST_F(SearchPagesTest, WithoutAPositionTheCardsHaveNoDistanceButton) {
    // The harness has no position at all.
    auto page = std::make_shared<QPOIPickerViewController>(std::vector{Poi("店", 11500000, 3900900)});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    std::string why;
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_EQ(page->title(), "搜索结果");
    EXPECT_FALSE(page->showDistance());
    auto* cell = dynamic_cast<QPOITableViewCell*>(page->tableView()->CellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->distanceBtn().hidden());
    EXPECT_EQ(cell->labelRightMargin(), 15);
}

TEST_F(SearchPagesTest, ADelegateGetsThePickedPoiAndNoMapPageOpens) {
    Picker picker;
    auto page = std::make_shared<QPOIPickerViewController>(std::vector{Poi("甲", 1, 1), Poi("乙", 2, 2)}, "店");
    page->delegate = &picker;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    std::string why;
    ASSERT_TRUE(app.Run("wait-idle\ntap-text 乙\nwait 500\nwait-idle\n", &why)) << why;
    EXPECT_EQ(picker.picked, std::vector<std::string>{"乙"});
    EXPECT_EQ(app.top(), "QPOIPickerViewController");
    page->delegate = nullptr;
    ASSERT_TRUE(app.Run("tap-text 甲\n", &why)) << why;
    // The map page follows the tap a moment later (on the run loop).
    ASSERT_TRUE(app.Run("wait-page QMapPOIViewController 5000\n", &why)) << why;
}

TEST_F(SearchPagesTest, TheRouteResultPageOpensOnlyWhileTheListIsShown) {
    auto page = std::make_shared<QPOIPickerViewController>(std::vector{Poi("甲", 1, 1)}, "店");
    const auto& nav = qnavi::QBaseNavigationController::GetInstance();
    nav->Push(page, false);
    nav->Push(std::make_shared<QSearchCityListViewController>(), false);
    std::string why;
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    // Covered: the plan's outcome opens nothing.
    EXPECT_FALSE(page->isAppearing());
    page->routePlanFinished(nullptr);
    ASSERT_TRUE(app.Run("wait-idle\n", &why)) << why;
    EXPECT_EQ(app.top(), "QSearchCityListViewController");
    // On screen again: the route result page opens.
    ASSERT_TRUE(app.Run("key Escape\nwait-idle\n", &why)) << why;
    ASSERT_TRUE(page->isAppearing());
    page->routePlanFinished(nullptr);
    WaitTop("QMapDetailViewController");
}

// ---- the city list's search and the card cell

TEST(SearchCityList, PerCitySearchKeepsTheProvinceHalf) {
    // Columns: last district, the entry's district, the new district.
    const struct {
        int last, entry, expected;
    } cases[] = {
        {1 << 16 | 1, 2, 1 << 16 | 2},
        {5 << 16, 7 << 16 | 3, 5 << 16 | 3},
        {5 << 16 | 9, 0, 5 << 16},
    };
    for (const auto& c : cases) {
        QNaviSearchByNameInParam last;
        last.nDistrictID = c.last;
        last.strName = "咖啡";
        last.eSortType = 1;
        last.unPoiCount = 100;
        last.circleRegion = qsearch::searchCircle(QCoordinate{39.5, 115.25});
        QMSearchPoiInfo city;
        city.nDistrictID = c.entry;
        const auto next = qsearch::citySearchParam(last, city);
        EXPECT_EQ(next->nDistrictID, c.expected) << c.last;
        EXPECT_EQ(next->strName, "咖啡");
        EXPECT_EQ(next->eSortType, 1);
        EXPECT_EQ(next->unPoiCount, 100);
        EXPECT_EQ(next->circleRegion->centerPoint->longitude, 11525000);
        EXPECT_EQ(next->circleRegion->centerPoint->latitude, 3950000);
        EXPECT_EQ(next->circleRegion->radius, 5000);
    }
}

TEST(POITableViewCell, PositionAndTypeRestyleTheCard) {
    auto cell = tamor_platform::View::Make<QPOITableViewCell>("c");
    EXPECT_EQ(cell->position(), 2);
    EXPECT_EQ(cell->type(), 0);
    // Columns: position, card picture.
    const std::pair<int, const char*> positions[] = {{0, "search_poi_cell_single"},
                                                     {1, "search_poi_cell_top"},
                                                     {2, "search_poi_cell_middle"},
                                                     {3, "search_poi_cell_bottom"},
                                                     {-1, "search_poi_cell_bottom"}};
    for (const auto& [position, name] : positions) {
        cell->setPosition(position);
        EXPECT_EQ(QPOITableViewCell::cardImageName(cell->position()), name) << position;
    }
    // Columns: type, title font, right margin, address shown, button shown.
    const struct {
        int type;
        double font, margin;
        bool address, button;
    } types[] = {{0, 18, 15, false, false}, {1, 16, 15, true, false}, {2, 16, 75, true, true}};
    for (const auto& t : types) {
        cell->setType(t.type);
        EXPECT_EQ(cell->titleLabel().fontSize(), t.font) << t.type;
        EXPECT_EQ(cell->labelRightMargin(), t.margin) << t.type;
        EXPECT_EQ(!cell->detailLabel().hidden(), t.address) << t.type;
        EXPECT_EQ(!cell->distanceBtn().hidden(), t.button) << t.type;
    }
}

}  // namespace

// ---- the city drop-down and the test page

TEST(QCityPickerViewRows, RowsShownByCitiesAndOrientation) {
    // Columns: cities, orientation, rows shown.
    const struct {
        size_t cities;
        int orientation;
        double rows;
    } cases[] = {
        {4, tamor_platform::kPortrait, 3.6},
        {3, tamor_platform::kPortrait, 3},
        {2, tamor_platform::kPortrait, 2},
        {0, tamor_platform::kPortrait, 0},
        {2, tamor_platform::kLandscapeLeft, 1.6},
        {1, tamor_platform::kLandscapeRight, 1},
        {4, tamor_platform::kPortraitUpsideDown, 3.6},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(QCityPickerView::visibleRows(c.cities, c.orientation), c.rows)
            << c.cities << " " << c.orientation;
}

TEST_F(SearchPagesTest, CityDropDownListsCitiesAndStoresThePick) {
    QSearchManager* manager = QSearchManager::shareManager();
    const auto saved = manager->downloadedCities;
    std::vector<CityResInfo> cities(4);
    const char* names[] = {"甲市", "乙市", "丙市", "丁市"};
    for (int i = 0; i < 4; ++i) {
        cities[static_cast<size_t>(i)].cityID = std::to_string(i + 11);
        cities[static_cast<size_t>(i)].cityName = names[i];
    }
    manager->downloadedCities = [&cities] { return cities; };
    auto button = tamor_platform::View::Make<tamor_platform::Button>();
    button->SetTitle("乙市");
    {
        auto picker = tamor_platform::View::Make<QCityPickerView>(button.get());
        EXPECT_EQ(picker->optionList(), (std::vector<std::string>{"甲市", "乙市", "丙市", "丁市"}));
        EXPECT_EQ(picker->selectedIndex(), 1);
        EXPECT_DOUBLE_EQ(picker->listHeight(), 3.6 * 37 + 30);
        EXPECT_EQ(picker->downloadCityBtn()->CurrentTitle(), "下载其他城市");
        EXPECT_DOUBLE_EQ(picker->downloadCityBtn()->frame().y(), 3.6 * 37);
        // Picking the third row.
        picker->setSelectedIndex(2);
        picker->cityPickerChanged();
        EXPECT_EQ(manager->lastSelectedCityID(), 13);
        EXPECT_EQ(QCommonLiteStorage::getInstance()->getStorage().intValueForKey(kLastSelectedCityIDKey, -1), 13);
        EXPECT_EQ(button->CurrentTitle(), "丙市");
    }
    // Two cities; a title that is no downloaded city: the last selected
    // city's name and no row.
    cities.resize(2);
    cities[1].cityID = "13";
    button->SetTitle("某地");
    manager->setLastSelectedCityID(13);
    auto picker = tamor_platform::View::Make<QCityPickerView>(button.get());
    EXPECT_EQ(button->CurrentTitle(), "乙市");
    EXPECT_EQ(picker->selectedIndex(), -1);
    EXPECT_DOUBLE_EQ(picker->listHeight(), 2 * 37 + 30);
    picker->refreshHeightWithOrientation(tamor_platform::kLandscapeLeft);
    EXPECT_DOUBLE_EQ(picker->listHeight(), 1.6 * 37 + 30);
    manager->downloadedCities = saved;
}

TEST_F(SearchPagesTest, TheTestPageDetachesItsSearchesWhenReplacedAndWhenGone) {
    QNaviSearchProxy* proxy = QNaviSearchProxy::sharedProxy();
    auto page = std::make_shared<SearchTestViewController>();
    page->view();
    logic.Hold();
    page->textField()->SetText("咖啡");
    page->searchByName();
    ASSERT_TRUE(logic.WaitForHeld(20000));
    auto first = page->operation();
    page->searchByName();
    auto second = page->operation();
    ASSERT_NE(first, second);
    // The replaced one still runs, detached.
    ASSERT_TRUE(proxy->findModelByOperation(first.get()));
    EXPECT_EQ(proxy->findModelByOperation(first.get())->originDelegate, nullptr);
    EXPECT_EQ(proxy->findModelByOperation(second.get())->originDelegate, page.get());
    page.reset();
    EXPECT_EQ(proxy->findModelByOperation(second.get())->originDelegate, nullptr);
    logic.Release();
    ASSERT_TRUE(Settle([&] { return proxy->queue().empty(); }));

    // A page that stays prints the name search's results.
    page = std::make_shared<SearchTestViewController>();
    page->view();
    page->textField()->SetText("咖啡");
    page->searchByName();
    ASSERT_TRUE(Settle([&] { return !page->resultLabel()->text().empty(); }));
    EXPECT_EQ(page->resultLabel()->text().rfind("poi count = ", 0), 0u) << page->resultLabel()->text();
}
