// The guidance page's "more" menu, head-up display and camera page: the
// menu's opening and closing, its item layout and taps; the display's
// flip kept while guidance runs, its icon, direction words and bar; the
// camera page's distances, arrow and text line, and its camera running
// only while the page shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/navigation/QNaviARView.h"
#include "app/navigation/QNaviHeadUpDisplayView.h"
#include "app/navigation/QNaviMenuView.h"
#include "platform/clock/ProcessClock.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace {

using tamor_platform::Button;
using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;
using tamor_platform::Point;
using tamor_platform::Rect;
using tamor_platform::RunLoop;

// Storage keys that these tests set or that the views write back, such as the flip state the
// display stores when it closes. The storage is one object for the process, so a test that uses a
// further key must add it here, or its value carries over into the next test.
const char* const kFullScreenKeys[] = {"q_navi_menu_view_hidden",        "q_navi_hud_view_hidden",
                                       "q_navi_hudbutton_view_hidden",   "q_navi_hud_mirror_status",
                                       "q_navi_hud_car_direction",       "q_navi_ar_view_hidden",
                                       "q_navi_expand_road_view_hidden", "q_navi_turn_around_title",
                                       "q_navi_turn_around_icon",        "q_navi_turn_around_REST_distance"};

// Writes the picture package on the first call and hands every later call the same folder. The
// folder is declared before the flag because the flag's initialiser writes into it. The
// expectation sits outside the initialiser, so a failed write fails each test that builds the
// fixture and not just the first.
const std::string& Package() {
    static tamor_test::TempDir dir;
    static const bool written = [] {
        std::string why;
        return tamor_datagen::WritePageImages(dir.path(), &why);
    }();
    EXPECT_TRUE(written);
    return dir.path();
}

QMutableDictionary& G() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

// Posts the update notification with a view's class name as its payload. The tests check the view
// straight after this call without running the loop, so they count on the post being handled
// before it returns.
void Refresh(const char* name) {
    PlistValue names(std::string{name});
    NotificationCenter::Default().Post(qnavi::kNotificationQNaviUpdateSubviews, &names);
}

// Runs the main loop for the given milliseconds, so that delayed calls and animations come due at
// a known point in the test.
void Pass(uint64_t ms) { RunLoop::Main().RunFor(ms); }

// The package variable is set in the constructor and held as a member, so it is in place before a
// test body makes its first view and loads its first picture.
class FullScreenPages : public ::testing::Test {
protected:
    FullScreenPages() : package_("TAMOR_APP_PACKAGE", Package().c_str()) {}
    void SetUp() override {
        // The clock turns manual before a test makes its views, because the display starts its bar
        // timer in its constructor.
        tamor_platform::ProcessClock::UseManual(1000000);
        Clear();
    }
    // The order counts here. Animations are finished first, then the loop runs 10 s, twice the
    // bar's 5 s delay, so that what is still queued comes due inside this test. The orientation
    // and the keys are reset after that, and the real clock returns last because the run above
    // belongs to the manual one.
    void TearDown() override {
        tamor_platform::View::FinishAnimations();
        Pass(10000);
        tamor_platform::Application::Shared().SetOrientation(1, true);
        Clear();
        tamor_platform::ProcessClock::UseReal();
    }
    // With the keys gone a view falls back on its own defaults; the display, for example, counts
    // as hidden when its key is absent.
    static void Clear() {
        for (const char* k : kFullScreenKeys) G().removeValueForKey(k);
    }
    // Changes the storage without a notification, so a Refresh with the view's name has to follow
    // before the tests look for an effect.
    static void Set(const char* key, PlistValue v) { G().setValue(std::move(v), key); }
    tamor_test::ScopedEnv package_;
};

// ---- the menu ---------------------------------------------------------------------------

struct MenuPage : QNaviPanelDelegate {
    // Tags in the order of the taps, so a test can check both which items reported and that
    // nothing else did.
    std::vector<int> tags;
    void onMenuButtonClicked(int tag) override { tags.push_back(tag); }
};

