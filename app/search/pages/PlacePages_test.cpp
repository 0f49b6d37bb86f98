// The place pages in the whole application (AppHarness) over a scripted
// engine: the POI map page by its opener (swipes, map places, the route
// node, the return, the call), the favourites page (browser and picker,
// selection, deletion, rename), the nearby page (grid, categories, alerts,
// centre, keyword field) and the category tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviNotifications.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/search/QNaviSearchProxy.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QAroundViewController.h"
#include "app/search/pages/QFavoriteViewController.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "app/search/pages/QMoreCategoryViewController.h"
#include "app/search/pages/QPOIPickerViewController.h"
#include "app/search/pages/QPOITableViewCell.h"
#include "app/search/pages/QSearchViewController.h"
#include "app/settings/QSettingManager.h"
#include "engine/guidance/route_plan/RPConfig.h"
#include "logic/src/navi_logic_msg.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/LocationService.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"
#include "testsupport/app/AppHarness.h"
#include "testsupport/applogic/OfflineDataFixture.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "vi/vos/vsi/VMsg.h"

namespace {

using tamor_platform::MainQueue;
using tamor_platform::NotificationCenter;
using tamor_test::AppHarness;
using tamor_test::ScriptedNaviLogic;

constexpr int kCity = 1 << 16 | 1;

QFavoriteItemPtr Place(const std::string& name, uint32_t lon = 11500000, uint32_t lat = 3900000,
                       const std::string& tel = "") {
    auto p = std::make_shared<QFavoriteItem>();
    p->poiType = 1;
    p->poiName = name;
    p->poiLocation = {lon, lat};
    p->tel = tel;
    return p;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class PlacePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The centre's district (province 1 of the generated data).
        logic.AddDistrict(2, kCity, 1, 1, "平泰市", {11400000, 3800000}, {11600000, 4000000});
        app.setLogicCalls(&logic.Calls());
        std::string why;
        ASSERT_TRUE(app.Launch(&why)) << why;
        QCommonLiteStorage::getInstance()->getStorage().removeValueForKey(kQSearchHasShowAlert);
        QCommonLiteStorage::getInstance()->getStorage().setValue(std::string("1"), "POI_Detail_First_Show");
        tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kAuthorised);
    }
    void TearDown() override {
        logic.Release();
        tamor_platform::LocationService::OverrideAccess(std::nullopt);
        tamor_platform::Application::Shared().openURLHook = nullptr;
    }
    void Run(const std::string& script) {
        std::string why;
        ASSERT_TRUE(app.Run(script, &why)) << why;
    }
    bool Settle(const std::function<bool()>& done) { return MainQueue::RunUntil(done, 20000); }
    template <class T>
    T* Top() {
        return dynamic_cast<T*>(qnavi::QBaseNavigationController::GetInstance()->top());
    }
    // The POI map page of the list, pushed and shown.
    std::shared_ptr<QMapPOIViewController> OpenPoi(int from, std::vector<QFavoriteItemPtr> list, int index = 0) {
        auto page = std::make_shared<QMapPOIViewController>();
        page->setControllerFrom(from);
        page->setNeedChangeScale(from != 1);
        page->initPoiArray(std::move(list));
        page->initSelectedPoiIndex(index);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        Run("wait-idle\n");
        return page;
    }
    // The favourites page with these favourites stored (in this order).
    std::shared_ptr<QFavoriteViewController> OpenFavorites(const std::vector<std::string>& names, int from = 0) {
        logic.favorites.clear();
        unsigned id = 100;
        for (const std::string& n : names) {
            auto r = QFavoriteModel::objectToStruct(*Place(n, 11500000 + id, 3900000));
            r.id = id++;
            logic.favorites.push_back(r);
        }
        auto page = std::make_shared<QFavoriteViewController>();
        page->setControllerFrom(from);
        qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
        Run("wait-idle\n");
        return page;
    }
    std::vector<std::string> Stored() const {
        std::vector<std::string> out;
        for (const auto& f : logic.favorites) out.push_back(QFavoriteModel::structToObject(f)->poiName);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> Rows(QFavoriteViewController& page) {
        std::vector<std::string> out;
        for (const auto& item : page.favoriteDataSource()) out.push_back(item->poiName);
        return out;
    }

    ScriptedNaviLogic logic;
    AppHarness app;
};

// ---- the POI map page

TEST_F(PlacePagesTest, FromTheFavouritesNoMapPlacesNoSwipesAndAFavouriteNode) {
    auto page = OpenPoi(0, {Place("家")});
    EXPECT_EQ(page->title(), "家");
    EXPECT_EQ(page->pageDelegate()->controllerFrom(), 0);
    page->onHandleLeftAndRightGesture(tamor_platform::kSwipeLeft);
    EXPECT_EQ(page->model()->selectedIndex(), 0u);
    // The route's end is the favourite, as source 5.
    page->pressNaviBtn();
    const auto node = QNaviRoutePlanManager::getInstance()->getNodeAtIndex(1);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->sourceType, kQNaviNodeFavorite);
    EXPECT_EQ(node->title, "家");
    EXPECT_DOUBLE_EQ(node->pos->x, 115.0);
    // From a result list the node is a search result.
    Run("key Escape\nwait-idle\n");
    auto list = OpenPoi(2, {Place("店")});
    list->pressNaviBtn();
    EXPECT_EQ(QNaviRoutePlanManager::getInstance()->getNodeAtIndex(1)->sourceType, kQNaviNodePoi);
}

