// Toasts, alerts and progress overlays on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/RecordingStat_test.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "platform/clock/ProcessClock.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"
#include "testsupport/TempDir.h"
#include "tools/datagen/PageImageWriter.h"

namespace qnavi {
namespace {

using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::Window;

// Gives each test a fresh key window and a manual clock, so that RunFor decides how much time a
// toast, fade or picture change sees. The toast center and the alert manager are process-wide and
// outlive the fixture, which is why the teardown has to clear both of them.
class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->MakeKeyAndVisible();
    }
    // The toast queue and the open alert go first, then running animations are finished and the
    // loop turns once for work still pending. The window leaves the screen last, while the
    // fixture's shared_ptr still holds it.
    void TearDown() override {
        NaviTKAlertCenter::defaultCenter()->reset();
        QAlertViewManager::getInstance()->dismiss();
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Screen::Main().RemoveWindow(window.get());
    }
    // The messages the toast view shows, one per change of text, for ms.
    std::vector<std::string> Watch(uint64_t ms) {
        std::vector<std::string> shown;
        NaviTKAlertCenter* c = NaviTKAlertCenter::defaultCenter();
        // Samples before it advances, so a toast already on screen when Watch is called is
        // recorded at time 0. A 10000 ms watch takes 100 samples, and a gap shorter than 100 ms
        // between two toasts of the same text can go unnoticed.
        for (uint64_t t = 0; t < ms; t += 100) {
            const bool on = c->alertView()->superview() != nullptr;
            // A text is recorded when it is the first, when it differs from the last one, or when
            // the view was off screen at the previous sample. The last condition makes the same
            // text shown twice with a gap count as two toasts.
            if (on && (shown.empty() || shown.back() != c->alertView()->text() || !wasOn))
                shown.push_back(c->alertView()->text());
            wasOn = on;
            RunLoop::Main().RunFor(100);
        }
        return shown;
    }
    // Declared before the window, so it is destroyed after it: the window still has the manual
    // clock while it goes away.
    tamor_platform::ManualClockScope clock{1000};
    std::shared_ptr<Window> window;
    // Whether the toast was on screen at the last sample. It is a member so that it carries over
    // from one Watch call to the next.
    bool wasOn = false;
};

// The texts of a case are posted with no run of the loop between them, so the queue rules are met
// by posts made at the same moment. The second case relies on the first having emptied the queue,
// which the checks at the end of the loop body confirm.
TEST_F(NoticesTest, ToastQueueDropsRepeatsAndAThirdText) {
    // column: texts posted at once, then what is shown one after the other
    struct Case {
        std::vector<std::string> posted, shown;
    } cases[] = {
        {{"路线已更新", "路线已更新", "路线已更新"}, {"路线已更新"}},
        {{"one", "two", "three"}, {"one", "two"}},
    };
    for (const Case& c : cases) {
        for (const std::string& t : c.posted) NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(t);
        EXPECT_TRUE(NaviTKAlertCenter::defaultCenter()->active());
        // Ten seconds are ample: a one-word toast takes 200 ms in, 1000 ms of stay and 200 ms out,
        // so two in a row need about 2800 ms.
        EXPECT_EQ(Watch(10000), c.shown);
        EXPECT_FALSE(NaviTKAlertCenter::defaultCenter()->active());
        EXPECT_TRUE(NaviTKAlertCenter::defaultCenter()->alerts().empty());
    }
    // A bare nullptr picks the pointer overload, because a null pointer conversion ranks before
    // building a std::string. The call must leave the center idle.
    NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(nullptr);
    EXPECT_FALSE(NaviTKAlertCenter::defaultCenter()->active());
}

TEST_F(NoticesTest, ToastStaysForItsReadingTime) {
    std::string words;
    // Builds 400 words with single spaces between them and none at the ends. At 200 words a minute
    // that is two minutes, or 120000 ms, while the three words of "a b c" would need 900 ms and
    // are raised to the minimum of 1000.
    for (int i = 0; i < 400; ++i) words += i ? " w" : "w";
    // column: text, stay between the two animations
    const std::pair<std::string, uint64_t> cases[] = {{"没有空格的提示", 1000}, {"a b c", 1000}, {words, 120000}};
    for (const auto& [text, ms] : cases) EXPECT_EQ(NaviTKAlertCenter::readingTimeMs(text), ms) << text;

    // On screen: 0.2 s in, the stay, then 0.2 s out.
    NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("没有空格的提示"));
    // The whole toast lasts 200 + 1000 + 200 = 1400 ms. At 1300 ms it is fading out but still
    // attached, and 300 ms later, at 1600 ms, it must be gone.
    RunLoop::Main().RunFor(1300);
    EXPECT_NE(NaviTKAlertCenter::defaultCenter()->alertView()->superview(), nullptr);
    RunLoop::Main().RunFor(300);
    EXPECT_EQ(NaviTKAlertCenter::defaultCenter()->alertView()->superview(), nullptr);
    EXPECT_FALSE(NaviTKAlertCenter::defaultCenter()->active());
}

