/*
 * Pins down the layout table and the frame helpers with exact figures, on views built in memory.
 * Layouts made by L are kept for views of different kinds, and each check compares the frame after
 * the view joins, changes or leaves a superview, mostly the 320 by 480 one from Screen320. The
 * later tests do the same for screen positions across a scrolled parent, for drawing a view into
 * an image and for images that stretch from their middle.
 */
#include "app/common/QNLayout.h"

#include <gtest/gtest.h>

#include "app/common/ViewAdditions.h"
#include "platform/ui/Controls.h"
#include "testsupport/TempDir.h"

namespace {

using namespace qnavi;
using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::ViewRef;

constexpr float U = kQNLayoutUnset;

// The order is that of QNLayout's members, margins first (top, left, bottom, right) and then the
// size, not Rect's x, y, width, height. The braces fill the members by position, so a reordered
// struct would silently change each case below.
QNLayout L(float top, float left, float bottom, float right, float width, float height) {
    return QNLayout{top, left, bottom, right, width, height};
}

tamor_platform::ViewRef Screen320() { return View::Make<View>(Rect(0, 0, 320, 480)); }

// The frames follow from 320 by 480. Margins of 50 on both sides leave 320 - 50 - 50 = 220 of
// width. A 100 by 30 view with right margin 20 and bottom margin 10 lies at x = 320 - 20 - 100 =
// 200 and y = 480 - 10 - 30 = 440. Margins of 20 above and below leave a height of 440.
TEST(QNLayout, LayoutsAgainstTheSuperview) {
    // layout (top, left, bottom, right, width, height), frame before, frame after,
    // autoresizing bits that stay flexible
    const struct {
        QNLayout layout;
        Rect before, after;
        // As the cases show, 1 is the left margin, 2 the width, 4 the right margin, 8 the top
        // margin, 16 the height and 32 the bottom margin. A bit is set for what the layout leaves
        // free, so an empty layout gives all six, 63.
        unsigned flexible;
    } cases[] = {
        // pinned left and right, fixed height: the width stretches
        {L(0, 50, U, 50, U, 44), Rect(1, 2, 3, 4), Rect(50, 0, 220, 44), 2 | 32},
        {L(10, 20, U, U, 100, 30), Rect(), Rect(20, 10, 100, 30), 4 | 32},
        // fixed size at the right and bottom
        {L(U, U, 10, 20, 100, 30), Rect(), Rect(200, 440, 100, 30), 1 | 8},
        // only a left margin: the frame's own x and width stay
        {L(U, 50, U, U, U, U), Rect(7, 8, 9, 10), Rect(7, 8, 9, 10), 2 | 4 | 8 | 16 | 32},
        // top and bottom margins: the height stretches
        {L(20, U, 20, U, U, U), Rect(5, 0, 10, 0), Rect(5, 20, 10, 440), 1 | 2 | 4 | 16},
        // nothing set
        {L(U, U, U, U, U, U), Rect(1, 1, 1, 1), Rect(1, 1, 1, 1), 63},
    };
    for (const auto& c : cases) {
        auto screen = Screen320();
        auto v = View::Make<View>(c.before);
        setLayout(v.get(), c.layout);
        EXPECT_TRUE(isLayoutView(v.get()));
        EXPECT_EQ(v->frame(), c.before);  // nothing happens before it has a superview
        screen->AddSubview(v);
        EXPECT_EQ(v->frame(), c.after) << c.after.x() << "," << c.after.y();
        EXPECT_EQ(v->autoresizingMask(), c.flexible);
    }
}

TEST(QNLayout, MarginsHoldWhenTheSuperviewWidensAndAcrossMoves) {
    auto screen = Screen320();
    auto bar = initWithLayout<tamor_platform::Label>(L(0, 50, U, 50, U, 44));
    EXPECT_EQ(bar->frame(), Rect(0, 0, 0, 0));
    screen->AddSubview(bar);
    EXPECT_EQ(bar->frame(), Rect(50, 0, 220, 44));
    // The width follows to 480 - 50 - 50 = 380, while the fixed height of 44 stays although the
    // superview gets lower.
    screen->SetFrame(Rect(0, 0, 480, 320));
    EXPECT_EQ(bar->frame(), Rect(50, 0, 380, 44));

    // Moved into another superview, the layout applies against that one.
    auto other = View::Make<View>(Rect(0, 0, 200, 100));
    bar->RemoveFromSuperview();
    other->AddSubview(bar);
    // 200 - 50 - 50 = 100: the stored margins count here, not the width of 380 the bar had before.
    EXPECT_EQ(bar->frame(), Rect(50, 0, 100, 44));
}

TEST(QNLayout, EdgesSetTheLayoutOfLayoutViewsAndMoveOthers) {
    auto screen = Screen320();
    auto plain = View::Make<View>(Rect(10, 20, 40, 30));
    screen->AddSubview(plain);
    // Without a layout the value is the place of the edge: with width 40, a right edge at 300 puts
    // x at 260. Likewise a bottom edge at 100 with height 30 gives y = 70.
    setRight(plain.get(), 300);
    EXPECT_EQ(plain->frame(), Rect(260, 20, 40, 30));
    EXPECT_FALSE(isLayoutView(plain.get()));
    setBottom(plain.get(), 100);
    EXPECT_EQ(plain->frame(), Rect(260, 70, 40, 30));
    setLeft(plain.get(), 1);
    setTop(plain.get(), 2);
    setWidth(plain.get(), 3);
    setHeight(plain.get(), 4);
    EXPECT_EQ(plain->frame(), Rect(1, 2, 3, 4));
    EXPECT_EQ(right(plain.get()), 4);
    EXPECT_EQ(bottom(plain.get()), 6);

    auto laid = View::Make<View>(Rect());
    setLayout(laid.get(), L(0, U, U, 0, 40, 30));
    screen->AddSubview(laid);
    EXPECT_EQ(laid->frame(), Rect(280, 0, 40, 30));
    // On a layout view the same call sets the right margin, so x becomes 320 - 300 - 40 = -20. A
    // margin wider than the room left is not clamped.
    setRight(laid.get(), 300);
    EXPECT_EQ(layout(laid.get()).right, 300);
    EXPECT_EQ(laid->frame(), Rect(-20, 0, 40, 30));
    // The right margin of 300 holds the right edge at 20, so the narrower view starts at 20 - 10 =
    // 10.
    setWidth(laid.get(), 10);
    EXPECT_EQ(laid->frame(), Rect(10, 0, 10, 30));
    EXPECT_EQ(layout(laid.get()), L(0, U, U, 300, 10, 30));
}

TEST(QNLayout, ATableEntryLivesExactlyAsLongAsItsView) {
    const View* address = nullptr;
    {
        auto v = View::Make<View>(Rect());
        setLayout(v.get(), L(1, 2, U, U, 3, 4));
        // Kept for comparing and looking up; the view itself ends with this block.
        address = v.get();
        EXPECT_EQ(layout(v.get()), L(1, 2, U, U, 3, 4));
    }
    // A view made at the same address later starts without a layout.
    for (int i = 0; i < 64; ++i) {
        // Each view is freed at the end of its turn, which gives the allocator the chance to hand
        // out the old address again. Turns that land elsewhere prove nothing and are skipped.
        auto v = View::Make<View>(Rect(5, 5, 5, 5));
        if (v.get() != address) continue;
        EXPECT_FALSE(isLayoutView(v.get()));
        EXPECT_EQ(layout(v.get()), L(0, 0, 0, 0, 0, 0));
    }
    // Holds even when no turn met the address: the entry has to go with its view, not when the
    // next one is made.
    EXPECT_FALSE(isLayoutView(address));
}

TEST(QNLayout, AutoresizingBits) {
    auto v = View::Make<View>(Rect());
    addAutoresizingMask(v.get(), 1 | 4);
    // One shared bit is enough: 4 is set, 8 is not.
    EXPECT_TRUE(hasAutoresizingMask(v.get(), 4 | 8));
    removeAutoresizingMask(v.get(), 4);
    EXPECT_EQ(v->autoresizingMask(), 1u);
    EXPECT_FALSE(hasAutoresizingMask(v.get(), 2 | 4));
}

TEST(ViewAdditions, FramesAndScreenPositions) {
    auto root = View::Make<View>(Rect(10, 20, 320, 480));
    auto scroll = View::Make<tamor_platform::ScrollView>(Rect(5, 5, 300, 300));
    scroll->SetContentSize({300, 1000});
    scroll->SetContentOffset({0, 100});
    auto cell = View::Make<View>(Rect(1, 150, 50, 40));
    root->AddSubview(scroll);
    scroll->AddSubview(cell);

    // The plain sums ignore scrolling: 10 + 5 + 1 = 16 across and 20 + 5 + 150 = 175 down. The
    // screenView pair takes off the content offset of 100, which gives 75.
    EXPECT_EQ(ttScreenX(cell.get()), 16);
    EXPECT_EQ(ttScreenY(cell.get()), 175);
    EXPECT_EQ(screenViewX(cell.get()), 16);
    EXPECT_EQ(screenViewY(cell.get()), 75);
    EXPECT_EQ(screenFrame(cell.get()), Rect(16, 75, 50, 40));
    EXPECT_EQ(offsetFromView(cell.get(), root.get()), (Point{6, 155}));
    EXPECT_EQ(offsetFromView(cell.get(), cell.get()), (Point{0, 0}));
    auto stranger = View::Make<View>(Rect());
    // A view that is not among the ancestors does not stop the walk, so the result is the whole
    // way to the top, the same as the ttScreen pair.
    EXPECT_EQ(offsetFromView(cell.get(), stranger.get()), (Point{16, 175}));

    setOrigin(cell.get(), {2, 3});
    setSize(cell.get(), {20, 10});
    EXPECT_EQ(cell->frame(), Rect(2, 3, 20, 10));
    // Centring moves the frame and keeps its size: 100 - 20 / 2 = 90 and 50 - 10 / 2 = 45.
    setCenterX(cell.get(), 100);
    setCenterY(cell.get(), 50);
    EXPECT_EQ(cell->frame(), Rect(90, 45, 20, 10));
    EXPECT_EQ(centerX(cell.get()), 100);

    for (int i = 0; i < 3; ++i) root->AddSubview(View::Make<View>(Rect()));
    removeAllSubviews(root.get());
    EXPECT_TRUE(root->subviews().empty());
    // The test still holds the scroll view, so its link to the old superview can be seen to be
    // cleared.
    EXPECT_EQ(scroll->superview(), nullptr);
}

TEST(ViewAdditions, CaptureDrawsBackgroundsAndSubviews) {
    auto v = View::Make<View>(Rect(0, 0, 4, 2));
    v->SetBackgroundColor(Color::Rgb(255, 0, 0));
    auto half = View::Make<View>(Rect(2, 0, 2, 2));
    half->SetBackgroundColor(Color::Rgb(0, 0, 255));
    v->AddSubview(half);
    ImageRef img = capture(v.get());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (Size{4, 2}));
    const int w = img->pixelWidth();
    auto px = [&](int x, int y) {
        const auto& p = img->pixels();
        // Four bytes a pixel, rows without padding. The row length is the image's own pixel width,
        // since an image may hold more than one pixel per point.
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
        return std::vector<int>{p[at], p[at + 1], p[at + 2], p[at + 3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{255, 0, 0, 255}));
    // The last pixel lies under the blue half, which covers x from 2 to 4 over the full height.
    EXPECT_EQ(px(w - 1, img->pixelHeight() - 1), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(capture(View::Make<View>(Rect()).get()), nullptr);
}

TEST(ViewAdditions, ImagesStretchFromTheirCentre) {
    auto img = tamor_platform::Image::Filled(Color::White(), {30, 10}, 2);
    // The caps are half of the 30 by 10 size: 15 at the sides, 5 above and below.
    ImageRef r = resizableImageInCenter(img);
    EXPECT_EQ(r->capInsets().left, 15);
    EXPECT_EQ(r->capInsets().right, 15);
    EXPECT_EQ(r->capInsets().top, 5);
    EXPECT_EQ(r->capInsets().bottom, 5);
    EXPECT_EQ(resizableImageInCenter(nullptr), nullptr);
    EXPECT_EQ(resizableImageNamed("no such image"), nullptr);
}

}  // namespace