// Back in the same frame as the distance button, before the engine answers:
// the place page has left the stack, so the route it asked for opens no
// route page (with its count-down into guidance), even while the page is
// still held (as its slide out holds it).
TEST_F(PlacePagesTest, BackRightAfterTheDistanceTapOpensNoRoutePage) {
    // Planned online: no offline data is needed.
    QSettingManager::sharedManager()->setCalcNetMode(kQNaviNetOnline);
    tamor_test::SetNetworkReachable(true);
    navi::CRPConfig::SetDefaultRouteHost("127.0.0.1:9");
    tamor_platform::LocationFix fix;
    fix.longitude = 115.0;
    fix.latitude = 39.0;
    fix.horizontalAccuracy = 5;
    QMapLocationManager::getInstance()->locationManagerDidUpdateToLocation(&fix);
    const auto stack = app.stack();
    auto page = OpenPoi(2, {Place("店", 11502000, 3902000)});
    logic.ClearLog();
    page->pressNaviBtn();
    ASSERT_EQ(logic.LogOf("guidanceCalcNaviRoute").size(), 1u) << ::testing::PrintToString(logic.Log());
    Run("key Escape\n");
    const _tamor_vi::_MsgParam_t done{4099, 0, 0};
    NotificationCenter::Default().Post(navi::kNotificationUpdateUI, &done);
    Run("wait 8000\nwait-idle\n");
    EXPECT_EQ(app.stack(), stack);
    navi::CRPConfig::SetDefaultRouteHost(navi::CRPConfig::kDefaultRouteHost);
    QSettingManager::sharedManager()->setCalcNetMode(kQNaviNetOffline);
    QMapLocationManager::getInstance()->stopUpdate();
}

TEST_F(PlacePagesTest, FromThePlainMapNoSwipesAndTheReturnDoesNotSlide) {
    auto page = OpenPoi(1, {Place("甲"), Place("乙")});
    page->onHandleLeftAndRightGesture(tamor_platform::kSwipeLeft);
    EXPECT_EQ(page->title(), "甲");
    page->pressReturnBtn();
    EXPECT_FALSE(tamor_platform::View::AnimationsRunning());
    EXPECT_EQ(app.top(), "QHomeViewController");
    // From the list's map button the page leaves behind a flip.
    auto flipped = OpenPoi(4, {Place("甲")});
    flipped->pressReturnBtn();
    EXPECT_TRUE(qnavi::QBaseNavigationController::GetInstance()->view()->HasAnimation("Showinfo"));
    EXPECT_EQ(app.top(), "QHomeViewController");
    Run("wait-idle\n");
    // Any other opener: the return slides.
    auto slid = OpenPoi(2, {Place("甲")});
    slid->pressReturnBtn();
    EXPECT_TRUE(tamor_platform::View::AnimationsRunning());
    Run("wait-idle\n");
}

TEST_F(PlacePagesTest, TurnedSidewaysAndBackThePanelStandsOnTheScreensBottomEdge) {
    auto page = OpenPoi(2, {Place("甲")});
    tamor_platform::View* v = page->view().get();
    QMapPOIDetailHeaderView* panel = page->headerView();
    auto in = [v](tamor_platform::View* x) { return x->ConvertRectTo(x->bounds(), v); };
    // Columns: the turn, the page's size (the screen less the status bar),
    // the panel opened before the turn.
    const struct {
        const char* turn;
        double w, h;
        bool open;
    } cases[] = {{"orient 3", 480, 300, false},
                 {"orient 1", 320, 460, false},
                 {"orient 4", 480, 300, true},
                 {"orient 1", 320, 460, true},
                 {"orient 3", 480, 300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.turn) + (c.open ? " open" : " closed"));
        if (panel->isPOIDetailAllShow() != c.open) {
            panel->onHandleTapGensture();
            Run("wait-idle\n");
        }
        Run(std::string(c.turn) + "\nwait-idle\n");
        EXPECT_EQ(v->bounds().size, (tamor_platform::Size{c.w, c.h}));
        const tamor_platform::Rect p = in(panel);
        EXPECT_EQ(p.width(), c.w);
        // Closed: the name and address line shows above the bottom edge and
        // the keys below it; open: the whole panel ends at the bottom edge.
        EXPECT_EQ(p.y() + panel->getShowViewHeight(), c.h);
        if (c.open) EXPECT_EQ(p.maxY(), c.h);
        // The map's zoom keys stay clear above it.
        EXPECT_LE(in(page->floatingButtons().zoomView.get()).maxY(), p.y());
    }
    Run("orient 1\nwait-idle\n");
}