TEST_F(NoticesTest, ToastTurnsWithTheInterface) {
    NaviTKAlertCenter* c = NaviTKAlertCenter::defaultCenter();
    c->postAlertWithMessage(std::string("转向"));
    // 300 ms is past the fade-in of 200 ms and well before the fade-out begins at 1200 ms, so the
    // toast is steady while it is turned.
    RunLoop::Main().RunFor(300);
    ASSERT_EQ(c->alertView()->superview(), window.get());
    const tamor_platform::Point middle = Screen::Main().Bounds().center();
    // column: orientation, turn of the toast in degrees
    const std::pair<int, double> cases[] = {{1, 0}, {2, 180}, {3, 90}, {4, -90}};
    for (const auto& [orientation, degrees] : cases) {
        tamor_platform::NotificationCenter::Default().Post(
            kOrientationWillChangeNotification, nullptr,
            {{kOriNotificationDicOrientationKey, tamor_platform::PlistValue::Integer(orientation)}});
        // The transform is read right after the post without running the loop, so the observer has
        // to set it within Post itself.
        const tamor_platform::Transform t = c->alertView()->transform();
        // For a pure rotation a is the cosine and b the sine, so atan2(b, a) gives back the angle.
        // For the half turn the sign of b decides between 180 and -180, and the table expects the
        // positive one.
        EXPECT_NEAR(std::atan2(t.b, t.a) * 180 / M_PI, degrees, 1e-9) << orientation;
        EXPECT_EQ(c->alertView()->center(), middle);
    }
}

// The setters must size the view themselves, as adjust is not called here. The text has 20 points
// on either side and 15 above it, which gives the 40 points of extra width.
TEST_F(NoticesTest, ToastViewSizesToTextAndImage) {
    NavTKAlertView v;
    v.setMessageText("短");
    const Rect plain = v.bounds();
    EXPECT_EQ(v.messageRect().x(), 20);
    EXPECT_EQ(v.messageRect().y(), 15);
    EXPECT_EQ(plain.width(), v.messageRect().width() + 40);
    v.setImage(tamor_platform::Image::Filled(tamor_platform::Color::White(), {30, 20}));
    // An image 20 points high plus a gap of 7 pushes the text from 15 down to 42, and the box
    // grows by the same 27 points.
    EXPECT_EQ(v.messageRect().y(), 20 + 7 + 15);
    EXPECT_EQ(v.bounds().height(), plain.height() + 27);
    // Long texts wrap at 160 points.
    v.setMessageText(std::string(200, 'x'));
    // The text's wrap width of 160 plus the two side margins of 20 makes 200.
    EXPECT_EQ(v.bounds().width(), 200);
}

// Keeps the button indexes in the order the dismissals arrive, so a test can check both how often
// and with what index its alert was closed.
class RecordingDelegate : public tamor_platform::AlertDelegate {
public:
    std::vector<int> dismissed;
    void DidDismiss(tamor_platform::AlertView&, int index) override { dismissed.push_back(index); }
};

using CountingStat = tamor_test::RecordingStat;

TEST_F(NoticesTest, SecondAlertDismissesTheFirstWithMinusOne) {
    CountingStat stat;
    QNaviStatisticsManager stats(&stat, QNaviStatisticsSettings(), [](const std::string&) {});
    QAlertViewManager* m = QAlertViewManager::getInstance();
    m->setStatistics(&stats);
    RecordingDelegate first, second;
    const std::string ok = "确定";
    m->showAlertViewWithTag(7, "提示", "first", &first, "取消", &ok);
    auto* shown = m->alertView();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->tag(), 7);
    EXPECT_EQ(shown->buttons, (std::vector<std::string>{"取消", "确定"}));
    // The trailing nullptr selects the overload with two optional buttons, the one that compares
    // the title and counts the event. The six-argument call above does not go through that check.
    m->showAlertViewWithTag(8, "缺少地图数据", "second", &second, "取消", &ok, nullptr);
    EXPECT_EQ(first.dismissed, std::vector<int>{-1});
    EXPECT_EQ(m->alertView()->tag(), 8);
    EXPECT_TRUE(m->alertView()->visible());
    EXPECT_EQ(stat.events, std::vector<std::string>{"2248"});
    // Another title is not counted.
    m->showAlertViewWithTag(9, "提示", "third", nullptr, "取消", &ok, &ok);
    EXPECT_EQ(stat.events.size(), 1u);
    EXPECT_EQ(second.dismissed, std::vector<int>{-1});
    m->dismiss();
    // The manager outlives this test and holds a plain pointer to the local stats, so the pointer
    // is cleared before stats goes out of scope.
    m->setStatistics(nullptr);
}

