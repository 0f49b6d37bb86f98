// The POI map page's parts below the page: the model's walk through the
// list, the panel (layout by orientation, expand, collapse and drag, the
// distance, the favourite button), the icon button and the page delegate's
// taps.
#include "app/commonmap/QMapPOIDetailHeaderView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QNLayout.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/commonmap/QMapPOIModel.h"
#include "app/commonmap/QMapPOIViewControllerDelegate.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "logic/src/navi_logic_search_if.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/location/LocationService.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "testsupport/applogic/ScriptedNaviLogic.h"
#include "tools/datagen/PageImageWriter.h"

namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::Rect;
using tamor_platform::View;

// Builds a place with the id 7, the type 1 and an address made from the name. Coordinates are in
// units of 1/100000 degree, so the defaults 11640000 and 3990000 mean 116.4 east and 39.9 north.
// Tests that need distinct places must set the id themselves.
QFavoriteItemPtr Place(const std::string& name, uint32_t lon = 11640000, uint32_t lat = 3990000,
                       const std::string& tel = "") {
    auto p = std::make_shared<QFavoriteItem>();
    p->poiID = 7;
    p->poiType = 1;
    p->poiName = name;
    p->address = name + "路1号";
    p->poiLocation = {lon, lat};
    p->tel = tel;
    return p;
}

// The package's pictures, drawn once.
const std::string& HeaderPackage() {
    // A function static, so the folder lasts for the whole test run and its path can be handed out
    // by reference. It is declared before the flag because the drawing needs the path.
    static tamor_test::TempDir dir;
    static const bool written = [] {
        std::string why;
        return tamor_datagen::WritePageImages(dir.path(), &why);
    }();
    // Checked on every call, so a failed drawing shows up in each test that asks for the package
    // and not just in the first.
    EXPECT_TRUE(written);
    return dir.path();
}

// Animations ended and their completions run.
void Settle() {
    // The order matters: the slides are ended first, then one turn of the run loop delivers what
    // they left queued. The panel posts its state after a slide, so a test must settle before it
    // counts posts or reads final frames.
    View::FinishAnimations();
    tamor_platform::RunLoop::Main().RunOnce();
}

// A null place becomes "-", so a missing one shows as a readable mismatch in the comparison
// instead of a crash.
std::vector<std::string> Names(const std::vector<QFavoriteItemPtr>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p ? p->poiName : "-");
    return out;
}

// Each row starts from its own index, so the rows don't depend on each other. In the first row the
// index goes 0, 1, 2 and then back to 0, because 2 + 1 reaches the list's size of 3.
TEST(QMapPOIModel, SwipesWrapBothWaysAndAnEmptyListStays) {
    QMapPOIModel model;
    EXPECT_EQ(model.getNextPoi(), nullptr);
    EXPECT_EQ(model.getLastPoi(), nullptr);
    // The calls on the empty list must leave the index alone, or a list set later would start from
    // the wrong place.
    EXPECT_EQ(model.selectedIndex(), 0u);
    model.initPoiArray({Place("甲"), Place("乙"), Place("丙")});
    // Columns: the start index, the moves ('n' next, 'l' last), the places
    // they show.
    const struct {
        unsigned start;
        const char* moves;
        std::vector<std::string> shown;
    } cases[] = {
        {0, "nnn", {"乙", "丙", "甲"}}, {0, "l", {"丙"}},        {2, "n", {"甲"}},
        {2, "ll", {"乙", "甲"}},        {1, "nl", {"丙", "乙"}},
    };
    for (const auto& c : cases) {
        model.initSelectedIndex(c.start);
        std::vector<QFavoriteItemPtr> shown;
        for (const char* m = c.moves; *m; ++m) shown.push_back(*m == 'n' ? model.getNextPoi() : model.getLastPoi());
        EXPECT_EQ(Names(shown), c.shown) << c.start << c.moves;
        // The place a move returns and the selected one must agree, since each move stores the
        // index it arrives at.
        EXPECT_EQ(model.getSelectedPoi()->poiName, c.shown.back()) << c.start << c.moves;
    }
    // One place: both ways show it again.
    model.initPoiArray({Place("甲")});
    model.initSelectedIndex(0);
    EXPECT_EQ(model.getNextPoi()->poiName, "甲");
    EXPECT_EQ(model.getLastPoi()->poiName, "甲");
    // The setter stores the index unchecked; the bound is applied on reading, so index 5 in a list
    // of one gives null.
    model.initSelectedIndex(5);
    EXPECT_EQ(model.getSelectedPoi(), nullptr);
}

