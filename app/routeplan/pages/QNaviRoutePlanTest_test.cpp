// The route-plan test page: its segments and buttons, the preference each
// segment plans with, and a plan of incomplete nodes that shows nothing.
#include "app/routeplan/pages/QNaviRoutePlanTest.h"

#include <gtest/gtest.h>

#include "app/base/QBaseNavigationController.h"
#include "app/mapview/QMapView.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/SegmentedControl.h"

namespace {

using namespace tamor_platform;

// A bare page for the bottom of the stack, so that the page under test can be pushed above it and
// popped again.
class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};

// Columns: the segment; the preference it plans with.
TEST(RoutePlanTestPage, SegmentsPlanWithTheirPreference) {
    // The last two rows take the default case; -1 is what segmentAction passes while the control
    // does not exist.
    const struct { int segment, preference; } cases[] = {{0, 2}, {1, 4}, {2, 8}, {3, 1}, {-1, 1}};
    for (const auto& c : cases) EXPECT_EQ(QNaviRoutePlanTest::preferenceOfSegment(c.segment), c.preference);
}

TEST(RoutePlanTestPage, AChosenSegmentPlansTheIncompleteNodesAndNothingShows) {
    auto window = View::Make<Window>(Screen::Main().Bounds());
    auto nav = qnavi::QBaseNavigationController::GetInstance();
    nav->initWithRootViewController(std::make_shared<Root>());
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    // The manager is shared by the whole process, so nodes left by earlier code could change the
    // result code expected below.
    QNaviRoutePlanManager::getInstance()->clearAllNode();
    {
        auto page = std::make_shared<QNaviRoutePlanTest>();
        nav->Push(page, false);
        View::FinishAnimations();
        SegmentedControl* seg = page->segment();
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(seg->titles(), (std::vector<std::string>{"最短时间", "最小距离", "最少收费"}));
        EXPECT_EQ(seg->selectedSegmentIndex(), 0);
        EXPECT_EQ(seg->frame(), Rect(20, 20, 280, 50));
        std::vector<std::string> buttons;
        // Only buttons with text are collected, and the titles are looked up one by one, so other
        // buttons on the page do not fail the test.
        for (const auto& v : page->view()->subviews())
            if (auto* b = dynamic_cast<Button*>(v.get()); b && !b->VisibleText().empty())
                buttons.push_back(b->VisibleText());
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), "模拟导航"), buttons.end());
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), "导航"), buttons.end());
        // The manager refuses the nodes (code 2); the page stays as it is.
        for (int s : {1, 0}) {
            // Segment 1 comes first because 0 is already selected, so the selection changes in
            // both rounds. The action is called directly, as the control's own handler drops the
            // result code.
            seg->SetSelectedSegmentIndex(s);
            EXPECT_EQ(page->segmentAction(), 2) << s;
            // Work queued for the main thread has to run first, or a late alert or page change
            // would escape the checks below.
            MainQueue::RunPending();
            EXPECT_EQ(nav->top(), page.get());
            EXPECT_EQ(AlertView::Current(), nullptr);
        }
        nav->Pop(false);
        View::FinishAnimations();
    }
    // The navigation controller and the map view are singletons that outlive this test, so they
    // are detached from the page, its delegate and the window before those go away.
    nav->initWithRootViewController(nullptr);
    window->SetRootViewController(nullptr);
    QMapView::getInstance()->stopAnimation();
    QMapView::getInstance()->setDelegate(nullptr);
    QMapView::getInstance()->RemoveFromSuperview();
}

}  // namespace