TEST_F(FullScreenPages, MenuOpensOnceAndItsDarkLayerFollowsTheGrowth) {
    // Shared, as the animations hold views weakly.
    auto menuView = std::make_shared<QNaviMenuView>();
    QNaviMenuView& menu = *menuView;
    // Two methods differ by one capital: SetHidden is the platform view's plain setter, setHidden
    // the menu's own opening and closing. The plain one gives the test a hidden menu without going
    // through the code under test.
    menu.SetHidden(true);
    // Hidden already: nothing starts.
    menu.setHidden(true);
    EXPECT_EQ(menu.openings(), 0);
    // The key holds a string here and a Boolean in the display's tests, so the text "0" has to
    // read as "not hidden".
    Set("q_navi_menu_view_hidden", PlistValue(std::string("0")));
    Refresh("QNaviMenuView");
    // A second refresh and a direct setHidden(false) reach a menu that is already open. Neither
    // may start the growth again, so the count stays at 1.
    Refresh("QNaviMenuView");
    menu.setHidden(false);
    EXPECT_EQ(menu.openings(), 1);
    EXPECT_FALSE(menu.hidden());
    // It grows from the bottom-right corner; the dark layer waits for it.
    EXPECT_EQ(menu.anchorPoint(), (Point{0.9, 1.0}));
    EXPECT_TRUE(menu.HasAnimation(QNaviMenuView::kShowAnimation));
    EXPECT_TRUE(menu.bkView()->hidden());
    // Long enough for the growth to end; its end is what brings up the dark layer and leaves no
    // animation key behind.
    Pass(300);
    EXPECT_FALSE(menu.bkView()->hidden());
    EXPECT_TRUE(menu.AnimationKeys().empty());
    // The anchor moved, not the menu.
    EXPECT_EQ(menu.frame(), Rect(0, 0, 320, 480 - 62));
    // Closing is at once.
    Set("q_navi_menu_view_hidden", PlistValue(std::string("1")));
    // No time passes between this refresh and the checks, so a closing that waited for an
    // animation would fail here.
    Refresh("QNaviMenuView");
    EXPECT_TRUE(menu.hidden());
    EXPECT_TRUE(menu.bkView()->hidden());
    EXPECT_EQ(menu.openings(), 1);
}

TEST_F(FullScreenPages, MenuItemsLieFourAcrossWithSeparatorsBetween) {
    auto menuView = std::make_shared<QNaviMenuView>();
    QNaviMenuView& menu = *menuView;
    // On the 480-point screen the background starts at 480 - 171 = 309. The item positions below
    // are relative to the white board inside it, not to the menu.
    EXPECT_EQ(menu.backgroundView()->frame(), Rect(0, 480 - 171, 320, 114));
    EXPECT_EQ(menu.whiteBoardView()->frame(), Rect(10, 29, 300, 68));
    // Columns: item, tag, caption, x in the board.
    const struct {
        // Tags do not follow the columns: the leftmost item is buttonB with tag 1, and buttonA
        // with tag 0 comes second. The delegate gets the tag, so moving an item must not change
        // it.
        QNaviRoundBorderedIconButton* item;
        int tag;
        const char* caption;
        double x;
    } want[] = {{menu.buttonB(), 1, "路线详情", 3},
                {menu.buttonA(), 0, "路线规划", 78},
                {menu.buttonC(), 2, "获取返程", 153},
                {menu.buttonD(), 3, "设置", 228}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.caption);
        // Items are 69 wide and start 75 apart: 3, 78, 153, 228. The last ends at 228 + 69 = 297,
        // which leaves the same 3 points at the right of the 300-point board as at its left.
        EXPECT_EQ(w.item->frame(), Rect(w.x, 3, 69, 61));
        EXPECT_EQ(w.item->tag(), w.tag);
        EXPECT_EQ(w.item->textLabel()->text(), w.caption);
        ASSERT_TRUE(w.item->iconView()->image());
        // Icon over caption, 5 points apart, the pair in the middle.
        const Rect icon = w.item->iconView()->frame(), text = w.item->textLabel()->frame();
        EXPECT_DOUBLE_EQ(text.y() - icon.maxY(), 5);
        // The space above the icon equals the space below the caption inside the 61-point item,
        // whatever the picture and the font measure.
        EXPECT_DOUBLE_EQ(icon.y(), 61 - text.maxY());
    }
    // Separators stand at 75, 150 and 225, one point wide. The first item ends at 3 + 69 = 72 and
    // the second starts at 78, so the line at 75 falls in the gap between them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(menu.seperatorView(i)->frame(), Rect(75.0 * (i + 1), 0, 1, 68));
}