// The model hands over all 150 places, and the limit of 100 comes from the logic layer's own
// function, which is why that one function replaces the scripted one here.
TEST(QMapPOIModel, AHundredAndFiftyPlacesMakeAHundredBackgroundMarksInListOrder) {
    // The scripted engine, but the logic layer's own layer items.
    tamor_test::ScriptedNaviLogic logic;
    // A copy of the scripted table with one entry exchanged. The global setter takes its address,
    // so the copy has to stay alive until the scripted table is put back at the end.
    NaviLogicCalls calls = logic.Calls();
    calls.searchSetBkgLayerItems = navi::NL_Search_SetBkgLayerItems;
    setNaviLogicCalls(&calls);
    QMapPOIModel model;
    std::vector<QFavoriteItemPtr> list;
    for (int i = 0; i < 150; ++i) {
        // Each place lies one unit further east and south than the one before and gets its own id,
        // so a mark in the wrong position can't pass for the right one.
        list.push_back(Place("店" + std::to_string(i), 11640000 + i, 3990000 - i));
        list.back()->poiID = 1000 + i;
    }
    model.initPoiArray(list);
    model.updateMapBkgLayerDataCache();
    _tamor_vi::CVBundle marks;
    ASSERT_EQ(navi::NL_Search_GetBkgLayerData(nullptr, &marks), 0);
    const auto* set = marks.GetBundleArray(_tamor_vi::CVString("dataset"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 100);
    // Each mark: id, longitude, latitude.
    for (int i : {0, 99}) {
        const auto* ud = (*set)[i].GetString(_tamor_vi::CVString("ud"));
        ASSERT_NE(ud, nullptr);
        // For the last mark kept, i = 99, this gives "1099_11640099_3989901".
        const std::string want =
            std::to_string(1000 + i) + "_" + std::to_string(11640000 + i) + "_" + std::to_string(3990000 - i);
        EXPECT_EQ(*ud, _tamor_vi::CVString(want.c_str()));
    }
    // No places: no marks.
    model.initPoiArray({});
    // The empty list has to clear the marks set above, not leave them; the nonzero answer below
    // says there is no data any more.
    model.updateMapBkgLayerDataCache();
    EXPECT_NE(navi::NL_Search_GetBkgLayerData(nullptr, &marks), 0);
    // The local table is about to go out of scope, so the global pointer goes back to the scripted
    // one first.
    setNaviLogicCalls(&logic.Calls());
}

// Lays a panel into a 320 by 460 root view with a scripted engine, a recording statistics sink and
// a manual clock. The tests drive the panel by its public calls and read frames, toasts and the
// number of state posts.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNaviMobStat::setDefaultStat(&stat);
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        root->AddSubview(panel);
        // Pinned to the left, right and bottom edges, the panel takes its width from the root, and
        // its bottom margin decides how much of it shows. The height of 100 is only a start value
        // that the first layout replaces.
        qnavi::QNLayout pin;
        pin.left = 0;
        pin.bottom = 0;
        pin.right = 0;
        pin.height = 100;
        qnavi::setLayout(panel.get(), pin);
        // The observer is registered under the fixture's address, by which TearDown removes it.
        // Only posts whose object is this panel count.
        NotificationCenter::Default().AddObserver(this, kQMapPOIHeaderStateChanged, nullptr,
                                                  [this](const tamor_platform::Notification& n) {
                                                      if (n.object == panel.get()) ++posted;
                                                  });
        // A fixed gibibyte of free space, so that storing a favourite doesn't depend on the disk
        // of the machine running the tests.
        panel->favoriteModel.availableDiskSpace = [] { return int64_t(1) << 30; };
    }
    // The notification centre, toasts, location access and default statistics outlive a test, so
    // they are put back here, even after a failed assertion has left the test early. The observer
    // and the statistics sink point into this fixture and must be gone before it is.
    void TearDown() override {
        NotificationCenter::Default().RemoveObserversOf(this);
        View::FinishAnimations();
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        tamor_platform::LocationService::OverrideAccess(std::nullopt);
        QNaviMobStat::setDefaultStat(nullptr);
    }
    // Lays out and then settles, so the frames read afterwards are final and the layout's state
    // post has been counted.
    void Lay(const QFavoriteItemPtr& poi, int orientation = tamor_platform::kPortrait) {
        panel->updateWithPOI(poi, orientation);
        Settle();
    }
    // The toasts queued since the last call (the centre queues two at most).
    static std::vector<std::string> Toasts() {
        // Reading empties the queue, so every call returns just what came since the one before.
        // Tests with many presses must drain it in between because of the limit of two.
        std::vector<std::string> out;
        for (const auto& e : qnavi::NaviTKAlertCenter::defaultCenter()->alerts()) out.push_back(e.message);
        qnavi::NaviTKAlertCenter::defaultCenter()->reset();
        return out;
    }

    // Members are built in this order: the clock, the package path and the scripted engine are in
    // place before the panel is constructed, and they are destroyed after it.
    tamor_platform::ManualClockScope clock{100000};
    tamor_test::ScopedEnv package_{"TAMOR_APP_PACKAGE", HeaderPackage().c_str()};
    tamor_test::ScriptedNaviLogic logic;
    tamor_test::LabelledRecordingStat stat;
    std::shared_ptr<View> root = View::Make<View>(Rect(0, 0, 320, 460));
    std::shared_ptr<QMapPOIDetailHeaderView> panel = View::Make<QMapPOIDetailHeaderView>();
    int posted = 0;
};

