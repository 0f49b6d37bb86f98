// The base map page over the shared map view and a recording map control:
// the view moves to the page that appears, with its delegate, the style
// follows day and night, the application's state decides the background
// flag; and the POI panel's layout.
#include "app/mappage/QBaseMapViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/mappage/QMapPOIDetailView.h"
#include "app/mapview/QMapModel.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/logicmap/RecordingMapControl.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

// Pushes and pops pages on a real navigation controller and reads the results off the shared map
// view and the recording map control; the panel tests at the end build their views directly,
// without a window. The map tests share process-wide state (the map view, the model's map handle,
// the application's state, the global storage), so the fixture sets it before each test and undoes
// it afterwards. PageA and PageB each own a delegate, so a check can tell whose is installed.
class PageA : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapPickViewController, QBaseMapViewController)
public:
    PageA() { setDelegate(std::make_unique<QBaseMapViewDelegate>()); }
};
class PageB : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapSearchViewController, QBaseMapViewController)
public:
    PageB() { setDelegate(std::make_unique<QBaseMapViewDelegate>()); }
};
class Guidance : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QNaviViewController, QBaseMapViewController)
};
class Home : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};

class MapPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::RunPending();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(map.handle(), nullptr);
        QMapModel::setMapHandle(map.handle());
        Application::Shared().EnterForeground();
        Application::Shared().Launch();
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        window->SetRootViewController(nullptr);
        // The map view outlives the test, while the delegates belong to the pages and the handle
        // to the map member, which go with the fixture after this method. Both pointers are
        // cleared first so that nothing shared still refers to them.
        QMapView::getInstance()->stopAnimation();
        QMapView::getInstance()->setDelegate(nullptr);
        QMapView::getInstance()->RemoveFromSuperview();
        QMapModel::setMapHandle(nullptr);
        global().removeValueForKey(kNaviDayNightMode);
        Application::Shared().EnterForeground();
    }
    static QMutableDictionary& global() { return QNaviLiteStorage::getInstance()->getGlobalLiteStorage(); }

    // Members are destroyed in reverse order, so the window and the navigation controller go
    // before the recording map and the clock.
    ManualClockScope clock{1000};
    tamor_test::RecordingMap map;
    std::shared_ptr<QBaseNavigationController> nav =
        std::make_shared<QBaseNavigationController>(std::make_shared<Home>());
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
};

TEST_F(MapPageTest, TheMapViewFollowsThePageThatAppears) {
    auto a = std::make_shared<PageA>();
    auto b = std::make_shared<PageB>();
    QMapView* mapView = QMapView::getInstance();
    nav->Push(a, false);
    EXPECT_TRUE(a->isNeedMapRefresh());
    EXPECT_EQ(a->mapView().get(), mapView);
    EXPECT_TRUE(a->customNavigationBar()->hidden());
    EXPECT_EQ(mapView->superview(), a->view().get());
    EXPECT_EQ(mapView->frame(), a->view()->bounds());
    EXPECT_TRUE(mapView->isAnimating());
    // The push is animated, yet the map view must already sit in B's view when Push returns.
    nav->Push(b, true);
    EXPECT_EQ(mapView->superview(), b->view().get());
    EXPECT_EQ(mapView->delegate(), b->delegate());
    // An animation is asked for here, but none may be running afterwards.
    nav->Pop(true);
    EXPECT_FALSE(View::AnimationsRunning());  // map page to map page
    // Back at the back of A's view, behind A's own controls, with A's
    // delegate.
    EXPECT_EQ(mapView->superview(), a->view().get());
    // Fatal, since front() on an empty list is undefined.
    ASSERT_FALSE(a->view()->subviews().empty());
    EXPECT_EQ(a->view()->subviews().front().get(), mapView);
    EXPECT_EQ(mapView->delegate(), a->delegate());
    EXPECT_FALSE(mapView->isBackground());
    // Leaving the map pages: no delegate, and the home page puts the map
    // view in the background.
    nav->Pop(false);
    EXPECT_EQ(mapView->delegate(), nullptr);
    EXPECT_TRUE(mapView->isBackground());
}

// A map page pushed while the application is in the background must leave the flag set; the same
// kind of push in the foreground clears it. The flag is read only after B's push, so
// EnterForeground alone is not checked.
TEST_F(MapPageTest, InactiveApplicationLeavesTheBackgroundFlag) {
    QMapView* mapView = QMapView::getInstance();
    Application::Shared().EnterBackground();
    nav->Push(std::make_shared<PageA>(), false);
    EXPECT_TRUE(mapView->isBackground());
    Application::Shared().EnterForeground();
    nav->Push(std::make_shared<PageB>(), false);
    EXPECT_FALSE(mapView->isBackground());
}

