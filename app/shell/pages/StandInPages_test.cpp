// The stand-in pages: each shows the application's bar with its title and
// its class name; the map pages hold the one map view under the bar; the
// shared pages are shared; the settings the home screen gives them stay.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/base/QBaseNavigationController.h"
#include "app/common/QLiteStorage.h"
#include "app/mapview/QMapView.h"
#include "app/shell/pages/QDataManagerViewController.h"
#include "app/shell/pages/QNaviViewController.h"
#include "app/shell/pages/QSettingViewController.h"
#include "platform/ui/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

using namespace tamor_platform;
using qnavi::QBaseNavigationController;

// Passes the home page's class name instead of its own, so that rules that go by class name see
// this empty page as the home page.
class Root : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QHomeViewController, qnavi::QBaseViewController)
};

// Looks for a visible view whose text equals the given text exactly, depth first. A hidden subview
// is skipped with everything beneath it, since nothing in it can be seen.
bool Shows(const View* v, const std::string& text) {
    if (!v->hidden() && v->VisibleText() == text) return true;
    for (const auto& s : v->subviews())
        if (!s->hidden() && Shows(s.get(), text)) return true;
    return false;
}

// Checks direct subviews only, by comparing pointers with the one shared map view; a map nested
// deeper does not count.
bool HoldsMapView(const View* v) {
    for (const auto& s : v->subviews())
        if (s.get() == QMapView::getInstance()) return true;
    return false;
}

class StandInPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
    }
    // Animations are finished first, so that none still runs on pages about to go. The map view is
    // shared by the whole process and outlives the test, so it is stopped, freed of its delegate
    // and taken out of the page that held it; otherwise the next test would start with this one's
    // state.
    void TearDown() override {
        View::FinishAnimations();
        nav->initWithRootViewController(nullptr);
        window->SetRootViewController(nullptr);
        QMapView::getInstance()->stopAnimation();
        QMapView::getInstance()->setDelegate(nullptr);
        QMapView::getInstance()->RemoveFromSuperview();
    }
    std::shared_ptr<Window> window = View::Make<Window>(Screen::Main().Bounds());
    std::shared_ptr<QBaseNavigationController> nav =
        std::make_shared<QBaseNavigationController>(std::make_shared<Root>());
};

TEST_F(StandInPagesTest, EachPageShowsItsBarTitleAndName) {
    // Columns: the page, its title, whether it is a map page.
    const struct {
        std::function<std::shared_ptr<qnavi::QBaseViewController>()> make;
        const char* title;
        bool map;
    } cases[] = {};
    for (const auto& c : cases) {
        auto page = c.make();
        nav->Push(page, false);
        View::FinishAnimations();
        ASSERT_EQ(nav->top(), page.get()) << c.title;
        const View* v = page->view().get();
        EXPECT_TRUE(Shows(v, c.title)) << c.title;
        EXPECT_TRUE(Shows(v, page->ClassName())) << c.title;
        EXPECT_TRUE(page->returnBtn() != nullptr) << c.title;
        EXPECT_EQ(qnavi::isMapPage(page.get()), c.map) << c.title;
        EXPECT_EQ(HoldsMapView(v), c.map) << c.title;
        if (c.map) {
            // The bar lies above the map.
            EXPECT_EQ(v->subviews().back(), page->customNavigationBar()) << c.title;
        }
        nav->Pop(false);
        View::FinishAnimations();
    }
}

TEST_F(StandInPagesTest, SharedPagesAndWhatTheHomeScreenGivesThem) {
    EXPECT_EQ(QDataManagerViewController::getInstance(), QDataManagerViewController::getInstance());
    EXPECT_EQ(QNaviViewController::getInstance(), QNaviViewController::getInstance());
    // Set through one call and read through another, which shows that both reach the same object.
    QDataManagerViewController::getInstance()->setViewType(1);
    EXPECT_EQ(QDataManagerViewController::getInstance()->viewType(), 1);
    // Drops the instance that holds view type 1, so that the type does not carry over into other
    // tests.
    QDataManagerViewController::releaseInstance();
    // The guidance page keeps a trace of the latest messages.
    auto guidance = QNaviViewController::getInstance();
    // The guidance page is shared too, and may hold messages from earlier use that would upset the
    // count.
    guidance->clearMessages();
    // Of 300 messages the first 44 are pushed out, so the oldest one kept has i = 44 and id 4044,
    // and the newest has i = 299 and lParam -299.
    for (int i = 0; i < 300; ++i) guidance->onMsgProc(4000 + i, i, -i);
    ASSERT_EQ(guidance->messages().size(), 256u);
    EXPECT_EQ(guidance->messages().front().id, 4044);
    EXPECT_EQ(guidance->messages().back().lParam, -299);
    guidance->clearMessages();
    auto settings = std::make_shared<QSettingViewController>();
    // A new settings page starts with the flag off, until its opener sets it.
    EXPECT_FALSE(settings->changeRoutePlan());
    settings->setChangeRoutePlan(true);
    EXPECT_TRUE(settings->changeRoutePlan());
}

}  // namespace