TEST_F(PanelTest, LayoutByOrientationAndALongNameInTwoLines) {
    Lay(Place("天安门"));
    // The height of the name and address part follows the measured text, so it is read from the
    // panel and the other figures are built on it.
    const double info = panel->infoView()->frame().height();
    // Portrait: two halves, then three thirds, 50 high.
    EXPECT_EQ(panel->startButton()->frame(), Rect(5, 2, 155, 50));
    // With margins of 5 the row is 320 - 10 = 310 wide, so each half is 155. The second row starts
    // at 2 + 50 + 5 = 57, and the part ends at 57 + 50 + 5 = 112.
    EXPECT_EQ(panel->endButton()->frame(), Rect(160, 2, 155, 50));
    EXPECT_EQ(panel->telephoneButton()->frame(), Rect(5, 57, 310.0 / 3, 50));
    EXPECT_EQ(panel->searchAroundButton()->frame().maxX(), 315);
    EXPECT_EQ(panel->controlsView()->frame(), Rect(0, info, 320, 112));
    EXPECT_EQ(panel->frame().height(), info + 112);
    // Collapsed: only the name and address part shows above the edge.
    EXPECT_EQ(panel->bottomMargin(), -112);
    EXPECT_EQ(panel->getShowViewHeight(), info);
    // Landscape: one row across the long side (the page as wide as it).
    root->SetFrame(Rect(0, 0, 480, 300));
    // The root is widened before the layout, since the panel is pinned to its edges and must come
    // out 480 wide.
    Lay(Place("天安门"), tamor_platform::kLandscapeLeft);
    EXPECT_EQ(panel->frame().width(), 480);
    // The row is 480 - 10 = 470 wide, a fifth of it 94. The first two buttons get 9 more, 103, and
    // the other three 6 less, 88; 2 * 103 + 3 * 88 is 470 again, so the row still ends at 475.
    EXPECT_EQ(panel->startButton()->frame(), Rect(5, 2, 470.0 / 5 + 9, 50));
    EXPECT_EQ(panel->searchAroundButton()->frame().maxX(), 5 + 2 * (470.0 / 5 + 9) + 3 * (470.0 / 5 - 6));
    EXPECT_EQ(panel->controlsView()->frame().height(), 57);
    // A name of 40 characters takes two lines at most; the address follows
    // it.
    std::string forty;
    // At 16 points forty full-width characters run to about 640 points, wider than the 480-point
    // panel, so the name can't fit on one line.
    for (int i = 0; i < 40; ++i) forty += "国";
    Lay(Place(forty));
    const double line = tamor_platform::MeasureText("国", "", 16).height;
    EXPECT_DOUBLE_EQ(panel->poiNameLabel()->frame().height(), 2 * line);
    // The name starts 15 below the top and the address follows with a gap of 5, so a second line
    // of the name pushes the address down by one line.
    EXPECT_DOUBLE_EQ(panel->addressLabel()->frame().y(), 15 + 2 * line + 5);
}