TEST_F(FullScreenPages, TallItemPutsItsCaptionOnTheBottomEdge) {
    // The menu's items are 61 high; this one has 30. Instead of being centred as a pair, the icon
    // is held to the top edge and the caption to the bottom edge, so neither leaves the item. Both
    // stay centred across, at 69 / 2 = 34.5.
    auto itemView = std::make_shared<QNaviRoundBorderedIconButton>(Rect(0, 0, 69, 30));
    QNaviRoundBorderedIconButton& item = *itemView;
    item.setIcon("ic_RouteDetail_ViaPoint");
    item.setText("路线详情");
    const Rect icon = item.iconView()->frame(), text = item.textLabel()->frame();
    EXPECT_EQ(icon.y(), 0);
    EXPECT_EQ(text.maxY(), 30);
    EXPECT_DOUBLE_EQ(icon.center().x, 34.5);
    EXPECT_DOUBLE_EQ(text.center().x, 34.5);
}

TEST_F(FullScreenPages, MenuItemsReachTheDelegateTheDarkLayerDoesNot) {
    auto menuView = std::make_shared<QNaviMenuView>();
    QNaviMenuView& menu = *menuView;
    MenuPage page;
    menu.setDelegate(&page);
    // Hidden first, so that the next call is a real opening and not a call on a menu that already
    // shows.
    menu.SetHidden(true);
    menu.setHidden(false);
    Pass(300);
    for (Button* b : {static_cast<Button*>(menu.buttonC()), static_cast<Button*>(menu.buttonD())})
        b->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_EQ(page.tags, (std::vector<int>{2, 3}));
    // Calls the dark layer's tap handler directly. It closes the menu and also stores the hidden
    // key, without which the next refresh would read "shown" and open the menu again. The tag
    // count stays at 2, as the delegate hears nothing of it.
    menu.singleTap();
    EXPECT_TRUE(menu.hidden());
    EXPECT_TRUE(G().boolValueForKey("q_navi_menu_view_hidden", false));
    EXPECT_EQ(page.tags.size(), 2u);
}

// ---- the head-up display ----------------------------------------------------------------

struct HudPage : QNaviHeadUpDisplayDelegate {
    // Counts the hand-overs to the camera page; the other delegate calls keep their default
    // bodies.
    int ar = 0;
    void onARButtonClicked() override { ++ar; }
};

// Opens the display through its key and a refresh, as the page does, and not by a direct call. The
// display must exist and be hidden beforehand: setHidden acts on a change, so on a visible display
// it would neither restore the flip nor bring up the bar.
void OpenHud(QNaviHeadUpDisplayView& /*hud*/) {
    G().setValue(PlistValue::Boolean(false), "q_navi_hud_view_hidden");
    Refresh("QNaviHeadUpDisplayView");
}