TEST_F(MapPageTest, StyleFollowsDayAndNightEachTime) {
    global().setValue(PlistValue::Boolean(true), kNaviDayNightMode);
    // Drops the calls recorded during set-up, so the list below holds only what these three
    // transitions cause. With night on, Guidance gives style 3, PageA over it style 2, and the pop
    // back to Guidance style 3 again. The comparison is exact, so a repeated or missing call
    // fails.
    map.control().ClearCalls();
    nav->Push(std::make_shared<Guidance>(), false);  // night only on the guidance page
    nav->Push(std::make_shared<PageA>(), false);
    nav->Pop(false);
    EXPECT_EQ(map.control().CallsOf("style"), (std::vector<std::string>{"style 3", "style 2", "style 3"}));
}

class Poi : public QMapPOIDetailItem {
public:
    Poi(std::string n, std::string a) : name_(std::move(n)), address_(std::move(a)) {}
    std::string poiName() const override { return name_; }
    std::string address() const override { return address_; }

private:
    std::string name_, address_;
};

TEST(QMapPOIDetailView, LayoutFollowsScreenAndText) {
    const Rect screen = Screen::Main().Bounds();
    // The table's numbers hold for this screen only: portrait is 320 wide with labels of 320 - 85
    // = 235, landscape takes 480 as its width with labels of 395.
    ASSERT_EQ(screen.size, (Size{320, 480}));
    // Columns: orientation, address; panel width, label width, address
    // height at least.
    struct Case {
        int orientation;
        const char* address;
        double width, labels;
        bool emptyAddress;
    };
    const Case cases[] = {
        // orientation | address | width | labels | empty address
        {kPortrait, "", 320, 235, true},
        {kLandscapeRight, "朝阳区建国路88号", 480, 395, false},
        {kLandscapeLeft, "", 480, 395, true},
        {kPortraitUpsideDown, "一条很长很长的地址，要占两行才能放得下，甚至三行也放不下的那种地址文字", 320, 235,
         false},
    };
    // Negative until the first case has run; each later case must match the height before it,
    // though the addresses range from empty to long.
    double panelHeight = -1;
    for (const Case& c : cases) {
        QMapPOIDetailView panel;
        // The update keeps this origin and replaces the size of 100 by 100.
        panel.SetFrame(Rect(0, 300, 100, 100));
        panel.updateWithPOI(Poi("国贸大厦", c.address), c.orientation);
        const Rect name = panel.poiNameLabel()->frame(), address = panel.addressLabel()->frame();
        EXPECT_EQ(panel.frame().width(), c.width) << c.orientation;
        EXPECT_EQ(panel.frame().y(), 300);
        EXPECT_EQ(name.width(), c.labels);
        EXPECT_EQ(address.width(), c.labels);
        EXPECT_EQ(name.origin, (Point{10, 15}));
        EXPECT_EQ(address.y(), 15 + name.height() + 5);
        if (c.emptyAddress) {
            EXPECT_EQ(address.height(), 10);
        } else {
            EXPECT_GT(address.height(), 10);
        }
        // The panel's height comes from the name alone.
        EXPECT_EQ(panel.frame().height(), 15 + name.height() + 5 + 42);
        if (panelHeight >= 0) {
            EXPECT_EQ(panel.frame().height(), panelHeight);
        }
        panelHeight = panel.frame().height();
        // The navigate button keeps its place at the right.
        EXPECT_EQ(panel.naviButton()->frame(), Rect(c.width - 12 - 55, 20, 55, 40));
    }
}

// The plain view between the panel and the holder is no target, so the press must climb past it
// and count once.
TEST(QMapPOIDetailView, NavigateButtonReachesTheFirstTargetAbove) {
    struct Holder : View, QMapPOIDetailNaviTarget {
        int pressed = 0;
        void pressNaviBtn() override { ++pressed; }
    };
    auto holder = std::make_shared<Holder>();
    auto middle = std::make_shared<View>();
    auto panel = std::make_shared<QMapPOIDetailView>();
    holder->AddSubview(middle);
    middle->AddSubview(panel);
    panel->naviButton()->SendActions(kTouchUpInside);
    EXPECT_EQ(holder->pressed, 1);
    EXPECT_EQ(panel->naviButton()->ImageName(), "");  // no package image in tests
}

}  // namespace
