#pragma once
// Small controls of the quick navigation page: the paging area that keeps
// its two pages side by side, the route editor's row field with its clear
// button placed for the row frame, and the row's menu button that lets go
// of its selected look whenever the node-source menu closes.
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/NotificationCenter.h"

namespace qnavi {

// Posted by the route editor when its node-source menu closes ("isShow"
// NO) or is asked to show before it exists ("isShow" YES); object nil.
inline constexpr const char* kPopupMenuStatusChangedNotification = "KPopupMenuStatusChangedNotification";
inline constexpr const char* kPopupMenuIsShowKey = "isShow";

// Two pages side by side: the content is twice the width on every layout
// pass, so a rotation keeps them there.
class QNScrollView : public tamor_platform::ScrollView {
    TAMOR_UI_CLASS(QNScrollView, ScrollView)
public:
    using ScrollView::ScrollView;

protected:
    void LayoutSubviews() override;
};

// A route row's field: the clear button a 16-point square 29 points in
// from the right edge, centred vertically.
class QRouteCustomTextField : public tamor_platform::TextField {
    TAMOR_UI_CLASS(QRouteCustomTextField, TextField)
public:
    using TextField::TextField;
    tamor_platform::Rect ClearButtonRectForBounds(const tamor_platform::Rect& bounds) const override;
};

// A route row's menu button: deselects itself when the menu closes.
class QPopupMenuButton : public tamor_platform::Button {
    TAMOR_UI_CLASS(QPopupMenuButton, Button)
public:
    explicit QPopupMenuButton(const tamor_platform::Rect& frame = {});
    ~QPopupMenuButton() override;
    void popupMenuStatusChanged(const tamor_platform::Notification& note);
};

}  // namespace qnavi