TEST_F(FullScreenPages, HudFlipIsKeptWithinARunAndResetByANewOne) {
    auto hudView = std::make_shared<QNaviHeadUpDisplayView>();
    QNaviHeadUpDisplayView& hud = *hudView;
    hud.SetHidden(true);
    OpenHud(hud);
    EXPECT_FALSE(hud.isMirrorStatus());
    // This caption stands until the first flip. After that the button alternates between two
    // others, each naming what the next tap will give.
    EXPECT_EQ(hud.mirrorButton()->CurrentTitle(), "HUD镜像");
    hud.onMirrorButtonClicked();
    EXPECT_TRUE(hud.isMirrorStatus());
    // d is the vertical scale of the transform, so -1 turns the content upside down while the
    // button bar, which lies outside this view, stays as it was.
    EXPECT_EQ(hud.mirrorBgView()->transform().d, -1);
    EXPECT_EQ(hud.mirrorButton()->CurrentTitle(), "点击切换正像");
    hud.onExitButtonClicked();
    EXPECT_TRUE(hud.hidden());
    // Closing stores the flip, which lets a later opening compare it with the state the display
    // still holds.
    EXPECT_TRUE(G().boolValueForKey("q_navi_hud_mirror_status", false));
    // Opened again within the run: flipped again, once.
    OpenHud(hud);
    EXPECT_TRUE(hud.isMirrorStatus());
    // The stored flip and the display's own agree, so the opening leaves the transform alone.
    // Flipping whenever the key says true would turn it back to 1 here.
    EXPECT_EQ(hud.mirrorBgView()->transform().d, -1);
    // A new run stores "not flipped": the display turns upright.
    hud.onExitButtonClicked();
    // This has to come after the exit, since closing writes the current flip into the same key.
    // Now the key says false and the display true, and the next opening flips once, from -1 back
    // to 1.
    G().setValue(PlistValue::Boolean(false), "q_navi_hud_mirror_status");
    OpenHud(hud);
    EXPECT_FALSE(hud.isMirrorStatus());
    EXPECT_EQ(hud.mirrorBgView()->transform().d, 1);
    EXPECT_EQ(hud.mirrorButton()->CurrentTitle(), "点击切换镜像");
}

TEST_F(FullScreenPages, HudShowsTheManoeuvreAndReloadsTheIconOnlyOnChange) {
    auto hudView = std::make_shared<QNaviHeadUpDisplayView>();
    QNaviHeadUpDisplayView& hud = *hudView;
    hud.SetHidden(true);
    Set("q_navi_turn_around_title", PlistValue(std::string("长安街")));
    Set("q_navi_turn_around_icon", PlistValue(std::string("turn_left.png")));
    Set("q_navi_turn_around_REST_distance", PlistValue::Integer(350));
    Set("q_navi_hud_car_direction", PlistValue::Integer(2));
    OpenHud(hud);
    EXPECT_EQ(hud.nextRoadName()->text(), "长安街");
    EXPECT_EQ(hud.remainDist()->getRemainDist(), "350米");
    EXPECT_EQ(hud.direction()->text(), "正东");
    ASSERT_TRUE(hud.turnAroundIcon()->image());
    // The stored name carries a file ending and no prefix; the picture that arrives has the "hud_"
    // prefix and no ending.
    EXPECT_EQ(hud.turnAroundIcon()->ImageName(), "hud_turn_left");
    // Taken as a starting count and not compared with a fixed number, because only the change from
    // here on matters.
    const int loads = hud.iconLoads();
    Refresh("QNaviHeadUpDisplayView");
    EXPECT_EQ(hud.iconLoads(), loads);
    Set("q_navi_turn_around_icon", PlistValue(std::string("turn_right.png")));
    Refresh("QNaviHeadUpDisplayView");
    EXPECT_EQ(hud.iconLoads(), loads + 1);
    EXPECT_EQ(hud.turnAroundIcon()->ImageName(), "hud_turn_right");
    // The stack stays in the middle of the part above the bar.
    const Rect road = hud.nextRoadName()->frame(), dir = hud.direction()->frame();
    // With equal space above and below, the top of the first label plus the bottom of the last
    // gives the full height, 480 - 61 = 419. The layout cuts both the stack's height and its start
    // to whole points, which moves the sum by less than 2.
    EXPECT_NEAR(road.y() + dir.maxY(), hud.mirrorBgView()->bounds().height(), 2);
}

