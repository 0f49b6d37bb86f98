// The picture guide, the first-use overlay and the floating tip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/widgets/SBGuideView.h"
#include "app/widgets/SPFloatTipsView.h"
#include "app/widgets/UIGuideView.h"
#include "platform/clock/ProcessClock.h"
#include "platform/device/Device.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace qnavi {
namespace {

using tamor_platform::Application;
using tamor_platform::Device;
using tamor_platform::DisplayInfo;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

// The package as the data generator writes it, and two pictures of pages.
class GuideTest : public ::testing::Test {
protected:
    // Written once for the suite: generation takes a while under the
    // sanitizers.
    static void SetUpTestSuite() {
        // The directory is shared by the tests of the suite, which only read the pictures in it.
        pkg = new tamor_test::TempDir();
        std::string why;
        ASSERT_TRUE(tamor_datagen::WritePageImages(pkg->path(), &why)) << why;
        // The data is four bytes a pixel. At @2x, 120 by 60 pixels count as 60 by 30 points.
        ASSERT_TRUE(
            tamor_platform::WritePng(pkg->file("tip_route@2x.png"), 120, 60, std::vector<uint8_t>(120 * 60 * 4, 200)));
        ASSERT_TRUE(
            tamor_platform::WritePng(pkg->file("first_use@2x.png"), 200, 100, std::vector<uint8_t>(200 * 100 * 4, 90)));
    }
    static void TearDownTestSuite() {
        delete pkg;
        pkg = nullptr;
    }
    // Points the app package at the generated directory before any view looks for a picture, and
    // saves the old setting for TearDown().
    void SetUp() override {
        const char* old = std::getenv("TAMOR_APP_PACKAGE");
        // The text is copied because the pointer from getenv() may not survive the setenv() below.
        // The flag tells a variable that was unset from one that was set but empty.
        if (old) keep = old, hadOld = true;
        setenv("TAMOR_APP_PACKAGE", (pkg->path() + "/").c_str(), 1);
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->MakeKeyAndVisible();
    }
    // Undoes what is global to the process: the display, the status bar and the environment
    // variable. A later test would otherwise start with this one's screen mode or package.
    void TearDown() override {
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Screen::Main().RemoveWindow(window.get());
        Device::SetDisplay(DisplayInfo{});
        Application::Shared().SetStatusBarHidden(false);
        if (hadOld)
            setenv("TAMOR_APP_PACKAGE", keep.c_str(), 1);
        else
            unsetenv("TAMOR_APP_PACKAGE");
    }
    static tamor_test::TempDir* pkg;
    tamor_platform::ManualClockScope clock{1000};
    std::string keep;
    bool hadOld = false;
    std::shared_ptr<Window> window;
};

tamor_test::TempDir* GuideTest::pkg = nullptr;

// The tall picture needs both a height of 568 and a scale of 2; if either is missing, the plain
// one is used. The fifth page has an empty name and is the blank one that ends the guide.
TEST_F(GuideTest, GuidePicturesFollowTheScreenMode) {
    // column: screen points and scale, the first picture
    struct Case {
        double w, h, scale;
        std::string first;
    } cases[] = {{320, 568, 2, "guide01-568h"}, {320, 480, 2, "guide01"}, {320, 568, 1, "guide01"}};
    for (const Case& c : cases) {
        DisplayInfo d;
        d.width = c.w, d.height = c.h, d.scale = c.scale;
        // The display is set before the guide is made, so that the guide picks its pictures for
        // this mode.
        Device::SetDisplay(d);
        auto guide = SBGuideView::showGuideOnView(window.get());
        EXPECT_TRUE(Application::Shared().statusBarHidden());
        ASSERT_EQ(guide->pages().size(), 5u);
        EXPECT_EQ(guide->pages()[0], c.first);
        EXPECT_EQ(guide->pages()[4], "");
        EXPECT_EQ(guide->pageView()->pageCount(), 5);
        EXPECT_EQ(guide->pageView()->cachedViews().at("0")->ImageName(), c.first);
        // Taken out before the next round, so the guides do not pile up in the window.
        guide->RemoveFromSuperview();
    }
}

// Walks through the guide by button and by offset until the blank page becomes current, then
// follows the closing slide in time.
TEST_F(GuideTest, SwipingOntoTheBlankPageClosesTheGuide) {
    auto guide = SBGuideView::showGuideOnView(window.get());
    VSPageView* pager = guide->pageView();
    // The last page handed out is the next one: the button-less "next"
    // scrolls there.
    EXPECT_EQ(guide->currentIndex(), 1);
    // Scrolls with an animation to page 1, so the offset of 320 is reached only after the loop has
    // run.
    guide->doNextPage();
    RunLoop::Main().RunFor(500);
    EXPECT_EQ(pager->contentOffset().x, 320);
    EXPECT_EQ(pager->currentIndex(), 1);
    // The pages are passed one by one, so that 2 and 3 are loaded, and with 3 its neighbour 4. The
    // at() lookups below throw for a page not in the cache.
    for (int i = 2; i <= 3; ++i) pager->SetContentOffset({i * 320.0, 0});
    EXPECT_EQ(pager->currentIndex(), 3);
    // The fourth picture takes touches; the blank page shows nothing.
    EXPECT_TRUE(pager->cachedViews().at("3")->userInteractionEnabled());
    EXPECT_FALSE(pager->cachedViews().at("2")->userInteractionEnabled());
    EXPECT_EQ(pager->cachedViews().at("4")->ImageName(), "");
    EXPECT_NE(guide->superview(), nullptr);
    // The offset is 1180, or 3.69 pages, which is nearest to page 4. The guide closes without the
    // blank page being fully in view.
    pager->SetContentOffset({4 * 320.0 - 100, 0});  // past the middle of the blank page's slot
    EXPECT_EQ(pager->currentIndex(), 4);
    // The status bar is back as soon as closing starts, before the slide has ended.
    EXPECT_FALSE(Application::Shared().statusBarHidden());
    RunLoop::Main().RunFor(350);
    EXPECT_NE(guide->superview(), nullptr);  // still sliding out
    EXPECT_LT(pager->frame().x(), 0);
    RunLoop::Main().RunFor(400);
    EXPECT_EQ(guide->superview(), nullptr);
    // The pager ends one full width to the left. It can still be read because the test holds the
    // guide after it has left the window.
    EXPECT_EQ(pager->frame().x(), -320);
}

// The overlay is made 100 by 100 but takes its parent's size when added, with the picture centred.
// The second tap hits the picture itself and must close the overlay just as the first does.
TEST_F(GuideTest, FirstUseOverlayFadesOnATapAnywhere) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->AddSubview(page);
    // column: where the tap falls (the picture counts as the overlay)
    const tamor_platform::Point taps[] = {{10, 10}, {160, 240}};
    for (const auto& at : taps) {
        auto overlay = std::make_shared<UIGuideView>(Rect(0, 0, 100, 100), "first_use");
        page->AddSubview(overlay);
        EXPECT_EQ(overlay->frame(), Rect(0, 0, 320, 480));
        // The picture is 200 by 100 pixels at @2x, so 100 by 50 points.
        EXPECT_EQ(overlay->imageView()->bounds().size, (tamor_platform::Size{100, 50}));
        Screen::Main().LayoutAll();
        EXPECT_EQ(overlay->imageView()->center(), (tamor_platform::Point{160, 240}));
        Screen::Main().TouchBegan(1, at);
        Screen::Main().TouchEnded(1, at);
        // After 150 ms the fade is under way, hence an alpha strictly between 0 and 1; by 350 ms
        // the overlay is gone.
        RunLoop::Main().RunFor(150);
        EXPECT_GT(overlay->alpha(), 0);
        EXPECT_LT(overlay->alpha(), 1);
        RunLoop::Main().RunFor(200);
        EXPECT_EQ(overlay->superview(), nullptr);
        tamor_platform::ProcessClock::Advance(1000);
    }
    page->RemoveFromSuperview();
}