TEST_F(PlacePagesTest, SwipesMoveThroughTheListAndATappedPlaceGivesWayToTheSelectedOne) {
    // Columns: the list, the start, the swipes ('<' left, '>' right), the
    // titles shown after each.
    const struct {
        std::vector<std::string> list;
        int start;
        const char* swipes;
        std::vector<std::string> titles;
    } cases[] = {
        {{"甲"}, 0, "<>", {"甲", "甲"}},
        {{"甲", "乙", "丙"}, 2, "<", {"甲"}},
        {{"甲", "乙", "丙"}, 0, ">", {"丙"}},
        {{"甲", "乙", "丙"}, 1, "<<>", {"丙", "甲", "丙"}},
    };
    for (const auto& c : cases) {
        std::vector<QFavoriteItemPtr> list;
        for (const auto& n : c.list) list.push_back(Place(n));
        auto page = OpenPoi(2, list, c.start);
        std::vector<std::string> titles;
        for (const char* s = c.swipes; *s; ++s) {
            logic.ClearLog();
            page->onHandleLeftAndRightGesture(*s == '<' ? tamor_platform::kSwipeLeft : tamor_platform::kSwipeRight);
            titles.push_back(page->title());
            // Each shown place is the focused mark again.
            EXPECT_EQ(logic.Count("searchSetPoiLayerFocusItem"), 1);
        }
        EXPECT_EQ(titles, c.titles) << c.swipes;
        Run("key Escape\nwait-idle\n");
    }
    // A tapped place stands in; the next swipe shows the selected one again,
    // the one after moves on.
    auto page = OpenPoi(2, {Place("甲"), Place("乙"), Place("丙")}, 1);
    QFavoriteItem tapped = *Place("地图点");
    NotificationCenter::Default().Post(kQMapPOINotificationUseGeoPoi, &tapped);
    EXPECT_EQ(page->title(), "地图点");
    EXPECT_EQ(page->headerView()->poiNameLabel()->text(), "地图点");
    QFavoriteItem nameless = *Place("");
    NotificationCenter::Default().Post(kQMapPOINotificationUseGeoPoi, &nameless);
    EXPECT_EQ(page->title(), "地图点");
    page->onHandleLeftAndRightGesture(tamor_platform::kSwipeRight);
    EXPECT_EQ(page->title(), "乙");
    page->onHandleLeftAndRightGesture(tamor_platform::kSwipeRight);
    EXPECT_EQ(page->title(), "甲");
    // Leaving clears the marks and hides both layers.
    logic.ClearLog();
    Run("key Escape\nwait-idle\n");
    EXPECT_EQ(logic.LogOf("searchSetBkgLayerItems"), std::vector<std::string>{"searchSetBkgLayerItems 0"});
    EXPECT_EQ(logic.layersShown[3], 0);
    EXPECT_EQ(logic.layersShown[4], 0);
}

TEST_F(PlacePagesTest, TheFocusedMarkTakesTheNamesFirst32UnitsOnACharacterBoundary) {
    QFavoriteItem p = *Place(Repeat("国", 40));
    p.poiID = 77;
    _NE_Search_POIInfo_t r = QMapPOIViewController::focusRecord(p);
    EXPECT_EQ(r.unID, 77u);
    EXPECT_EQ(r.viewPoint.iLongitude, 11500000);
    EXPECT_EQ(tamor_test::GetUnits(r.strName.usName, 32), Repeat("国", 32));
    // A character beyond the first plane at units 31 and 32 is left out whole.
    p.poiName = Repeat("国", 31) + "\xF0\x9F\x98\x80" + "国";
    r = QMapPOIViewController::focusRecord(p);
    EXPECT_EQ(tamor_test::GetUnits(r.strName.usName, 32), Repeat("国", 31));
    EXPECT_EQ(r.strName.usName[31], 0);
    EXPECT_EQ(r.nTelCount, 0u);
    EXPECT_EQ(r.guidePoint.iLongitude, 0);
}