TEST_F(FullScreenPages, HudDirectionWords) {
    // Columns: stored direction, words shown.
    const struct {
        int direction;
        const char* words;
    } cases[] = {{0, "正北"}, {1, "东北"}, {2, "正东"}, {3, "东南"}, {4, "正南"},
                 {5, "西南"}, {6, "正西"}, {7, "西北"}, {8, "--"},   {-1, "--"}};
    // Directions go clockwise from north in eighths of a circle. 8 is the first value past the
    // table, and -1 is what the display uses when no direction is stored.
    for (const auto& c : cases) EXPECT_EQ(QNaviHeadUpDisplayView::directionText(c.direction), c.words);
}

TEST_F(FullScreenPages, HudBarHidesFiveSecondsAfterTheLastTap) {
    auto hudView = std::make_shared<QNaviHeadUpDisplayView>();
    QNaviHeadUpDisplayView& hud = *hudView;
    HudPage page;
    hud.setDeleagate(&page);
    hud.SetHidden(true);
    OpenHud(hud);
    tamor_platform::View* bar = hud.bottomButtonView();
    // The bar has not been hidden yet, so opening does not slide it and its centre is already the
    // resting place.
    const Point home = bar->center();
    Pass(4000);
    // The opening set the hiding for 5000 ms; this tap at 4000 moves it to 9000. At 8000 the bar
    // must still show, though the first timer would have fired by then, and at 9500 the slide out
    // has ended as well.
    hud.singleTap();  // restarts the 5 s
    Pass(4000);
    EXPECT_FALSE(bar->hidden());
    Pass(1500);
    EXPECT_TRUE(bar->hidden());
    // Back in place for the next slide in.
    EXPECT_EQ(bar->center(), home);
    // The bar becomes visible as soon as the slide in starts and reaches its place later, hence
    // the check of the flag before the wait and of the centre after it.
    hud.singleTap();
    EXPECT_FALSE(bar->hidden());
    Pass(400);
    EXPECT_EQ(bar->center(), home);
    // The camera button hands over to the page and closes the display.
    hud.ARButton()->SendActions(tamor_platform::kTouchDown);
    EXPECT_EQ(page.ar, 1);
    EXPECT_TRUE(hud.hidden());
}

TEST_F(FullScreenPages, HudButtonHidesInLandscapeWhileTheJunctionShows) {
    auto buttonView = std::make_shared<QNaviHUDButtonView>();
    QNaviHUDButtonView& button = *buttonView;
    Set("q_navi_hudbutton_view_hidden", PlistValue(std::string("0")));
    // The key names the junction view's hidden state, so "0" means the junction picture shows.
    Set("q_navi_expand_road_view_hidden", PlistValue(std::string("0")));
    Refresh("QNaviHUDButtonView");
    // Portrait: the key alone decides.
    EXPECT_FALSE(button.hidden());
    EXPECT_EQ(button.center(), (Point{70, 480 - 91}));
    // Orientation 3 is landscape and 1, used in TearDown, portrait. The refresh after the turn is
    // what makes the button work out its place and visibility again.
    tamor_platform::Application::Shared().SetOrientation(3, true);
    Refresh("QNaviHUDButtonView");
    EXPECT_TRUE(button.hidden());
    Set("q_navi_expand_road_view_hidden", PlistValue(std::string("1")));
    Refresh("QNaviHUDButtonView");
    EXPECT_FALSE(button.hidden());
    // The screen is 320 high in landscape, so the same 91 points from the bottom give 229 where
    // portrait gave 389.
    EXPECT_EQ(button.center(), (Point{70, 320 - 91}));
}

// ---- the camera page --------------------------------------------------------------------