TEST_F(NoticesTest, OverlayTextsAndCancelButton) {
    auto host = std::make_shared<View>(Rect(0, 0, 320, 460));
    window->AddSubview(host);
    // column: given text, shown text
    const std::pair<std::string, std::string> cases[] = {{"", "正在加载"}, {"正在搜索", "正在搜索"}};
    for (const auto& [given, shown] : cases) {
        auto hud = QNaviProgressOverlay::showHUDAddedTo(host.get(), given, false);
        EXPECT_EQ(hud->text, shown);
        EXPECT_EQ(hud->superview(), host.get());
        EXPECT_TRUE(hud->cancelButton().hidden());
        hud->Hide(false);
    }
    EXPECT_EQ(QNaviProgressOverlay::showHUDAddedTo(host.get(), false)->text, "正在加载");

    auto hud = QNaviProgressOverlay::showClosableHUD(host.get(), "正在搜索", false);
    EXPECT_FALSE(hud->cancelButton().hidden());
    hud->LayoutIfNeeded();
    const Rect box = hud->BoxRect(), b = hud->cancelButton().frame();
    // The button is 25 points square and sits 5 points from the top and right edges of the box,
    // hence maxX - 30. Layout is forced first so that both rectangles are current.
    EXPECT_EQ(b, Rect(box.maxX() - 30, box.y() + 5, 25, 25));
    std::vector<const void*> posted;
    tamor_platform::NotificationCenter::Default().AddObserver(
        this, kQNaviSearchCancelNotification, nullptr,
        [&](const tamor_platform::Notification& n) { posted.push_back(n.object); });
    hud->cancelButton().SendActions(tamor_platform::kTouchUpInside);
    // The observer's lambda refers to the local vector, so it is removed before that vector goes
    // away.
    tamor_platform::NotificationCenter::Default().RemoveObserversOf(this);
    // Exactly one notification is expected, and its object is the overlay itself, which tells
    // listeners whose search was cancelled.
    EXPECT_EQ(posted, std::vector<const void*>{hud.get()});
    host->RemoveFromSuperview();
}

TEST_F(NoticesTest, NetOverlayCyclesItsFourPictures) {
    // The package as the data generator writes it.
    tamor_test::TempDir pkg;
    std::string why;
    ASSERT_TRUE(tamor_datagen::WritePageImages(pkg.path(), &why)) << why;
    const char* old = std::getenv("TAMOR_APP_PACKAGE");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    const std::string keep = old ? old : "";
    setenv("TAMOR_APP_PACKAGE", (pkg.path() + "/").c_str(), 1);

    auto host = std::make_shared<View>(Rect(0, 0, 320, 460));
    auto hud = QNaviProgressOverlay::showNetHud(host.get(), "正在联网搜索", false);
    EXPECT_EQ(hud->margin, 10);
    EXPECT_EQ(hud->text, "正在联网搜索");
    EXPECT_FALSE(hud->cancelButton().hidden());
    EXPECT_EQ(hud->cancelButton().ImageName(), "cancel_search_btn");
    ASSERT_NE(hud->netImageView(), nullptr);
    EXPECT_EQ(hud->netImageView()->frame(), Rect(10, 10, 100, 60));
    // The 100 x 60 picture with a margin of 10 on each side gives 120 x 80.
    EXPECT_EQ(hud->customView->bounds().size, (tamor_platform::Size{120, 80}));
    hud->LayoutIfNeeded();
    EXPECT_EQ(hud->subviews().back().get(), &hud->cancelButton());
    std::vector<std::string> seen;
    // Each name is taken before the clock moves on by a second, so the first is the starting
    // picture and the fifth shows the wrap back to it.
    for (int s = 0; s < 5; ++s) {
        seen.push_back(hud->netImageView()->ImageName());
        RunLoop::Main().RunFor(1000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"lianwang1", "lianwang2", "lianwang3", "lianwang4", "lianwang1"}));
    hud->Hide(false);
    // An unset variable is unset again rather than left empty, so later tests find the environment
    // as it was.
    if (old)
        setenv("TAMOR_APP_PACKAGE", keep.c_str(), 1);
    else
        unsetenv("TAMOR_APP_PACKAGE");
}

}  // namespace
}  // namespace qnavi
