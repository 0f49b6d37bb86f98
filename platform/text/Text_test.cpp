/*
 * Checks font lookup, measuring and drawing against the fonts installed on the machine, reading
 * drawn results back from the pixels of an in-memory bitmap. Two lookups count as the same font
 * when they give the same file. Drawing tests take box sizes from measured widths and line heights
 * where wrapping matters, so they do not depend on one particular CJK font. The measurer in use is
 * process-wide, so the test that swaps it puts FreeType's back.
 */
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/ScopedEnv.h"

namespace {

using tamor_platform::Font;
using tamor_platform::TextCanvas;
using tamor_platform::TextSize;

// Rows are packed without padding, so a canvas over px takes w * 4 as its stride. The vector is
// not resized after construction, which keeps the pointer given to a TextCanvas good for the
// Bitmap's life.
struct Bitmap {
    int w, h;
    std::vector<uint8_t> px;
    Bitmap(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4) {
        // White with alpha 0, as text textures start.
        for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255;
    }
    // No range check: x must be below w and y below h.
    const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
    // Columns and rows that hold any ink (alpha > 0): [x0, x1) × [y0, y1).
    bool InkBox(int* x0, int* y0, int* x1, int* y1) const {
        *x0 = w, *y0 = h, *x1 = 0, *y1 = 0;
        // The box starts inverted, so the first inked pixel sets all four edges. Ink at (3, 5)
        // alone gives x0 3, y0 5, x1 4, y1 6.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y)[3] > 0) {
                    *x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
                    *x1 = std::max(*x1, x + 1), *y1 = std::max(*y1, y + 1);
                }
        // Both axes are updated together, so comparing x alone tells whether there was any ink.
        return *x1 > *x0;
    }
};

TEST(Font, UnknownNameIsMissingAndSystemFontCoversChinese) {
    EXPECT_FALSE(Font::Named("No Such Font Family 12345", 20).has_value());
    auto sys = Font::System(20);
    ASSERT_TRUE(sys.has_value());
    EXPECT_FLOAT_EQ(sys->size, 20);
    auto f = Font::NamedOrSystem("No Such Font Family 12345", 18);
    ASSERT_TRUE(f.has_value());
    // The fallback shares the system font's file but keeps the size asked for here, 18 and not 20.
    EXPECT_EQ(f->file, sys->file);
    EXPECT_FLOAT_EQ(f->size, 18);
    // The CJK font is also found by its own name.
    auto named = Font::Named(sys->family, 12);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->file, sys->file);
}

TEST(Font, MapFontIsASettingFallingBackToTheSystemFont) {
    auto sys = Font::System(12);
    ASSERT_TRUE(sys.has_value());
    {
        tamor_test::ScopedEnv unset("TAMOR_MAP_FONT", nullptr);
        EXPECT_EQ(tamor_platform::MapFontName(), "STHeitiSC-Medium");
        auto f = tamor_platform::MapFont(12);
        ASSERT_TRUE(f.has_value());
        auto named = Font::Named("STHeitiSC-Medium", 12);
        // Whether the default map font is installed varies by machine, so the expected file is
        // looked up the same way: the named font's, else the system font's.
        EXPECT_EQ(f->file, named ? named->file : sys->file);
    }
    {
        tamor_test::ScopedEnv missing("TAMOR_MAP_FONT", "No Such Font Family 12345");
        auto f = tamor_platform::MapFont(14);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->file, sys->file);
        EXPECT_FLOAT_EQ(f->size, 14);
    }
    // Another installed font, when there is one, is taken by its name.
    auto other = Font::Named("DejaVu Sans", 12);
    // When DejaVu Sans is itself the system font, a match could also come from the fallback and
    // would prove nothing.
    if (other && other->file != sys->file) {
        tamor_test::ScopedEnv set("TAMOR_MAP_FONT", "DejaVu Sans");
        auto f = tamor_platform::MapFont(12);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->file, other->file);
    }
}

TEST(FreeTypeMeasurer, WidthGrowsWithTextAndLinesStack) {
    auto font = Font::System(20);
    ASSERT_TRUE(font.has_value());
    auto& m = tamor_platform::FreeTypeMeasurer();
    TextSize one = m.Measure(u"中", *font);
    TextSize two = m.Measure(u"中国", *font);
    TextSize lines = m.Measure(u"中国\n中", *font);
    EXPECT_GT(one.width, 10);
    // Full-width ideographs share one advance, so two are twice as wide as one; the tolerance is
    // for float rounding.
    EXPECT_NEAR(two.width, 2 * one.width, 0.01);
    // The widest line decides the width, not the last line or the sum.
    EXPECT_NEAR(lines.width, two.width, 0.01);
    EXPECT_FLOAT_EQ(one.height, tamor_platform::LineHeight(*font));
    EXPECT_FLOAT_EQ(lines.height, 2 * one.height);
    EXPECT_EQ(m.Measure(u"", *font).width, 0);
}