TEST_F(FullScreenPages, CameraPageRoundsDistances) {
    // Columns: metres, metres shown.
    const int cases[][2] = {{7, 7},       {12, 10},     {47, 45},       {52, 50},       {137, 125},   {230, 250},
                            {1240, 1000}, {1260, 1500}, {12345, 12000}, {-1500, -1000}, {9999, 10000}};
    // Steps grow with the distance: 7 is left alone, 47 drops to 45, 137 to 125, and 230 rises to
    // 250. 1240 and 1260 lie 20 apart but come out 500 apart, as 1000 and 1500. Negative input has
    // a fixed result too, so a change of the rounding must keep -1500 at -1000.
    for (const auto& c : cases) EXPECT_EQ(QNaviARView::adjustDist(c[0]), c[1]) << c[0];
}

TEST_F(FullScreenPages, CameraPageArrowAndTextLine) {
    auto arView = std::make_shared<QNaviARView>();
    QNaviARView& ar = *arView;
    ar.SetHidden(true);
    Set("q_navi_turn_around_title", PlistValue(std::string("长安街")));
    Set("q_navi_turn_around_icon", PlistValue(std::string("turn_left.png")));
    Set("q_navi_ar_view_hidden", PlistValue::Boolean(false));
    // Columns: stored metres, arrow picture, text line.
    const struct {
        // The arrow is chosen from the stored metres, the text from the rounded ones. 119 and 120
        // both read as 125 metres, yet the turn arrow gives way to the straight one at 120. Zero
        // switches to the arrival wording, and 1260 rounds to 1500 and reads as 1.5 kilometres.
        int metres;
        const char* arrow;
        const char* text;
    } cases[] = {
        {119, "ar_turn_left", "前方125米行驶至长安街"},
        {120, "ar_turn_front", "前方125米行驶至长安街"},
        {0, "ar_turn_left", "前方到达长安街"},
        {1260, "ar_turn_front", "前方1.5公里行驶至长安街"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        Set("q_navi_turn_around_REST_distance", PlistValue::Integer(c.metres));
        Refresh("QNaviARView");
        EXPECT_EQ(ar.turnAroundIcon()->ImageName(), c.arrow);
        EXPECT_EQ(ar.nextRoadName()->text(), c.text);
    }
    // Every arrow takes the straight arrow's size, centred, 190 from the top.
    ASSERT_TRUE(ar.turnAroundIcon()->image());
    EXPECT_DOUBLE_EQ(ar.turnAroundIcon()->frame().center().x, 160);
    EXPECT_EQ(ar.turnAroundIcon()->frame().y(), 190);
    // Too short a name for the rule: straight on.
    EXPECT_EQ(QNaviARView::arrowImageName(50, "abc"), "ar_turn_front");
}

// A camera that counts its opening and closing and gives one red frame.
class CountingCamera : public tamor_platform::CameraSource {
public:
    int opens = 0, closes = 0;
    bool Open() override {
        ++opens;
        // Each opening makes one new frame available, so a session that is stopped and started
        // again gets a picture again.
        sent_ = false;
        return true;
    }
    void Close() override { ++closes; }
    tamor_platform::ImageRef TakeFrame() override {
        // No frame after the first: the session has to keep the last one it received for
        // latestFrame and the preview.
        if (sent_) return nullptr;
        sent_ = true;
        return tamor_platform::Image::Filled(tamor_platform::Color{1, 0, 0, 1}, {64, 48});
    }

private:
    bool sent_ = false;
};

struct ArPage : ARViewDelegate {
    std::vector<std::string> log;
    void arTohudButtonClicked() override { log.push_back("hud"); }
    void onARExitButtonClicked() override { log.push_back("exit"); }
};

TEST_F(FullScreenPages, CameraRunsOnlyWhileThePageShows) {
    auto camera = std::make_shared<CountingCamera>();
    // The lambda holds the same camera object as the test, so the counts can be read from outside.
    // The factory is set before the page is built and taken away before the page is shown, which
    // means the page must obtain its camera during construction.
    tamor_platform::CaptureSession::SetDefaultSourceFactory([camera] { return camera; });
    auto arView = std::make_shared<QNaviARView>();
    QNaviARView& ar = *arView;
    // Reset at once, so that pages made by later tests do not get this camera.
    tamor_platform::CaptureSession::SetDefaultSourceFactory(nullptr);
    ArPage page;
    ar.setDelegateAR(&page);
    ar.SetHidden(true);
    // Building the page must not open the camera; that waits for the page to be shown.
    EXPECT_EQ(camera->opens, 0);
    Set("q_navi_ar_view_hidden", PlistValue::Boolean(false));
    Refresh("QNaviARView");
    EXPECT_TRUE(ar.cameraView()->capSession()->isRunning());
    EXPECT_EQ(camera->opens, 1);
    Pass(100);
    ASSERT_TRUE(ar.cameraView()->capSession()->latestFrame());
    // The preview draws the frame over its whole bounds.
    const auto shot = ar.cameraView()->lay()->Capture();
    ASSERT_TRUE(shot);
    const auto& px = shot->pixels();
    // The first bytes are red and green of the top-left pixel. A frame that was drawn smaller than
    // the bounds and centred would leave this corner without red.
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 50);
    // Back to the display: the camera closes and the key says hidden.
    ar.hudButton()->SendActions(tamor_platform::kTouchDown);
    EXPECT_TRUE(ar.hidden());
    EXPECT_FALSE(ar.cameraView()->capSession()->isRunning());
    EXPECT_EQ(camera->closes, 1);
    EXPECT_TRUE(G().boolValueForKey("q_navi_ar_view_hidden", false));
    // Shown again and left for the map: opened and closed once more, the
    // page told once.
    Set("q_navi_ar_view_hidden", PlistValue::Boolean(false));
    Refresh("QNaviARView");
    // The other way out of the page has to close the camera as well. The counts run on from the
    // first showing, so 2 and 2 mean one more opening and one more closing.
    ar.exitButton()->SendActions(tamor_platform::kTouchDown);
    EXPECT_EQ(camera->opens, 2);
    EXPECT_EQ(camera->closes, 2);
    EXPECT_EQ(page.log, (std::vector<std::string>{"hud", "exit"}));
}

