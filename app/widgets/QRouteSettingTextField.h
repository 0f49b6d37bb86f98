#pragma once
// The search field of the home and office page and of the quick
// navigation page: its text kept between a left and a right margin (room
// for the magnifier on the left and the clear button on the right), the
// placeholder from the left margin over the whole width, the magnifier at
// a fixed place.
#include "platform/ui/Controls.h"

namespace qnavi {

class QRouteSettingTextField : public tamor_platform::TextField {
    TAMOR_UI_CLASS(QRouteSettingTextField, TextField)
public:
    using TextField::TextField;

    int textLeftOffset = 0;
    int textRightOffset = 0;

    tamor_platform::Rect TextRectForBounds(const tamor_platform::Rect& bounds) const override;
    tamor_platform::Rect EditingRectForBounds(const tamor_platform::Rect& bounds) const override;
    tamor_platform::Rect PlaceholderRectForBounds(const tamor_platform::Rect& bounds) const override;
    tamor_platform::Rect LeftViewRectForBounds(const tamor_platform::Rect& bounds) const override;
};

}  // namespace qnavi
