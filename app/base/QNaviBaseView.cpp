#include "app/base/QNaviBaseView.h"

#include <algorithm>

#include "app/base/QBaseViewController.h"
#include "app/common/QNaviStyle.h"
#include "platform/plist/PlistValue.h"

namespace qnavi {

using tamor_platform::NotificationCenter;
using tamor_platform::PlistValue;

QNaviBaseView::QNaviBaseView(const tamor_platform::Rect& frame) : QBaseView(frame) {
    _isNightMode = QNaviStyle::isNightMode();
    registerNotification();
}

QNaviBaseView::~QNaviBaseView() {
    _delegate = nullptr;
    unregisterNotification();
}

void QNaviBaseView::registerNotification() {
    NotificationCenter& c = NotificationCenter::Default();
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
    const auto* names = static_cast<const PlistValue*>(note->object);
    if (names->isString()) return names->stringValue() == ClassName();
    if (names->isArray()) {
        const auto& a = names->arrayValue();
        return std::any_of(a.begin(), a.end(),
                           [this](const PlistValue& v) { return v.isString() && v.stringValue() == ClassName(); });
    }
    return false;
}

void QNaviBaseView::updateNaviSubviews(const Notification* note) { checkNeedUpdate(note); }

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