TEST_F(FullScreenPages, WithoutACameraThePageIsBlackUnderItsArrowAndText) {
    auto arView = std::make_shared<QNaviARView>();
    QNaviARView& ar = *arView;
    ar.SetHidden(true);
    Set("q_navi_ar_view_hidden", PlistValue::Boolean(false));
    Set("q_navi_turn_around_REST_distance", PlistValue::Integer(300));
    Refresh("QNaviARView");
    // No factory is set, so the session has nothing to run; the page still has to open and draw.
    EXPECT_FALSE(ar.cameraView()->capSession()->hasInput());
    const auto shot = ar.cameraView()->lay()->Capture();
    ASSERT_TRUE(shot);
    const auto& px = shot->pixels();
    // Byte offset of the middle pixel at four bytes each: half the rows times the width, plus half
    // a row. A 320 by 480 picture gives (240 * 320 + 160) * 4 = 307840.
    const size_t mid = (static_cast<size_t>(shot->pixelHeight() / 2) * shot->pixelWidth() + shot->pixelWidth() / 2) * 4;
    EXPECT_LT(px[mid] + px[mid + 1] + px[mid + 2], 30);
    // Full alpha tells opaque black from an empty picture, whose colour bytes would also be near
    // zero.
    EXPECT_EQ(px[mid + 3], 255);
    // rfind with position 0 tests for a prefix. The road name after it is left open because no
    // title is stored in this test.
    EXPECT_EQ(ar.nextRoadName()->text().rfind("前方300米行驶至", 0), 0u);
    EXPECT_TRUE(ar.turnAroundIcon()->image());
}

}  // namespace
