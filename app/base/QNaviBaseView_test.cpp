// Panel views: which refresh notifications concern them, the rotation
// phases they take part in, and touches passed to the page's delegate.
#include "app/base/QNaviBaseView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "platform/plist/PlistValue.h"

namespace qnavi {
namespace {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

// A panel that records what it was asked to do.
template <const char* kName>
class Panel : public QNaviBaseView {
public:
    // checkNeedUpdate compares against this name, so every instantiation answers to its own kName.
    const char* ClassName() const override { return kName; }
    std::vector<std::string>* log = nullptr;
    // Replaces the base refresh, so the test exercises the name filter without reading the stores
    // or the style.
    void updateNaviSubviews(const Notification* note) override {
        if (checkNeedUpdate(note)) log->push_back(std::string(kName) + " refresh");
    }
    void will_setFrameAndImage() override { log->push_back(std::string(kName) + " will"); }
    void setFrameAndImage() override { log->push_back(std::string(kName) + " animate"); }
    void did_setFrameAndImage() override { log->push_back(std::string(kName) + " did"); }
};

// Named arrays with static storage, because a string literal cannot be a template argument for a
// const char* parameter.
constexpr char kTurn[] = "QNaviTurnIconView";
constexpr char kSpeed[] = "QNaviSpeedView";
constexpr char kScale[] = "QNaviMapScaleView";

TEST(QNaviBaseView, RefreshReachesTheNamedPanelsOnly) {
    std::vector<std::string> log;
    Panel<kTurn> turn;
    Panel<kSpeed> speed;
    Panel<kScale> scale;
    // Must be set before the first post: the overrides write through the pointer without a null
    // check.
    turn.log = speed.log = scale.log = &log;
    NotificationCenter& c = NotificationCenter::Default();
    // Columns: the notification's object, the panels that refresh.
    struct Case {
        const char* what;
        // Each case owns its object, so the raw pointer given to Post stays valid while the
        // observers run.
        std::unique_ptr<PlistValue> object;
        std::vector<std::string> refreshed;
    };
    std::vector<Case> cases;
    cases.push_back({"two names",
                     std::make_unique<PlistValue>(PlistValue::Array{kTurn, kScale}),
                     {"QNaviTurnIconView refresh", "QNaviMapScaleView refresh"}});
    cases.push_back({"one name", std::make_unique<PlistValue>(kSpeed), {"QNaviSpeedView refresh"}});
    cases.push_back(
        {"no object", nullptr, {"QNaviTurnIconView refresh", "QNaviSpeedView refresh", "QNaviMapScaleView refresh"}});
    // Neither a string nor an array, so checkNeedUpdate falls through to false.
    cases.push_back({"a number", std::make_unique<PlistValue>(PlistValue::Integer(3)), {}});
    // The base class name matches nobody, since the panels report their overridden names.
    cases.push_back({"an unknown name", std::make_unique<PlistValue>("QNaviBaseView"), {}});
    for (const Case& k : cases) {
        log.clear();
        c.Post(kNotificationQNaviUpdateSubviews, k.object.get());
        // The comparison includes order: the panels are expected to refresh in the order they were
        // constructed, turn, speed, scale.
        EXPECT_EQ(log, k.refreshed) << k.what;
    }
    EXPECT_TRUE(turn.checkNeedUpdate(nullptr));
}

TEST(QNaviBaseView, RotationPhasesFollowTheFlags) {
    std::vector<std::string> log;
    // Held by pointer so that the panel can be destroyed in the middle of the test.
    auto panel = std::make_unique<Panel<kTurn>>();
    panel->log = &log;
    EXPECT_TRUE(panel->needAnimateChangeOrientation());
    EXPECT_FALSE(panel->needWillChangeOrientation());
    EXPECT_FALSE(panel->needDidChangeOrientation());
    NotificationCenter& c = NotificationCenter::Default();
    // Posts the three phases in the order of a rotation; the log then shows which ones the flags
    // let through.
    auto rotate = [&] {
        c.Post(kOrientationWillChangeNotification);
        c.Post(kWillAnimateRotateNotification);
        c.Post(kOrientationDidChangedNotification);
    };
    rotate();
    // With the default flags just the animate phase reaches its hook.
    EXPECT_EQ(log, std::vector<std::string>{"QNaviTurnIconView animate"});
    log.clear();
    panel->setNeedWillChangeOrientation(true);
    panel->setNeedDidChangeOrientation(true);
    panel->setNeedAnimateChangeOrientation(false);
    // Taken before the rotation. The panel's hooks do nothing but log, so the later increase is
    // the sign of the redraw request made by the handlers.
    const uint64_t version = panel->contentVersion();
    rotate();
    EXPECT_EQ(log, (std::vector<std::string>{"QNaviTurnIconView will", "QNaviTurnIconView did"}));
    EXPECT_GT(panel->contentVersion(), version);
    // A panel that is gone hears nothing more.
    panel.reset();
    log.clear();
    rotate();
    // Has no object, so it would concern the panel if its observer were still registered.
    c.Post(kNotificationQNaviUpdateSubviews);
    EXPECT_TRUE(log.empty());
    // Counts observers across the whole default center, so no other view may be alive at this
    // point.
    EXPECT_EQ(c.ObserverCount(kNotificationQNaviUpdateSubviews), 0u);
}

TEST(QNaviBaseView, TouchesHoldOffDelayedActionsOnlyWhenAsked) {
    struct Page : QNaviSubviewDelayExecuteDelegate {
        int cancelled = 0, restarted = 0;
        void cancelDelayExecuteWhenTouchBegin() override { ++cancelled; }
        void restartDealyExecuteWhenTouchEnd() override { ++restarted; }
    } page;
    // Declared after page, so the view is destroyed first and its delegate pointer never outlives
    // the target.
    QNaviBaseView view;
    view.setDelegate(&page);
    view.cancelDelayExecuteWhenTouchBegin();
    view.restartDealyExecuteWhenTouchEnd();
    // needDelayExecute is off by default, so a delegate alone is not enough.
    EXPECT_EQ(page.cancelled + page.restarted, 0);
    view.setNeedDelayExecute(true);
    view.cancelDelayExecuteWhenTouchBegin();
    view.restartDealyExecuteWhenTouchEnd();
    EXPECT_EQ(page.cancelled, 1);
    EXPECT_EQ(page.restarted, 1);
    // The flag stays on here, which leaves the null check as the one thing that stops the call.
    view.setDelegate(nullptr);
    view.cancelDelayExecuteWhenTouchBegin();
    EXPECT_EQ(page.cancelled, 1);
}

}  // namespace
}  // namespace qnavi