// The tap, the release and the cancel each post once after their slide, while the moves of a drag
// post nothing; the counts 1, 2, 3 and 5 rest on that.
TEST_F(PanelTest, EveryLayoutExpandAndCollapsePostsTheStateAndTheDragFollowsWithinItsLimits) {
    Lay(Place("天安门"));
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(panel->arrowButton()->selected());
    panel->onHandleTapGensture();
    Settle();
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(panel->isPOIDetailAllShow());
    EXPECT_EQ(panel->bottomMargin(), 0);
    EXPECT_TRUE(panel->arrowButton()->selected());
    // The tap records one event and the layout before it none, so the list holds exactly this
    // entry.
    EXPECT_EQ(stat.events, std::vector<std::string>{"2264 default"});
    EXPECT_EQ(panel->getShowViewHeight(), panel->frame().height());
    // A drag down follows the finger, then stops at the collapsed position.
    const double top = panel->frame().y();
    panel->panBegan(top + 10);
    EXPECT_TRUE(panel->isPanning());
    // The finger went from top + 10 to top + 60, so the margin follows by 50, from 0 to -50. Only
    // the distance from where the drag began counts, not where on the panel the finger is.
    panel->panMoved(top + 60);
    EXPECT_EQ(panel->bottomMargin(), -50);
    panel->panMoved(top + 300);  // beyond: stays where it was
    EXPECT_EQ(panel->bottomMargin(), -50);
    // This is exactly 112 below the start, the actions' height, and the limit itself is still
    // accepted. The move before went 290 down and was ignored as a whole, not cut to the limit.
    panel->panMoved(top + 122);
    EXPECT_EQ(panel->bottomMargin(), -112);
    // Released lower than it began: collapsed.
    panel->panEnded(top + 122);
    Settle();
    EXPECT_FALSE(panel->isPanning());
    EXPECT_FALSE(panel->isPOIDetailAllShow());
    EXPECT_EQ(panel->bottomMargin(), -112);
    EXPECT_EQ(posted, 3);
    // Upwards, and above the expanded position it stops following.
    const double collapsedTop = panel->frame().y();
    panel->panBegan(collapsedTop + 20);
    // The finger moves 60 up from its start at collapsedTop + 20, so the margin goes from -112 to
    // -52. The next move, 220 up, would pass 0 and changes nothing.
    panel->panMoved(collapsedTop - 40);
    EXPECT_EQ(panel->bottomMargin(), -52);
    panel->panMoved(collapsedTop - 200);
    EXPECT_EQ(panel->bottomMargin(), -52);
    // The finger is let go 20 above where it began, which expands the panel. The direction from
    // start to release decides, not how far the panel has come.
    panel->panEnded(collapsedTop);
    Settle();
    EXPECT_TRUE(panel->isPOIDetailAllShow());
    EXPECT_EQ(panel->bottomMargin(), 0);
    // A release where it began expands; a cancelled drag goes back.
    panel->panBegan(panel->frame().y());
    // The panel is expanded and the finger goes 30 down, so there is something for the cancel to
    // undo.
    panel->panMoved(panel->frame().y() + 30);
    panel->panCancelled();
    Settle();
    EXPECT_EQ(panel->bottomMargin(), 0);
    // Two more than after the first drag: one post from the release upwards and one from the
    // cancel.
    EXPECT_EQ(posted, 5);
}

