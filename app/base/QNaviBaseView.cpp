/*
 * Turns posted notifications into work on a panel. Construction registers four observers on the
 * default center, and each hands its notification to a member function. A refresh passes
 * checkNeedUpdate and refreshHidden before the content, style and layout hooks run. The rotation
 * phases each test their own flag, call a hook and ask for a redraw. The observers hold a bare
 * pointer to the view, so the destructor has to remove them.
 */
#include "app/base/QNaviBaseView.h"

#include <algorithm>

#include "app/base/QBaseViewController.h"
#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "app/common/QNaviStyle.h"
#include "platform/plist/PlistValue.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

QNaviBaseView::QNaviBaseView(const tamor_platform::Rect& frame) : QBaseView(frame) {
    // Taken here so that the first refresh calls reloadStyle just when the style changed after
    // construction.
    _isNightMode = QNaviStyle::isNightMode();
    registerNotification();
}

QNaviBaseView::~QNaviBaseView() {
    _delegate = nullptr;
    unregisterNotification();
}

void QNaviBaseView::registerNotification() {
    NotificationCenter& c = NotificationCenter::Default();
    // The lambda makes a virtual call, so a subclass that overrides updateNaviSubviews replaces
    // the whole sequence.
    c.AddObserver(this, kNotificationQNaviUpdateSubviews, nullptr,
                  [this](const Notification& n) { updateNaviSubviews(&n); });
    c.AddObserver(this, kOrientationWillChangeNotification, nullptr,
                  [this](const Notification& n) { will_changeOrientation(&n); });
    c.AddObserver(this, kWillAnimateRotateNotification, nullptr,
                  [this](const Notification& n) { animate_changeOrientation(&n); });
    c.AddObserver(this, kOrientationDidChangedNotification, nullptr,
                  [this](const Notification& n) { did_changeOrientation(&n); });
}

void QNaviBaseView::unregisterNotification() { NotificationCenter::Default().RemoveObserversOf(this); }

bool QNaviBaseView::checkNeedUpdate(const Notification* note) const {
    if (!note || !note->object) return true;
    // The cast is unchecked: whoever posts the refresh must pass a PlistValue as its object.
    const auto* names = static_cast<const PlistValue*>(note->object);
    if (names->isString()) return names->stringValue() == ClassName();
    if (names->isArray()) {
        const auto& a = names->arrayValue();
        return std::any_of(a.begin(), a.end(),
                           [this](const PlistValue& v) { return v.isString() && v.stringValue() == ClassName(); });
    }
    // Another kind of value, such as a number, concerns no panel.
    return false;
}

void QNaviBaseView::updateNaviSubviews(const Notification* note) {
    if (!checkNeedUpdate(note)) return;
    // A hidden panel leaves _isNightMode as it was, so a style change made meanwhile is still
    // noticed by the refresh that shows it again.
    if (refreshHidden()) return;
    updateContent();
    const bool night = QNaviStyle::isNightMode();
    if (night != _isNightMode) {
        // Stored before reloadStyle, so hooks that read isNightMode() see the new style.
        _isNightMode = night;
        reloadStyle();
    }
    layoutAfterRefresh();
    SetNeedsDisplay();
}

bool QNaviBaseView::refreshHidden() {
    const char* key = hiddenKey();
    // Without a key the view's current hidden state is left untouched and the refresh goes on.
    if (!key) return false;
    const bool hidden = naviBool(key, hiddenDefault());
    SetHidden(hidden);
    return hidden;
}

bool QNaviBaseView::naviBool(const char* key, bool def) {
    return QNaviLiteStorage::getInstance()->getGlobalLiteStorage().boolValueForKey(key, def);
}

int QNaviBaseView::naviInt(const char* key, int def) {
    return QNaviLiteStorage::getInstance()->getGlobalLiteStorage().intValueForKey(key, def);
}

int QNaviBaseView::commonInt(const char* key, int def) {
    return QCommonLiteStorage::getInstance()->getStorage().intValueForKey(key, def);
}

tamor_platform::Size QNaviBaseView::portraitScreen() {
    const tamor_platform::Rect b = tamor_platform::Screen::Main().Bounds();
    // Bounds of 1024 by 768 give {768, 1024}, whichever way the device is held.
    return {std::min(b.width(), b.height()), std::max(b.width(), b.height())};
}

bool QNaviBaseView::isLandscape() {
    const int o = tamor_platform::Application::Shared().orientation();
    // Any value outside 1 to 4 is neither landscape nor portrait, so one test is not the negation
    // of the other.
    return o == 3 || o == 4;
}

bool QNaviBaseView::isPortrait() {
    const int o = tamor_platform::Application::Shared().orientation();
    return o == 1 || o == 2;
}

void QNaviBaseView::will_changeOrientation(const Notification*) {
    if (!_needWillChangeOrientation) return;
    will_setFrameAndImage();
    SetNeedsDisplay();
}

void QNaviBaseView::animate_changeOrientation(const Notification*) {
    if (!_needAnimateChangeOrientation) return;
    setFrameAndImage();
    SetNeedsDisplay();
}

void QNaviBaseView::did_changeOrientation(const Notification*) {
    if (!_needDidChangeOrientation) return;
    did_setFrameAndImage();
    SetNeedsDisplay();
}

void QNaviBaseView::cancelDelayExecuteWhenTouchBegin() {
    if (_needDelayExecute && _delegate) _delegate->cancelDelayExecuteWhenTouchBegin();
}

void QNaviBaseView::restartDealyExecuteWhenTouchEnd() {
    if (_needDelayExecute && _delegate) _delegate->restartDealyExecuteWhenTouchEnd();
}

}  // namespace qnavi
