/*
 * Shows the guidance page's alerts one at a time and ends guidance after an arrival count-down.
 * activeUIAlertView replaces the current alert with a catalogue entry and tags it with its kind;
 * later calls use that tag to decide whether the alert on screen is the one they mean.
 * exitNaviCountDown pairs the arrival alert with a repeating timer. The last tick and a press of
 * that alert's button both end in onHandleExitNavi, which stops the timer before it leaves through
 * the bridge.
 */
#include "app/guide/QNaviAlertViewManager.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/guide/QNaviBridge.h"

namespace {

std::mutex g_lock;
QNaviAlertViewManager* g_instance = nullptr;

constexpr const char* kNote = "注意";
constexpr const char* kOk = "确定";
constexpr const char* kCancel = "取消";
constexpr int kCountDownSeconds = 5;
constexpr uint64_t kTickMs = 1000;

// Indexed directly by the kind, so the rows must stay in the enum's order. A null last field gives
// an alert with one button.
const QNaviAlertViewManager::Text kTexts[kQNaviAlertKindCount] = {
    {kNote, "已到达目的地，当前导航结束", kOk, nullptr},
    {kNote, "“设置终点”将终止当前导航，并进行新的路线规划，确认要重新设置终点吗？", kCancel, kOk},
    {kNote, "设置中转点将终止当前导航，并进行新的路线规划，确定要设置中转点吗？", kCancel, kOk},
    {kNote, "您确定要删除中转点吗？", kCancel, kOk},
    {kNote, "获取返程将终止当前导航，并进行新的路线规划，确定要获取返程吗？", kCancel, kOk},
    {"", "终点位置是我的位置，不能获取返程。", kOk, nullptr},
    {kNote, "您确定要退出导航吗？", kCancel, kOk},
    {kNote, "您确定要退出模拟导航吗？", kCancel, kOk},
    {"", "起点和终点距离过近，请重新选点", kOk, nullptr},
    {"", "起点和中转点距离过近，请重新选点", kOk, nullptr},
    {"", "无法获取您当前的位置", kOk, nullptr},
    {kNote, "停止重新算路将退出导航，您确定要停止重新算路吗？", kCancel, kOk},
    {"", "请到设置中去开启GPS", kOk, nullptr},
};

}  // namespace

const QNaviAlertViewManager::Text& QNaviAlertViewManager::textOfKind(int kind) {
    if (kind < 0 || kind >= kQNaviAlertKindCount) {
        // Every caller names a kind of the catalogue.
        std::fprintf(stderr, "QNaviAlertViewManager: no alert of kind %d\n", kind);
        std::abort();
    }
    return kTexts[kind];
}

QNaviAlertViewManager* QNaviAlertViewManager::getInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_instance) g_instance = new QNaviAlertViewManager();
    return g_instance;
}

void QNaviAlertViewManager::releaseInstance() {
    std::lock_guard<std::mutex> g(g_lock);
    delete g_instance;
    g_instance = nullptr;
}

QNaviAlertViewManager::~QNaviAlertViewManager() {
    // The timer's block captures this, so it has to be cancelled before the object goes.
    stopExitNaviTimer();
    dismissCurrentAlertView();
}

void QNaviAlertViewManager::activeUIAlertView(int kind, tamor_platform::AlertDelegate* delegate) {
    // Looked up before anything is taken down: a bad kind aborts with the current alert still in
    // place.
    const Text& text = textOfKind(kind);
    dismissCurrentAlertView();
    std::vector<std::string> buttons{text.cancel};
    if (text.other) buttons.emplace_back(text.other);
    _alertView = std::make_shared<tamor_platform::AlertView>(text.title, text.message, buttons);
    _alertView->delegate = delegate;
    _alertView->SetTag(kind);
    _alertView->Show();
}

void QNaviAlertViewManager::dismissCurrentAlertView() {
    if (!_alertView) return;
    // The member is emptied before Dismiss runs, so getAlertView returns null to anything called
    // during the dismissal.
    auto alert = std::move(_alertView);
    if (alert->visible()) alert->Dismiss(-1, false);
}

void QNaviAlertViewManager::dismissAlertView(int kind) {
    if (_alertView && _alertView->tag() == kind) dismissCurrentAlertView();
}

void QNaviAlertViewManager::exitNaviCountDown() {
    activeUIAlertView(kQNaviAlertArrived, this);
    startExitNaviTimer();
}

void QNaviAlertViewManager::startExitNaviTimer() {
    stopExitNaviTimer();
    _count = kCountDownSeconds;
    _timer = tamor_platform::RunLoop::Main().AddTimer(kTickMs, true, [this] { onHandleExitNaviTimer(); });
}

void QNaviAlertViewManager::stopExitNaviTimer() {
    if (_timer) tamor_platform::RunLoop::Main().CancelTimer(_timer);
    _timer = 0;
}

// Successive ticks see 5, 4, 3, 2, 1 and 0. The first, one second after the start, writes 5 into
// the message; the sixth takes the alert down and ends guidance.
void QNaviAlertViewManager::onHandleExitNaviTimer() {
    const int count = _count;
    updateExitNaviAlert(count);
    if (count < 1) onHandleExitNavi();
    _count = count - 1;
}

void QNaviAlertViewManager::updateExitNaviAlert(int seconds) {
    if (!_alertView || _alertView->tag() != kQNaviAlertArrived) return;
    if (seconds < 1) {
        dismissCurrentAlertView();
        return;
    }
    char text[128];
    std::snprintf(text, sizeof text, kQNaviArrivedCountDownFormat, seconds);
    _alertView->message = text;
    _alertView->SetNeedsLayout();
    _alertView->SetNeedsDisplay();
}

void QNaviAlertViewManager::onHandleExitNavi() {
    stopExitNaviTimer();
    releaseAlertView();
    QNaviBridge::getInstance().exitNavi();
}

void QNaviAlertViewManager::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // The arrival alert's single button ends guidance without waiting for the remaining ticks.
    // Other answers that reach this delegate just drop the reference.
    if (alert.tag() == kQNaviAlertArrived && buttonIndex == 0) {
        onHandleExitNavi();
        return;
    }
    releaseAlertView();
}