TEST_F(PanelTest, DistancesFromThePositionOnThePlacesDatum) {
    // Columns: metres, the text.
    const struct {
        double metres;
        const char* text;
    } texts[] = {{999, "999.0m"}, {7.1, "7.1m"}, {1500, "1.5km"}, {999999, "1000.0km"}, {1234567, "1234km"}};
    // The unit is chosen before rounding: 999999 m is under 1000 km, so it keeps its decimal and
    // rounds up to "1000.0km". From 1000 km on the fraction is cut off, and 1234.567 becomes 1234.
    for (const auto& t : texts) EXPECT_EQ(QMapPOIDetailHeaderView::distanceText(t.metres), t.text) << t.metres;

    panel->location = QCoordinate{39.9, 116.4};
    // 0.01 degree north: 1111.95 m on a sphere of radius 6371 km.
    const double metres = 6371000.0 * 0.01 * M_PI / 180;
    // Compared as texts, so tiny differences in the distance formula don't matter; the literal
    // below pins the format as well.
    EXPECT_EQ(panel->calcDistance(Place("北", 11640000, 3991000)), QMapPOIDetailHeaderView::distanceText(metres));
    EXPECT_EQ(panel->calcDistance(Place("北", 11640000, 3991000)), "1.1km");
    Lay(Place("北", 11640000, 3991000));
    EXPECT_FALSE(panel->naviButton()->hidden());
    EXPECT_EQ(panel->naviButton()->CurrentTitle(), "1.1km");
    // The title sits under the picture, inside the button.
    const Rect title = panel->naviButton()->TitleFrame();
    EXPECT_GE(title.x(), 0);
    EXPECT_LE(title.maxX(), panel->naviButton()->bounds().width());
    // Below the picture's arrow and above its frame, the whole line high.
    EXPECT_GE(title.y(), 20);
    EXPECT_LE(title.maxY(), panel->naviButton()->bounds().height() - 1);
    // The small allowance is for floating-point rounding; a title really cut in height would still
    // fail.
    EXPECT_GE(title.height(), tamor_platform::MeasureText("1.1km", "", 12).height - 1e-9);
    // Empty: a place off the globe, no position, location services off.
    EXPECT_EQ(panel->calcDistance(Place("外", 11640000, 9100000)), "");
    tamor_platform::LocationService::OverrideAccess(tamor_platform::LocationAccess::kOff);
    EXPECT_EQ(panel->calcDistance(Place("北", 11640000, 3991000)), "");
    // The override is lifted before the next case, so that the empty text there comes from the
    // invalid position alone.
    tamor_platform::LocationService::OverrideAccess(std::nullopt);
    panel->location = QCoordinate::invalid();
    EXPECT_EQ(panel->calcDistance(Place("北", 11640000, 3991000)), "");
    Lay(Place("北", 11640000, 3991000));
    EXPECT_TRUE(panel->naviButton()->hidden());
}

TEST_F(PanelTest, TheFavouriteButtonByTheStoresAnswer) {
    const auto place = Place("云朵咖啡", 11640000, 3990000, "010-1234");
    Lay(place);
    EXPECT_EQ(panel->favoriteButton()->VisibleText(), "收藏");
    EXPECT_EQ(panel->telephoneButton()->icon().ImageName(), "telephone_btn");
    // 0: stored; pressed again: removed.
    panel->pressFavoriteBtn();
    // The text and the picture are both checked, since the button has to change both when the
    // store's answer comes.
    EXPECT_EQ(panel->favoriteButton()->VisibleText(), "已收藏");
    EXPECT_EQ(panel->favoriteButton()->icon().ImageName(), "icon_favorites_seleced");
    ASSERT_EQ(logic.favorites.size(), 1u);
    panel->pressFavoriteBtn();
    EXPECT_EQ(panel->favoriteButton()->VisibleText(), "收藏");
    EXPECT_TRUE(logic.favorites.empty());
    EXPECT_EQ(Toasts(), (std::vector<std::string>{"添加收藏成功", "删除收藏成功"}));
    // A removal the store refuses (a full or read-only Documents folder):
    // the favourite stays, and that is said.
    panel->pressFavoriteBtn();
    // Drains the toast of the store just made, so the check after the refused removal sees only
    // that removal's message.
    Toasts();
    logic.favoritesRefused = true;
    panel->pressFavoriteBtn();
    // The refusal is lifted before the checks, so a failure there doesn't leave the store refusing
    // the later steps.
    logic.favoritesRefused = false;
    EXPECT_EQ(panel->favoriteButton()->VisibleText(), "已收藏");
    EXPECT_EQ(logic.favorites.size(), 1u);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"存储空间已满或无法写入，更改未能保存"});
    // Removes the favourite that survived the refusal; the cases below are about adding and need a
    // store without it.
    panel->pressFavoriteBtn();
    ASSERT_TRUE(logic.favorites.empty());
    Toasts();
    // 3: no space; 2: full; 1: refused. The button stays.
    panel->favoriteModel.availableDiskSpace = [] { return int64_t(0); };
    panel->pressFavoriteBtn();
    EXPECT_EQ(Toasts(), std::vector<std::string>{"存储空间已满，添加收藏失败"});
    panel->favoriteModel.availableDiskSpace = [] { return int64_t(1) << 30; };
    for (unsigned i = 0; i < QFavoriteModel::kMaxFavorites; ++i) {
        // The fillers have ids from 5000 and positions of their own, so none of them is the
        // panel's place and the press remains an attempt to add.
        auto other = QFavoriteModel::objectToStruct(*Place("店" + std::to_string(i), 11600000 + i));
        other.id = 5000 + i;
        logic.favorites.push_back(other);
    }
    panel->pressFavoriteBtn();
    EXPECT_EQ(Toasts(), std::vector<std::string>{"收藏夹已满"});
    logic.favorites.clear();
    logic.hasFavorite = false;
    panel->pressFavoriteBtn();
    EXPECT_EQ(Toasts(), std::vector<std::string>{"添加收藏失败"});
    EXPECT_EQ(panel->favoriteButton()->VisibleText(), "收藏");
    // Eight presses in this test, stored, removed or refused: each is recorded once, whatever the
    // store answers.
    EXPECT_EQ(std::count(stat.events.begin(), stat.events.end(), "1249 default"), 8);
    // Without a telephone the call button shows disabled.
    Lay(Place("无电话"));
    EXPECT_EQ(panel->telephoneButton()->icon().ImageName(), "telephone_btn_disabled");
}

