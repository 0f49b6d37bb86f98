// The route setting field's rectangles follow its two margins.
#include "app/widgets/QRouteSettingTextField.h"

#include <gtest/gtest.h>

namespace {

using tamor_platform::Rect;

// The expected text width is what the two margins leave: 249 - 25 - 25 = 199.
TEST(QRouteSettingTextFieldTest, TextKeepsBetweenTheMarginsThePlaceholderRunsOn) {
    // The frame's origin (63, 6) appears in no expected rectangle, because the results are
    // relative to the field itself.
    qnavi::QRouteSettingTextField field(Rect(63, 6, 249, 33));
    const Rect b(0, 0, 249, 33);
    // No margins until set.
    EXPECT_EQ(field.TextRectForBounds(b), Rect(0, 0, 249, 33));
    field.textLeftOffset = 25;
    field.textRightOffset = 25;
    EXPECT_EQ(field.TextRectForBounds(b), Rect(25, 0, 199, 33));
    EXPECT_EQ(field.EditingRectForBounds(b), Rect(25, 0, 199, 33));
    EXPECT_EQ(field.PlaceholderRectForBounds(b), Rect(25, 0, 249, 33));
    EXPECT_EQ(field.LeftViewRectForBounds(b), Rect(6, 8, 18, 18));
}

}  // namespace
