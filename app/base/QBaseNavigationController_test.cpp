// Page bases and the navigation stack's rules, on the manual clock with
// stand-in pages named like the application's pages.
#include "app/base/QBaseNavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/base/QSharedMapViewHooks.h"
#include "app/common/QNaviStatisticsManager.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"

namespace qnavi {
namespace {

using namespace tamor_platform;

// Stand-ins for pages of other libraries: only their class names matter.
class QBaseMapViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QBaseMapViewController, QBaseViewController)
};
// Deriving from QBaseMapViewController puts that name into the class chain, which is what makes
// isMapPage accept this page.
class QNaviViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QNaviViewController, QBaseMapViewController)
};
class QMapDetailViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapDetailViewController, QBaseMapViewController)
};
class QMapPickViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QMapPickViewController, QBaseMapViewController)
};
// No map page itself, yet Pop lets it leave together with a map detail page above it.
class QFavoriteViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QFavoriteViewController, QBaseViewController)
};
class QSearchViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QSearchViewController, QBaseViewController)
};
class QPOIPickerViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QPOIPickerViewController, QBaseViewController)
};
class QIWillGoViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QIWillGoViewController, QBaseViewController)
};
class QHomeViewController : public QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, QBaseViewController)
};

// Page views as the statistics library hears them.
class RecordingStat : public TamorMobStatIF {
public:
    // Holds "+" and the name for a page shown and "-" and the name for a page hidden, in call
    // order, so tests can check the sequence as well.
    std::vector<std::string> pages;
    void setEnableExceptionLog(bool) override {}
    void setChannelId(const std::string&) override {}
    void startWithAppId(const std::string&) override {}
    void setErrorWithTag(const std::string&) override {}
    void logEvent(const std::string&, const std::optional<std::string>&) override {}
    void logEventWithDurationTime(const std::string&, const std::optional<std::string>&, unsigned long) override {}
    void pageviewStartWithName(const std::string& n) override { pages.push_back("+" + n); }
    void pageviewEndWithName(const std::string& n) override { pages.push_back("-" + n); }
};

RecordingStat* Stat() {
    // Made and installed once, on the first call, and not deleted. All tests in the process share
    // this recorder, so SetUp has to empty its list.
    static RecordingStat* stat = [] {
        auto* s = new RecordingStat;
        QNaviMobStat::setDefaultStat(s);
        return s;
    }();
    return stat;
}

class PageStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work still queued from before runs now, while this test's hooks are not yet installed,
        // so it cannot add to calls.
        MainQueue::RunPending();
        Stat();  // installed before the statistics front end's first use
        QSharedMapViewHooks hooks;
        hooks.setIsBackground = [this](bool b) { calls.push_back(b ? "background" : "foreground"); };
        hooks.clearDelegate = [this] { calls.push_back("clear"); };
        installSharedMapViewHooks(hooks);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        // Drops what showing the window recorded, so a test starts with the home page already
        // shown. calls is not emptied here; tests that check it clear it themselves first.
        Stat()->pages.clear();
    }
    void TearDown() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        window->SetRootViewController(nullptr);
        // The installed hooks capture this fixture, so they are replaced with empty ones before
        // its members are destroyed.
        installSharedMapViewHooks({});
        // The orientation belongs to the shared application object. The rotation test leaves it in
        // landscape, and the next test expects to start upright.
        Application::Shared().SetOrientation(kPortrait, true);
    }
    // The class names of the stack, root first.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& vc : nav->stack()) out.push_back(vc->ClassName());
        return out;
    }
    void Settle() {
        // Animations are ended first, so that the run loop can then work off whatever their end
        // set going.
        View::FinishAnimations();
        RunLoop::Main().RunUntilIdle(1000);
    }

    // Members are made in this order: the clock comes first so that pages and window are created
    // under manual time, and home must exist before nav takes it as root.
    ManualClockScope clock{1000};
    std::vector<std::string> calls;
    std::shared_ptr<QHomeViewController> home = std::make_shared<QHomeViewController>();
    // A controller of its own rather than GetInstance, so each test starts with a stack of just
    // the home page.
    std::shared_ptr<QBaseNavigationController> nav = std::make_shared<QBaseNavigationController>(home);
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
};