TEST_F(PlacePagesTest, TheCallDialsTheFirstNumbersDialableCharactersOnly) {
    // Columns: the place's telephone text, the address handed on ("" none).
    const struct {
        const char* tel;
        const char* url;
    } cases[] = {
        {"010-12345678", "telprompt://010-12345678"},
        {"010-1234/010-5678", "telprompt://010-1234"},
        {"(010) 8888 1234", "telprompt://01088881234"},
        {"?12;3", "telprompt://12;3"},
        {"#31#,9", "telprompt://#31#,9"},
        {"+86 10 1234, 5678", "telprompt://+86101234,5678"},
        {"12`rm -rf`", "telprompt://12"},
        {"无", ""},
        {"#*", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QMapPOIViewController::dialAddress(c.tel), c.url) << c.tel;
    std::vector<std::string> opened;
    tamor_platform::Application::Shared().openURLHook = [&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    auto page = OpenPoi(2, {Place("店", 11500000, 3900000, "010-1234/5678")});
    page->pressTelphoneBtn();
    auto none = OpenPoi(2, {Place("无号")});
    none->pressTelphoneBtn();
    EXPECT_EQ(opened, std::vector<std::string>{"telprompt://010-1234"});
    // The set-as-start record of a place without a number has none.
    const auto poi = QMapPOIViewController::favoritePoi2SearchPoi(*Place("无号"));
    EXPECT_EQ(poi->nTelCount, 0);
    EXPECT_TRUE(poi->telArray.empty());
    EXPECT_EQ(QMapPOIViewController::favoritePoi2SearchPoi(*Place("有", 1, 1, "110"))->telArray,
              std::vector<std::string>{"110"});
}

TEST_F(PlacePagesTest, TheDistanceButtonShowsItsWholeTitle) {
    // The result list's card and the panel: the title under the picture,
    // inside the button, for short and long distances.
    for (const char* title : {"7.1m", "727.1m", "1234km"}) {
        QPOITableViewCell cell("c");
        cell.SetFrame(tamor_platform::Rect(0, 0, 320, 56));
        cell.setType(2);
        cell.LayoutIfNeeded();
        cell.setDistanceTitle(title);
        const tamor_platform::Rect r = cell.distanceBtn().TitleFrame();
        EXPECT_GE(r.x(), 0) << title;
        EXPECT_LE(r.maxX(), cell.distanceBtn().bounds().width()) << title;
        EXPECT_GE(r.width(), tamor_platform::MeasureText(title, "", 12).width - 1e-9) << title;
        // Below the picture's arrow and above its frame, the whole line high.
        EXPECT_GE(r.y(), 20) << title;
        EXPECT_LE(r.maxY(), cell.distanceBtn().bounds().height() - 1) << title;
        EXPECT_GE(r.height(), tamor_platform::MeasureText(title, "", 12).height - 1e-9) << title;
    }
}

tamor_platform::Button* ButtonTitled(tamor_platform::View* v, const std::string& title) {
    if (auto* b = dynamic_cast<tamor_platform::Button*>(v); b && !b->hidden() && b->CurrentTitle() == title) return b;
    for (const auto& s : v->subviews())
        if (auto* b = ButtonTitled(s.get(), title)) return b;
    return nullptr;
}

TEST_F(PlacePagesTest, TheKeywordPagesBarNamesTheDataCityAndItsCancelIsWhite) {
    // The city picker's own list names province 1 otherwise ("北京市"); the
    // bar shows the search data's name of the district searched.
    auto page = QSearchViewController::shareSearchCtrl();
    page->setSelectedCityID(kCity);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    EXPECT_EQ(page->cityOptionBtn()->CurrentTitle(), "平泰市");
    auto* cancel = ButtonTitled(page->view().get(), "取消");
    ASSERT_TRUE(cancel);
    const tamor_platform::Color c = cancel->CurrentTitleColor();
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.b, 1);
    page->dismiss(false);
    Run("wait-idle\n");
}

// ---- the favourites page

TEST_F(PlacePagesTest, NoFavouritesShowTheEmptyViewAndDisableEditing) {
    auto page = OpenFavorites({});
    EXPECT_FALSE(page->noFavoriteView()->hidden());
    EXPECT_TRUE(page->favoriteTableView()->hidden());
    EXPECT_FALSE(page->editButton()->enabled());
    EXPECT_TRUE(app.showsText("您还没有收藏任何信息。"));
    EXPECT_TRUE(app.showsText("进入兴趣点图文页，展开后点击收藏按钮进行收藏。"));
    EXPECT_EQ(page->noFavoriteView()->picture()->ImageName(), "favorite_how_to_add");
    // In landscape the landscape picture, centred on the wider view.
    page->noFavoriteView()->updateWithOrientation(tamor_platform::kLandscapeLeft);
    EXPECT_EQ(page->noFavoriteView()->picture()->ImageName(), "favorite_how_to_add_lanscape");
    const auto* v = page->noFavoriteView();
    EXPECT_EQ(v->frame().width(), 480);
    EXPECT_NEAR(v->picture()->frame().x() + v->picture()->frame().width() / 2, 240, 0.5);
    EXPECT_NEAR(v->line2()->frame().width(), 384, 1e-9);
}

class Picked : public QFavoriteViewControllerDelegate {
public:
    void favoriteViewControllerDidSelectFavorite(QFavoriteViewController&, const QFavoriteItemPtr& item) override {
        picked.push_back(item->poiName);
    }
    std::vector<std::string> picked;
};

TEST_F(PlacePagesTest, APickerHidesEditingAndOpensNoMapPage) {
    Picked picked;
    auto page = std::make_shared<QFavoriteViewController>();
    page->setControllerFrom(1);
    page->delegate = &picked;
    logic.favorites = {QFavoriteModel::objectToStruct(*Place("公司"))};
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    EXPECT_TRUE(page->editButton()->hidden());
    Run("tap-text 公司\nwait 500\nwait-idle\n");
    EXPECT_EQ(picked.picked, std::vector<std::string>{"公司"});
    EXPECT_EQ(app.top(), "QFavoriteViewController");
    // A browser opens the map page on the favourite, as a favourite.
    page->delegate = nullptr;
    page->setControllerFrom(0);
    Run("tap-text 公司\nwait-page QMapPOIViewController 5000\nwait-idle\n");
    auto* map = Top<QMapPOIViewController>();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->controllerFrom(), 0);
    EXPECT_TRUE(map->list().size() == 1 && map->list()[0]->poiName == "公司");
}