// Closing a tip writes true under its key, so that it can be known as seen. An empty key still
// closes the tip but writes nothing.
TEST_F(GuideTest, TipRecordsItsKeyUnlessEmpty) {
    tamor_test::TempDir library;
    QCommonLiteStorage store(library.path());
    // column: key, written to the store
    const std::pair<std::string, bool> cases[] = {{"tip_route", true}, {"", false}};
    for (const auto& [key, written] : cases) {
        auto tip = std::make_shared<SPFloatTipsView>(Rect(100, 100, 120, 60), "tip_route");
        EXPECT_EQ(tip->key(), "tip_route");
        EXPECT_EQ(tip->imageView()->frame(), Rect(0, 0, 120, 60));
        EXPECT_EQ(tip->imageView()->ImageName(), "tip_route");
        // The constructor has used the picture's name as the key; this replaces it, in the second
        // round with an empty one.
        tip->setKey(key);
        tip->setStore(&store);
        window->AddSubview(tip);
        // Emptied in each round, or the value from the first would hide that the second wrote
        // nothing.
        store.getStorage().removeAllValues();
        tip->control()->SendActions(tamor_platform::kTouchUpInside);
        // The tip leaves at once, with no animation to wait for.
        EXPECT_EQ(tip->superview(), nullptr);
        EXPECT_EQ(store.getStorage().hasValueForKey("tip_route"), written);
        if (!written) continue;
        EXPECT_TRUE(store.getStorage().valueForKey("tip_route").booleanValue());
        // Saved: a store read afresh has it.
        QCommonLiteStorage reread(library.path());
        EXPECT_TRUE(reread.getStorage().valueForKey("tip_route").booleanValue());
    }
}

}  // namespace
}  // namespace qnavi