TEST_F(PageStackTest, OwnBarWithReturnButtonOnlyAbovetheRoot) {
    home->SetTitle("首页");
    // The bar and its label are built in ViewDidLoad, so the checks below need a loaded view.
    ASSERT_TRUE(home->viewLoaded());
    EXPECT_TRUE(nav->barHidden());
    // With one page on the stack constructNavBarReturnButton returns early and the pointer stays
    // null.
    EXPECT_EQ(home->returnBtn(), nullptr);
    EXPECT_EQ(home->titleLabel()->text(), "首页");
    auto page = std::make_shared<QSearchViewController>();
    nav->Push(page, false);
    ASSERT_NE(page->returnBtn(), nullptr);
    // The bar is 44 high, so the side is min(40, 44 - 4) = 40.
    EXPECT_EQ(page->returnBtn()->frame(), Rect(5, 2, 40, 40));
    // The bar follows the page's width; the shadow hangs below it.
    const auto& bar = page->customNavigationBar();
    EXPECT_EQ(bar->frame().width(), page->view()->bounds().width());
    EXPECT_EQ(page->shadowView()->frame(), Rect(0, 44, bar->frame().width(), 3));
    // The label is made again when the title changes.
    page->SetTitle("搜索");
    EXPECT_EQ(page->titleLabel()->text(), "搜索");
    EXPECT_EQ(page->titleLabel()->superview(), bar.get());
    size_t labels = 0;
    // Comparing with a std::string compares the text, not the pointers. A count of 2 would mean
    // the old label was left in the bar when the new one was made.
    for (const auto& v : bar->subviews()) labels += v->ClassName() == std::string("Label");
    EXPECT_EQ(labels, 1u);
    // The return button pops through the stack's own rules.
    page->returnBtn()->SendActions(kTouchUpInside);
    Settle();
    EXPECT_EQ(Names(), std::vector<std::string>{"QHomeViewController"});
    // The page that leaves is recorded before the one that arrives, both on the push and on the
    // pop.
    EXPECT_EQ(Stat()->pages, (std::vector<std::string>{"-QHomeViewController", "+QSearchViewController",
                                                       "-QSearchViewController", "+QHomeViewController"}));
}

TEST_F(PageStackTest, DuplicatePushAndContains) {
    auto search = std::make_shared<QSearchViewController>();
    nav->Push(search, false);
    nav->Push(search, true);
    // The root counts as a duplicate too: home is already on the stack, so it is not moved to the
    // top.
    nav->Push(home, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"QHomeViewController", "QSearchViewController"}));
    // This object was never pushed. contains finds the pushed search page because only the class
    // names are compared.
    QSearchViewController another;
    EXPECT_EQ(nav->contains(&another), search.get());
    QFavoriteViewController absent;
    EXPECT_EQ(nav->contains(&absent), nullptr);
    EXPECT_FALSE(nav->containsNavi());
}

TEST_F(PageStackTest, SecondGuidancePagePopsTheFirst) {
    auto first = std::make_shared<QNaviViewController>();
    nav->Push(std::make_shared<QSearchViewController>(), false);
    nav->Push(first, false);
    nav->Push(std::make_shared<QFavoriteViewController>(), false);
    EXPECT_TRUE(nav->containsNavi());
    // Another object of the same class, so Push does not refuse it as a duplicate and
    // popViewControllers gets to act.
    auto second = std::make_shared<QNaviViewController>();
    calls.clear();
    // The stack is home, search, first, favourites. Favourites goes on the way back to first,
    // first goes too, and second lands on search.
    nav->Push(second, true);
    Settle();
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"QHomeViewController", "QSearchViewController", "QNaviViewController"}));
    // The names would read the same if first had stayed and second had been refused; the pointer
    // tells them apart.
    EXPECT_EQ(nav->top(), second.get());
    // The delegate has to be cleared before an appearing page reports to the map view, so "clear"
    // must be the earliest entry.
    EXPECT_EQ(calls.front(), "clear");
}

