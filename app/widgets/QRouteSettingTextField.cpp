/*
 * The field's layout rectangles come from the two margins and the size of the bounds passed in,
 * whose origin is not used.
 */
#include "app/widgets/QRouteSettingTextField.h"

using tamor_platform::Rect;

namespace qnavi {

Rect QRouteSettingTextField::TextRectForBounds(const Rect& b) const {
    return Rect(textLeftOffset, 0, b.width() - textLeftOffset - textRightOffset, b.height());
}

Rect QRouteSettingTextField::EditingRectForBounds(const Rect& b) const { return TextRectForBounds(b); }

// Subtracts no margin from the width.
Rect QRouteSettingTextField::PlaceholderRectForBounds(const Rect& b) const {
    return Rect(textLeftOffset, 0, b.width(), b.height());
}

Rect QRouteSettingTextField::LeftViewRectForBounds(const Rect&) const { return Rect(6, 8, 18, 18); }

}  // namespace qnavi