TEST(UIIconButton, PictureAndTextSideBySideCentredWithAGap) {
    auto b = View::Make<UIIconButton>();
    b->SetFrame(Rect(0, 0, 150, 50));
    b->setIcon("poi_start_icon", "设为起点");
    // Forces the layout at once; the frames of the picture and text are set there, not in setIcon.
    b->LayoutIfNeeded();
    const Rect icon = b->icon().frame(), text = b->textLabel().frame();
    EXPECT_DOUBLE_EQ(text.x(), icon.maxX() + 3);
    // The space left of the picture equals the space right of the text, which holds only if the
    // two are centred as one group. The vertical centre is 25, half of the height of 50.
    EXPECT_NEAR(icon.x() - 0, 150 - text.maxX(), 1e-9);
    EXPECT_NEAR(icon.y() + icon.height() / 2, 25, 1e-9);
    EXPECT_NEAR(text.y() + text.height() / 2, 25, 1e-9);
    EXPECT_EQ(b->VisibleText(), "设为起点");
}

TEST(QMapPOIViewControllerDelegate, AFavouritesPageIgnoresItemsOthersPostThem) {
    tamor_test::ScriptedNaviLogic logic;
    tamor_test::LabelledRecordingStat stat;
    QNaviMobStat::setDefaultStat(&stat);
    std::vector<std::string> posted;
    // The vector's address serves as the observer's key, so the observer must be removed before
    // the vector goes out of scope.
    NotificationCenter::Default().AddObserver(
        &posted, kQMapPOINotificationUseGeoPoi, nullptr, [&posted](const tamor_platform::Notification& n) {
            // The notification carries the place as a plain pointer, so its name is copied while
            // the callback runs.
            posted.push_back(static_cast<const QFavoriteItem*>(n.object)->poiName);
        });
    navi::_NE_Map_Item_t raw;
    raw.index = 3;
    raw.text = _tamor_vi::CVString("A1");
    raw.x = 116.4;
    raw.y = 39.9;
    auto item = std::make_shared<QPickItem>(&raw);
    QMapPOIModel model;
    QMapPOIViewControllerDelegate favourite(&model, 0), list(&model, 2);
    // Both delegates answer 1 for the item, so the return value can't tell them apart; the posted
    // list does.
    EXPECT_EQ(favourite.dealWithItem(item, {0, 0}), 1);
    favourite.tapDetectingViewGotLongPress(nullptr, {160, 260});
    EXPECT_TRUE(posted.empty());
    // The long press has to stop before the engine is asked at all, neither for the point's
    // position nor for its place.
    EXPECT_TRUE(logic.LogOf("searchByPoint").empty() && logic.LogOf("mapScreenToGeo").empty());
    EXPECT_EQ(list.dealWithItem(item, {0, 0}), 1);
    EXPECT_EQ(posted, std::vector<std::string>{"A1"});
    // A reverse-geocoded place keeps an empty name here (the page then
    // ignores it).
    QMSearchPoiInfo nameless;
    EXPECT_EQ(QMapSearchViewControllerDelegate::placeFromPoi(nameless, false)->poiName, "");
    EXPECT_EQ(QMapSearchViewControllerDelegate::placeFromPoi(nameless)->poiName, "无名路");
    NotificationCenter::Default().RemoveObserversOf(&posted);
    QNaviMobStat::setDefaultStat(nullptr);
}

}  // namespace