TEST_F(PageStackTest, RelatedPagesLeaveTogether) {
    // Columns: the pages above the root, then the stack after one pop.
    struct Case {
        std::vector<std::string> pushed, after;
    };
    // The first three rows have a page that leaves with the detail page. In the fourth the page
    // below is a search page, and in the fifth the top is a map page but no detail page, so one
    // page leaves.
    const std::vector<Case> cases = {
        // pushed | after
        {{"QFavoriteViewController", "QMapDetailViewController"}, {"QHomeViewController"}},
        {{"QMapPickViewController", "QMapDetailViewController"}, {"QHomeViewController"}},
        {{"QPOIPickerViewController", "QMapDetailViewController"}, {"QHomeViewController"}},
        {{"QSearchViewController", "QMapDetailViewController"}, {"QHomeViewController", "QSearchViewController"}},
        {{"QFavoriteViewController", "QMapPickViewController"}, {"QHomeViewController", "QFavoriteViewController"}},
    };
    for (const Case& c : cases) {
        // The cases share one controller, so each starts by going back to the home page.
        nav->PopToRoot(false);
        for (const auto& name : c.pushed) {
            std::shared_ptr<ViewController> vc;
            if (name == "QFavoriteViewController") vc = std::make_shared<QFavoriteViewController>();
            if (name == "QMapPickViewController") vc = std::make_shared<QMapPickViewController>();
            if (name == "QPOIPickerViewController") vc = std::make_shared<QPOIPickerViewController>();
            if (name == "QSearchViewController") vc = std::make_shared<QSearchViewController>();
            if (name == "QMapDetailViewController") vc = std::make_shared<QMapDetailViewController>();
            // No row puts the picker on a search page, so beforePushViewController removes nothing
            // while the stack is being built.
            nav->Push(vc, false);
        }
        auto top = nav->stack().back();
        // The pushes above sent "background" entries, which would otherwise stand in front of the
        // "clear" expected below.
        calls.clear();
        auto popped = nav->Pop(true);
        Settle();
        EXPECT_EQ(Names(), c.after) << c.pushed[0];
        EXPECT_EQ(calls.front(), "clear") << c.pushed[0];
        EXPECT_NE(popped, nullptr);
    }
}

TEST_F(PageStackTest, PushesAndPopsBetweenMapPagesAreNotAnimated) {
    nav->Push(std::make_shared<QMapPickViewController>(), true);
    // Home is no map page, so this push may animate. It has to end here, or the next checks would
    // see its animation and not that of the push they test.
    Settle();
    ASSERT_FALSE(View::AnimationsRunning());
    nav->Push(std::make_shared<QNaviViewController>(), true);
    EXPECT_FALSE(View::AnimationsRunning());
    // The guidance page lies on the pick page, both map pages, so Pop turns the requested
    // animation off.
    nav->Pop(true);
    EXPECT_FALSE(View::AnimationsRunning());
    // From a map page to the home page the animation asked for is made.
    nav->Pop(true);
    EXPECT_TRUE(View::AnimationsRunning());
    Settle();
    EXPECT_EQ(Names(), std::vector<std::string>{"QHomeViewController"});
}

TEST_F(PageStackTest, PoiPickerReplacesSearchPage) {
    nav->Push(std::make_shared<QSearchViewController>(), false);
    // The search page is on top at this moment, so it is popped first and the picker takes its
    // place directly above home.
    nav->Push(std::make_shared<QPOIPickerViewController>(), false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"QHomeViewController", "QPOIPickerViewController"}));
}