TEST_F(PlacePagesTest, SelectingOneByOneSwitchesTheAllSelectTitle) {
    auto page = OpenFavorites({"a", "b", "c"});
    page->editButtonPressed();
    Run("wait-idle\n");
    EXPECT_EQ(page->editButton()->CurrentTitle(), "完成");
    auto* bar = page->favoriteBottomView();
    EXPECT_FALSE(bar->deleteButton()->enabled());
    auto cell = [&](int row) {
        return dynamic_cast<QFavoriteTableViewCell*>(page->favoriteTableView()->CellForRow({0, row}));
    };
    // Columns: the row whose select button is tapped, the all-select
    // title after it, the delete button's state.
    const struct {
        int row;
        const char* title;
        bool deletable;
    } steps[] = {{0, "全选", true},     {1, "全选", true},     {2, "取消选择", true},
                 {1, "取消选择", true}, {0, "取消选择", true}, {2, "全选", false}};
    for (const auto& s : steps) {
        ASSERT_TRUE(cell(s.row)) << s.row;
        cell(s.row)->pressSelectButton();
        EXPECT_EQ(bar->allSelectButton()->CurrentTitle(), s.title) << s.row;
        EXPECT_EQ(bar->deleteButton()->enabled(), s.deletable) << s.row;
    }
    // All at once, and back.
    bar->onClickAllSelectButton();
    EXPECT_EQ(page->favoriteDeleteArray(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(cell(2)->isCellSelected());
    EXPECT_EQ(bar->allSelectButton()->CurrentTitle(), "取消选择");
    bar->onClickAllSelectButton();
    EXPECT_TRUE(page->favoriteDeleteArray().empty());
    EXPECT_EQ(bar->allSelectButton()->CurrentTitle(), "全选");
    // A row tapped in edit mode neither opens nor selects.
    page->selectRow(1);
    Run("wait-idle\n");
    EXPECT_EQ(app.top(), "QFavoriteViewController");
    EXPECT_TRUE(page->favoriteDeleteArray().empty());
    // Shown again (the list read anew), the page leaves edit mode and its
    // selection: row numbers of the old list mean nothing in the new one.
    cell(2)->pressSelectButton();
    logic.favorites.erase(logic.favorites.begin());
    qnavi::QBaseNavigationController::GetInstance()->Push(std::make_shared<QMoreCategoryViewController>(), false);
    qnavi::QBaseNavigationController::GetInstance()->Pop(false);
    Run("wait-idle\n");
    EXPECT_FALSE(page->isTableViewEditing());
    EXPECT_TRUE(page->favoriteDeleteArray().empty());
    EXPECT_EQ(Rows(*page), (std::vector<std::string>{"b", "c"}));
}

TEST_F(PlacePagesTest, DeletingRowsThreeThenOneDeletesThoseTwoAndDeletingAllLeavesEditing) {
    auto page = OpenFavorites({"a", "b", "c", "d", "e"});
    ASSERT_EQ(Rows(*page), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    page->editButtonPressed();
    Run("wait-idle\n");
    for (int row : {3, 1})
        dynamic_cast<QFavoriteTableViewCell*>(page->favoriteTableView()->CellForRow({0, row}))->pressSelectButton();
    EXPECT_EQ(page->favoriteDeleteArray(), (std::vector<int>{3, 1}));
    page->onDeleteButtonPressed();
    Run("wait-idle\n");
    EXPECT_EQ(Stored(), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(Rows(*page), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_TRUE(page->isTableViewEditing());
    EXPECT_FALSE(page->favoriteBottomView()->deleteButton()->enabled());
    // Everything: edit mode ends, the bar goes, the empty view shows.
    page->onAllSelectButtonPressed(true);
    page->onDeleteButtonPressed();
    Run("wait-idle\n");
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(page->isTableViewEditing());
    EXPECT_EQ(page->editButton()->CurrentTitle(), "编辑");
    EXPECT_GE(page->favoriteBottomView()->frame().y(), page->view()->bounds().height());
    EXPECT_FALSE(page->noFavoriteView()->hidden());
    EXPECT_FALSE(page->editButton()->enabled());
}

// All selected and deleted while the store cannot write: the rows stay and
// the page says the deletion failed.
TEST_F(PlacePagesTest, DeletingAllThatTheStoreRefusesIsSaid) {
    auto page = OpenFavorites({"a", "b"});
    page->editButtonPressed();
    Run("wait-idle\n");
    logic.favoritesRefused = true;
    page->onAllSelectButtonPressed(true);
    page->onDeleteButtonPressed();
    Run("wait-idle\n");
    logic.favoritesRefused = false;
    EXPECT_EQ(Stored(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Rows(*page), (std::vector<std::string>{"a", "b"}));
    const auto shown = app.alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "删除失败!");
    tamor_platform::AlertView::Current()->Dismiss(0, false);
}

TEST_F(PlacePagesTest, RenamingChecksTheAliasAndTheRowShowsIt) {
    auto page = OpenFavorites({"北京站"});
    page->editButtonPressed();
    Run("wait-idle\n");
    // Columns: the alias typed, the alert it gives ("" none), the row shown.
    const struct {
        std::string alias;
        const char* alert;
        const char* row;
    } cases[] = {
        {"   ", "新名称不能为空且不能全是空格!", "北京站"},
        {"", "新名称不能为空且不能全是空格!", "北京站"},
        {Repeat("家", 31), "新名称最多30个字符!", "北京站"},
        {Repeat("家", 29) + " ", "", nullptr},
        {"老家 附近", "", "老家 附近"},
    };
    for (const auto& c : cases) {
        Run("tap-text 重命名\nwait-idle\n");
        auto* alert = tamor_platform::AlertView::Current();
        ASSERT_TRUE(alert) << c.alias;
        ASSERT_TRUE(alert->textField());
        EXPECT_EQ(alert->textField()->tag(), QFavoriteViewController::kRenameFieldTag);
        EXPECT_EQ(alert->textField()->placeholder, "名称");
        EXPECT_TRUE(alert->textField()->editing());
        alert->textField()->InsertText(c.alias);
        EXPECT_EQ(alert->textField()->text(), c.alias);
        alert->Dismiss(0, false);
        MainQueue::RunPending();
        const auto shown = app.alert();
        if (*c.alert) {
            ASSERT_TRUE(shown) << c.alias;
            EXPECT_EQ(shown->message, c.alert) << c.alias;
            tamor_platform::AlertView::Current()->Dismiss(0, false);
        } else {
            EXPECT_FALSE(shown) << c.alias;
        }
        Run("wait-idle\n");
        const std::string stored = QFavoriteModel::structToObject(logic.favorites[0])->otherName;
        EXPECT_EQ(stored, *c.alert ? std::string("") : c.alias) << c.alias;
        if (c.row) EXPECT_TRUE(app.showsText(c.row)) << c.alias;
        if (!*c.alert) {
            // Back to no alias for the next case.
            logic.favorites[0] = QFavoriteModel::objectToStruct(*Place("北京站", 11500100, 3900000));
            logic.favorites[0].id = 100;
        }
    }
}

// ---- the nearby page and the category tree

TEST_F(PlacePagesTest, TheGridHasThreeRowsOfItsHeightsAndCodedBackgrounds) {
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    for (const char* name : {"加油站", "停车场", "汽车服务", "银行", "餐饮", "酒店", "景点", "厕所", "更多"})
        EXPECT_TRUE(app.showsText(name)) << name;
    auto* grid = page->gridView();
    const double heights[] = {88, 85, 86};
    const char* codes[] = {"00", "01", "02", "10", "11", "12", "20", "21", "22"};
    for (int i = 0; i < 9; ++i) {
        auto* cell = grid->cellAtIndex(i);
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->frame().height(), heights[i / 3]) << i;
        EXPECT_EQ(cell->backgroundView()->ImageName(), std::string("grid_bg_") + codes[i]) << i;
        EXPECT_EQ(cell->selectedBackgroundView()->ImageName(), std::string("grid_bg_") + codes[i] + "_pressed") << i;
    }
    EXPECT_EQ(grid->tag(), QAroundViewController::kGridTag);
}

// A finger dragged from a category scrolls the page and opens nothing,
// upright and sideways, the mouse's drag as a finger's; sideways the last
// row comes into view so (the grid leaves only 7-point margins to the page
// itself). A tap still opens the category.
TEST_F(PlacePagesTest, ADragFromACategoryScrollsThePageAndOpensNothing) {
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    tamor_platform::Screen& screen = tamor_platform::Screen::Main();
    // Where a cell's point is on the upright screen.
    auto at = [&](int index, double fx, double fy) {
        auto* cell = page->gridView()->cellAtIndex(index);
        EXPECT_TRUE(cell) << index;
        if (!cell) return tamor_platform::Point{};
        const tamor_platform::Rect b = cell->bounds();
        return screen.ScreenToUpright(cell->ConvertTo({b.width() * fx, b.height() * fy}, nullptr));
    };
    auto text = [](tamor_platform::Point p) {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    };
    for (int orientation : {tamor_platform::kLandscapeRight, tamor_platform::kPortrait}) {
        SCOPED_TRACE(orientation);
        Run("orient " + std::to_string(orientation) + "\nwait-idle\n");
        const tamor_platform::Size screenSize = screen.UprightSize();
        // Up from 银行, the first of the middle row (sideways the last row
        // starts below the screen).
        const tamor_platform::Point from = at(3, 0.5, 0.5);
        Run("drag " + text(from) + " " + text({from.x, from.y - 100}) + " 600\nwait 300\nwait-idle\n");
        EXPECT_EQ(Top<QAroundViewController>(), page.get());
        EXPECT_TRUE(logic.LogOf("searchPoiByCircle").empty()) << ::testing::PrintToString(logic.Log());
        // The last row's foot is on the screen.
        EXPECT_LE(at(8, 0.5, 1).y, screenSize.height + 0.5);
        EXPECT_FALSE(page->gridView()->selectedCell());
    }
    Run("tap " + text(at(4, 0.5, 0.5)) + "\nwait 300\n");
    ASSERT_TRUE(Settle([&] { return !logic.LogOf("searchPoiByCircle").empty(); }));
    Run("wait-idle\n");
}

TEST_F(PlacePagesTest, AHotEntryWithoutIdsIsSearchedByTheCataloguesId) {
    auto page = std::make_shared<QAroundViewController>();
    page->hotCatalogs = {{"加油站", "jiayouzhan", {}}, {"无此类", "x", {}}};
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    page->gridViewDidSelectCellAtIndex(*page->gridView(), 0);
    // The package's table names 加油站 0x7B40.
    EXPECT_EQ(page->typeIDs(), std::vector<int>{0x7B40});
    ASSERT_TRUE(Settle([&] { return !logic.LogOf("searchPoiByCircle").empty(); }));
    EXPECT_NE(logic.LogOf("searchPoiByCircle").back().find("types=31552"), std::string::npos)
        << logic.LogOf("searchPoiByCircle").back();
    Run("wait-idle\n");
    page->gridViewDidSelectCellAtIndex(*page->gridView(), 1);
    EXPECT_EQ(page->typeIDs(), std::vector<int>{0});
}

// The category tree opened from the nearby page, then the nearby page
// dropped from under it and freed: a category chosen on the tree reaches
// no freed page.
TEST_F(PlacePagesTest, TheCategoryTreeOutlivingTheNearbyPageHandsBackNothing) {
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    const auto nav = qnavi::QBaseNavigationController::GetInstance();
    nav->Push(page, false);
    Run("wait-idle\n");
    page->gridViewDidSelectCellAtIndex(*page->gridView(), 8);
    Run("wait-idle\n");
    const auto more = std::dynamic_pointer_cast<QMoreCategoryViewController>(nav->stack().back());
    ASSERT_TRUE(more);
    nav->SetStack({nav->stack().front(), more}, false);
    std::weak_ptr<QAroundViewController> gone = page;
    page.reset();
    Run("wait-idle\n");
    ASSERT_TRUE(gone.expired());
    more->selectRow({0, 0});
    Run("wait-idle\n");
    EXPECT_EQ(app.top(), "QMoreCategoryViewController");
}

TEST_F(PlacePagesTest, TheMorePagesCategoryIsTheOneTheNoResultAlertRepeatsOnline) {
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    QMoreCategoryViewController more;
    page->categoryViewController(more, {0x1081, 0x1082}, "超市");
    ASSERT_TRUE(Settle([&] { return app.alert().has_value(); })) << ::testing::PrintToString(logic.Log());
    EXPECT_EQ(app.alert()->tag, 78);
    EXPECT_EQ(app.alert()->title, "无结果提示");
    const auto first = logic.LogOf("searchPoiByCircle");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("types=4225,4226"), std::string::npos) << first[0];
    EXPECT_NE(first[0].find("circle=11500000,3900000,5000"), std::string::npos) << first[0];
    tamor_platform::AlertView::Current()->Dismiss(1, false);
    ASSERT_TRUE(Settle([&] { return logic.LogOf("searchPoiByCircle").size() == 2; }));
    EXPECT_NE(logic.LogOf("searchPoiByCircle")[1].find("types=4225,4226"), std::string::npos);
    EXPECT_EQ(logic.searchMode, 1);
    Run("wait-idle\n");
}

TEST_F(PlacePagesTest, AroundAGivenPointTheResultsMeasureFromIt) {
    logic.AddPlace(9, "超市甲", 11500100, 3900100, kCity, 0x1081, "一路1号");
    auto page = std::make_shared<QAroundViewController>();
    page->setSelectedAroundScopeType(1);
    page->setLocation(QCoordinate{39.0, 115.0});
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    page->startRequestPOIWithTypeIDs({0x1081}, "超市");
    ASSERT_TRUE(Settle([&] { return app.top() == "QPOIPickerViewController"; }))
        << ::testing::PrintToString(logic.Log());
    Run("wait-idle\n");
    auto* list = Top<QPOIPickerViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "超市");
    EXPECT_TRUE(list->multiTarget);
    EXPECT_DOUBLE_EQ(list->location.latitude, 39.0);
    EXPECT_DOUBLE_EQ(list->location.longitude, 115.0);
    EXPECT_EQ(list->list().size(), 1u);
}

TEST_F(PlacePagesTest, TheKeywordFieldAroundThePositionWaitsForAFix) {
    std::optional<tamor_platform::LocationFix> fix;
    QSearchManager* search = QSearchManager::shareManager();
    const auto source = search->locationSource;
    const auto status = search->locationServicesStatus;
    search->locationSource = [&fix] { return fix; };
    search->locationServicesStatus = [] { return 0; };
    auto page = std::make_shared<QAroundViewController>();
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait 200\n");
    EXPECT_EQ(page->locationLabel()->text(), "正在定位...");
    // (The appearance's own request already shows the overlay over the
    // field.)
    EXPECT_FALSE(page->textFieldShouldBeginEditing());
    Run("wait 300\n");
    EXPECT_EQ(app.top(), "QAroundViewController");
    EXPECT_FALSE(app.overlays().empty());
    // The position comes: the keyword page opens bound to it.
    tamor_platform::LocationFix f;
    f.longitude = 114.994;
    f.latitude = 38.9985;
    fix = f;
    NotificationCenter::Default().Post(kQNotificationLocationSuccess, nullptr);
    ASSERT_TRUE(Settle([&] { return app.top() == "QSearchViewController"; }));
    auto* keyword = Top<QSearchViewController>();
    ASSERT_TRUE(keyword);
    EXPECT_TRUE(keyword->multiTarget);
    EXPECT_EQ(keyword->sortType, 1);
    EXPECT_FALSE(keyword->showCityPicker());
    EXPECT_TRUE(keyword->location.valid());
    EXPECT_EQ(keyword->selectedCityID(), kCity);
    Run("wait-idle\n");
    search->locationSource = source;
    search->locationServicesStatus = status;
}

class Chosen : public QMoreCategoryViewControllerDelegate {
public:
    void categoryViewController(QMoreCategoryViewController&, const std::vector<int>& ids,
                                const std::string& name) override {
        chosen.push_back({name, ids});
    }
    std::vector<std::pair<std::string, std::vector<int>>> chosen;
};

TEST_F(PlacePagesTest, AnOpenedGroupShowsItsHeaderAtTheTopOfTheList) {
    // Twelve groups of three: opening one far down scrolls it up, header
    // first, and the header stays within the list below the bar.
    tamor_test::TempDir dir;
    std::string tree = "[";
    for (int g = 0; g < 12; ++g)
        tree += std::string(g ? "," : "") + "{\"title\": \"组" + std::to_string(g) +
                "\", \"items\": [{\"title\": \"一\", \"id\": 1}, {\"title\": \"二\", \"id\": 2}, "
                "{\"title\": \"三\", \"id\": 3}]}";
    std::ofstream(dir.file("tree.json")) << tree << "]";
    auto page = std::make_shared<QMoreCategoryViewController>();
    page->catalogPath = dir.file("tree.json");
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    auto* table = page->tableView();
    for (int g : {0, 5, 11}) {
        SCOPED_TRACE(g);
        auto header = std::dynamic_pointer_cast<tamor_platform::Button>(table->HeaderView(g));
        ASSERT_TRUE(header);
        page->pressHeaderBtn(*header);
        Run("wait-idle\n");
        const double top = table->contentOffset().y, bottom = top + table->bounds().height();
        const tamor_platform::Rect h = table->RectForHeader(g);
        EXPECT_GE(h.y(), top) << "the header is above the list's top";
        EXPECT_LE(h.maxY(), bottom);
        EXPECT_LT(table->RectForRowAt({g, 0}).y(), bottom) << "the first row is not shown";
        // The list's top is the bar's bottom.
        const tamor_platform::Rect inPage = table->ConvertRectTo(table->bounds(), page->view().get());
        EXPECT_GE(inPage.y(), 44);
    }
}

TEST_F(PlacePagesTest, TheCategoryTreeOpensOneGroupAtATimeAndReadsHexadecimalIds) {
    tamor_test::TempDir dir;
    std::ofstream(dir.file("tree.json")) << R"([
      {"title": "甲组", "items": [{"title": "一", "id": "a1"}, {"title": "二", "id": ["10", "ff"]}]},
      {"title": "乙组", "items": [{"title": "三", "id": "0x1f"}, {"title": "四", "id": 31}]},
      {"title": "丙组", "items": [{"title": "五", "id": "1F"}]}])";
    Chosen chosen;
    auto page = std::make_shared<QMoreCategoryViewController>();
    page->catalogPath = dir.file("tree.json");
    page->delegate = &chosen;
    qnavi::QBaseNavigationController::GetInstance()->Push(page, false);
    Run("wait-idle\n");
    auto* table = page->tableView();
    auto rows = [&] {
        std::vector<int> n;
        for (int s = 0; s < table->NumberOfSections(); ++s) n.push_back(table->NumberOfRows(s));
        return n;
    };
    EXPECT_EQ(page->title(), "更多分类");
    EXPECT_EQ(rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(page->selectedSection(), -1);
    auto header = [&](int g) { return std::dynamic_pointer_cast<tamor_platform::Button>(table->HeaderView(g)); };
    // Open the first, then the third (the first closes), then close it.
    page->pressHeaderBtn(*header(0));
    EXPECT_EQ(rows(), (std::vector<int>{2, 0, 0}));
    EXPECT_TRUE(header(0)->selected());
    page->pressHeaderBtn(*header(2));
    EXPECT_EQ(rows(), (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(header(0)->selected());
    EXPECT_TRUE(header(2)->selected());
    EXPECT_EQ(page->selectedSection(), 2);
    page->pressHeaderBtn(*header(2));
    EXPECT_EQ(rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(page->selectedSection(), -1);
    EXPECT_EQ(page->selectedHeader(), nullptr);
    Run("wait-idle\n");
    // Choosing: the ids as numbers; a number as id sends nothing.
    for (auto ip : {tamor_platform::IndexPath{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}) page->selectRow(ip);
    ASSERT_EQ(chosen.chosen.size(), 4u);
    EXPECT_EQ(chosen.chosen[0], (std::pair<std::string, std::vector<int>>{"一", {161}}));
    EXPECT_EQ(chosen.chosen[1], (std::pair<std::string, std::vector<int>>{"二", {16, 255}}));
    EXPECT_EQ(chosen.chosen[2], (std::pair<std::string, std::vector<int>>{"三", {31}}));
    EXPECT_EQ(chosen.chosen[3], (std::pair<std::string, std::vector<int>>{"五", {31}}));
    // Columns: the text, its number.
    const struct {
        const char* text;
        int value;
    } hex[] = {{"a1", 161}, {"0x1f", 31}, {"0X1F", 31}, {"ff zz", 255}, {"", 0}, {"zz", 0}, {"7B40", 0x7B40}};
    for (const auto& h : hex) EXPECT_EQ(QMoreCategoryViewController::hexString2Decimal(h.text), h.value) << h.text;
    // A missing tree shows no groups.
    auto empty = std::make_shared<QMoreCategoryViewController>();
    empty->catalogPath = dir.file("none.json");
    qnavi::QBaseNavigationController::GetInstance()->Push(empty, false);
    Run("wait-idle\n");
    EXPECT_TRUE(empty->catalogList().empty());
}

}  // namespace
