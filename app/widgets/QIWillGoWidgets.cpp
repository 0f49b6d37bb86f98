/*
 * Sizes the two-page scroll content, places the clear button of a route field, and keeps a menu
 * button in step with the menu through a notification it observes from construction to
 * destruction.
 */
#include "app/widgets/QIWillGoWidgets.h"

namespace qnavi {

using tamor_platform::NotificationCenter;
using tamor_platform::Rect;

void QNScrollView::LayoutSubviews() {
    ScrollView::LayoutSubviews();
    SetContentSize({bounds().width() * 2, bounds().height()});
}

Rect QRouteCustomTextField::ClearButtonRectForBounds(const Rect& b) const {
    // A field 200 wide and 40 high puts the square at x 171, y 12.
    return Rect(b.width() - 29, (b.height() - 16) / 2, 16, 16);
}

QPopupMenuButton::QPopupMenuButton(const Rect& frame) : Button(frame) {
    NotificationCenter::Default().AddObserver(
        this, kPopupMenuStatusChangedNotification, nullptr,
        [this](const tamor_platform::Notification& n) { popupMenuStatusChanged(n); });
}

QPopupMenuButton::~QPopupMenuButton() { NotificationCenter::Default().RemoveObserversOf(this); }

void QPopupMenuButton::popupMenuStatusChanged(const tamor_platform::Notification& note) {
    const auto it = note.userInfo.find(kPopupMenuIsShowKey);
    // A missing key counts as closed, so it deselects too.
    const bool show = it != note.userInfo.end() && it->second.integerValue() != 0;
    if (!show && selected()) SetSelected(false);
}

}  // namespace qnavi