TEST_F(PageStackTest, NewRoutePlanDropsPagesBelowQuickNavigation) {
    // Columns: the pages above the root, whether a quick-navigation page
    // above a guidance page made the pages between the root and it go.
    struct Case {
        std::vector<int> pushed;  // 0 guidance, 1 quick navigation, 2 search
        std::vector<std::string> after;
    };
    // In the first row the guidance page is at index 2 and quick navigation at 4, so index 0 and
    // indexes 4 to 5 are kept. In the last row quick navigation is at 1, below guidance at 3, and
    // the stack stays as it is.
    const std::vector<Case> cases = {
        // pushed | after
        {{2, 0, 2, 1, 2}, {"QHomeViewController", "QIWillGoViewController", "QSearchViewController"}},
        {{1, 0}, {"QHomeViewController", "QIWillGoViewController", "QNaviViewController"}},  // guidance on top: nothing
        {{1, 2, 0, 2},
         {"QHomeViewController", "QIWillGoViewController", "QSearchViewController", "QNaviViewController",
          "QSearchViewController"}},
    };
    for (const Case& c : cases) {
        nav->PopToRoot(false);
        for (int k : c.pushed) {
            if (k == 0) nav->Push(std::make_shared<QNaviViewController>(), false);
            if (k == 1) nav->Push(std::make_shared<QIWillGoViewController>(), false);
            // A new object each time, so several search pages can stand on one stack; the same
            // object would be refused.
            if (k == 2) nav->Push(std::make_shared<QSearchViewController>(), false);
        }
        nav->popViewControllersBeforeIWillGo();
        // The rows push 5, 2 and 4 pages, so the count names the row that failed.
        EXPECT_EQ(Names(), c.after) << c.pushed.size();
    }
}

TEST_F(PageStackTest, RotationFollowsTheFlagsAndIsAnnounced) {
    std::vector<std::string> heard;
    NotificationCenter& center = NotificationCenter::Default();
    for (const char* name :
         {kOrientationWillChangeNotification, kWillAnimateRotateNotification, kOrientationDidChangedNotification})
        center.AddObserver(this, name, nullptr, [&heard](const Notification& n) {
            // The last of the three notifications is posted without user info, so its name is
            // recorded with no number after it.
            auto it = n.userInfo.find(kOriNotificationDicOrientationKey);
            heard.push_back(n.name + (it == n.userInfo.end() ? "" : " " + std::to_string(it->second.integerValue())));
        });
    auto page = std::make_shared<QSearchViewController>();
    nav->Push(page, false);
    page->setIsNeedLandscape(false);
    // Only bit 1, portrait, is set: 1 << 1 = 2.
    EXPECT_EQ(page->supportedInterfaceOrientations(), 2u);
    EXPECT_FALSE(page->shouldAutorotate());
    // The stack's own flag is still on, so it is the page's flag alone that refuses this turn, and
    // no notification goes out.
    Application::Shared().SetOrientation(kLandscapeRight);
    EXPECT_EQ(Application::Shared().orientation(), kPortrait);
    EXPECT_TRUE(heard.empty());

    page->setIsNeedLandscape(true);
    // Bits 1 to 4, one for each orientation: 2 + 4 + 8 + 16 = 30.
    EXPECT_EQ(page->supportedInterfaceOrientations(), 30u);
    // The other way round: the page allows the turn and the stack refuses it. Both have to agree.
    nav->setIsNeedLandscape(false);
    Application::Shared().SetOrientation(kLandscapeRight);
    EXPECT_EQ(Application::Shared().orientation(), kPortrait);

    nav->setIsNeedLandscape(true);
    Application::Shared().SetOrientation(kLandscapeRight);
    EXPECT_EQ(Application::Shared().orientation(), kLandscapeRight);
    EXPECT_EQ(heard,
              (std::vector<std::string>{"KOrientationWillChangeNotification 3", "KWillAnimateRotateNotification 3",
                                        "KOrientationDidChangedNotification"}));
    // The observers write to the local vector heard, so they must be removed before it goes out of
    // scope.
    center.RemoveObserversOf(this);
}

TEST_F(PageStackTest, AppearingPageSendsTheMapViewToTheBackground) {
    calls.clear();
    nav->Push(std::make_shared<QSearchViewController>(), false);
    // A plain push clears no delegate, so the single entry comes from ViewWillAppear of the
    // arriving page.
    EXPECT_EQ(calls, std::vector<std::string>{"background"});
    // Both flags still have their initial values; being covered by another page does not change
    // them.
    EXPECT_TRUE(home->isNeedHandleNaviMsg());
    EXPECT_FALSE(home->isNeedMapRefresh());
}

}  // namespace
}  // namespace qnavi