TEST(TextMeasurer, InstalledMeasurerIsUsedUntilRestored) {
    struct Fixed : tamor_platform::TextMeasurer {
        TextSize Measure(const std::u16string&, const Font&) override { return {40, 24}; }
    } fixed;
    auto* old = tamor_platform::SetTextMeasurer(&fixed);
    EXPECT_EQ(old, &tamor_platform::FreeTypeMeasurer());
    // An empty Font is enough, because Fixed never reads it.
    Font f;
    EXPECT_FLOAT_EQ(tamor_platform::CurrentTextMeasurer().Measure(u"ab", f).width, 40);
    // The registry does not own the measurer, and fixed lives on this stack, so it must be
    // uninstalled before the test returns.
    tamor_platform::SetTextMeasurer(nullptr);
    EXPECT_EQ(&tamor_platform::CurrentTextMeasurer(), &tamor_platform::FreeTypeMeasurer());
}

TEST(TextCanvas, DrawsCentredTextInTheFillColour) {
    auto font = Font::System(20);
    ASSERT_TRUE(font.has_value());
    Bitmap bm(128, 32);
    TextCanvas c(bm.px.data(), bm.w, bm.h, bm.w * 4);
    c.SetFillColor(1, 0, 0, 1);
    ASSERT_TRUE(c.DrawText(u"中国", *font, 0, 0, 128, 32));
    int x0, y0, x1, y1;
    ASSERT_TRUE(bm.InkBox(&x0, &y0, &x1, &y1));
    // Centred: the margins left and right of the ink differ by a pixel or two.
    EXPECT_NEAR(x0, 128 - x1, 3);
    // One glyph at 20 points is about 20 pixels wide, so more than 25 means both were drawn.
    EXPECT_GT(x1 - x0, 25);
    // Fully covered pixels carry the text colour (premultiplied, alpha 255).
    bool solid = false;
    for (int y = y0; y < y1 && !solid; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = bm.at(x, y);
            if (p[3] == 255) {
                EXPECT_EQ(p[0], 255);
                // The bitmap began with 255 here, so 0 shows the white beneath was fully replaced.
                EXPECT_EQ(p[1], 0);
                EXPECT_EQ(p[2], 0);
                solid = true;
                break;
            }
        }
    EXPECT_TRUE(solid);
}

TEST(TextCanvas, WrapsAtTheBoxWidthAndKeepsLinesInsideTheBox) {
    auto font = Font::System(20);
    ASSERT_TRUE(font.has_value());
    float lh = tamor_platform::LineHeight(*font);
    float glyph = tamor_platform::FreeTypeMeasurer().Measure(u"中", *font).width;
    // Room for two glyphs and a little slack for rounding: a glyph 20 wide gives 42, while three
    // would need 60.
    int boxW = static_cast<int>(glyph * 2 + 2);
    // Four ideographs in a box two wide: two lines; a third line is cut by the box.
    Bitmap bm(64, 128);
    TextCanvas c(bm.px.data(), bm.w, bm.h, bm.w * 4);
    c.SetFillColor(0, 0, 0, 1);
    ASSERT_TRUE(c.DrawText(u"中国中国中国", *font, 0, 0, static_cast<float>(boxW), lh * 2));
    int x0, y0, x1, y1;
    ASSERT_TRUE(bm.InkBox(&x0, &y0, &x1, &y1));
    EXPECT_GT(y1, static_cast<int>(lh));          // a second line
    EXPECT_LE(y1, static_cast<int>(lh * 2) + 1);  // no third
    EXPECT_LE(x1, boxW + 1);

    // Latin text wraps between words, not inside them.
    Bitmap words(256, 128);
    TextCanvas w(words.px.data(), words.w, words.h, words.w * 4);
    w.SetFillColor(0, 0, 0, 1);
    float ab = tamor_platform::FreeTypeMeasurer().Measure(u"abcd", *font).width;
    // One word fits with 4 to spare and two do not, so the second must go to a new line.
    ASSERT_TRUE(w.DrawText(u"abcd abcd", *font, 0, 0, ab + 4, 0));
    ASSERT_TRUE(words.InkBox(&x0, &y0, &x1, &y1));
    EXPECT_GT(y1, static_cast<int>(lh));
    EXPECT_LE(x1, static_cast<int>(ab + 5));
}

TEST(TextCanvas, FillRectIsClippedToTheBitmap) {
    Bitmap bm(4, 4);
    TextCanvas c(bm.px.data(), bm.w, bm.h, bm.w * 4);
    c.SetFillColor(0, 0, 1, 1);
    // Only rows 2 and 3 lie inside the bitmap, so row 1 must stay transparent.
    c.FillRect(-10, 2, 100, 100);
    EXPECT_EQ(bm.at(0, 1)[3], 0);
    const uint8_t* p = bm.at(3, 3);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
}

}  // namespace
