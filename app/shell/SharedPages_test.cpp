// The shared pages are shared; the settings the home screen gives them
// stay.
#include <gtest/gtest.h>

#include <memory>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/guide/QNaviViewController.h"
#include "app/mapview/QMapView.h"
#include "app/offlineui/QDataManagerViewController.h"
#include "app/settings/pages/QSettingViewController.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

// An empty page for the navigation controller to start from; the page macro is given the name
// QHomeViewController, not Root.
class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};

class SharedPagesTest : public ::testing::Test {
protected:
    // The navigation controller goes into the window before the window is shown, so the window
    // never comes up without a root.
    void SetUp() override {
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        // Running animations end first, while the pages and the window they belong to are still in
        // place.
        View::FinishAnimations();
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        // The map view is one shared object that outlives the test, so its animation, delegate and
        // superview are undone by hand; otherwise they would carry over into the next test.
        QMapView::getInstance()->stopAnimation();
        QMapView::getInstance()->setDelegate(nullptr);
        QMapView::getInstance()->RemoveFromSuperview();
    }
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<QBaseNavigationController> nav =
        std::make_shared<QBaseNavigationController>(std::make_shared<Root>());
};

TEST_F(SharedPagesTest, SharedPagesAndWhatTheHomeScreenGivesThem) {
    EXPECT_EQ(QDataManagerViewController::getInstance(), QDataManagerViewController::getInstance());
    EXPECT_EQ(QNaviViewController::getInstance(), QNaviViewController::getInstance());
    // Written through one getInstance() call and read back through another, which holds only if
    // both reach the same page.
    QDataManagerViewController::getInstance()->setViewType(1);
    EXPECT_EQ(QDataManagerViewController::getInstance()->viewType(), 1);
    QDataManagerViewController::releaseInstance();
    // The guidance page keeps a trace of the latest messages.
    auto guidance = QNaviViewController::getInstance();
    guidance->clearMessages();
    // 300 messages go into a trace that keeps 256, so the oldest 44 fall out: the first one left
    // is i = 44, id 4044, and the last is i = 299 with lParam -299.
    for (int i = 0; i < 300; ++i) guidance->onMsgProc(4000 + i, i, -i);
    ASSERT_EQ(guidance->messages().size(), 256u);
    EXPECT_EQ(guidance->messages().front().id, 4044);
    EXPECT_EQ(guidance->messages().back().lParam, -299);
    guidance->clearMessages();
    auto settings = std::make_shared<QSettingViewController>();
    EXPECT_FALSE(settings->changeRoutePlan());
    settings->setChangeRoutePlan(true);
    EXPECT_TRUE(settings->changeRoutePlan());
}

}  // namespace
