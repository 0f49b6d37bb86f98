/*
 * Checks the offline-map widgets by comparing the geometry, picture names and colours they produce
 * with fixed numbers. The progress pieces and the button colours come from static functions and
 * need no view, while the other tests build a view or a page and read its frames back. Tests that
 * need pictures set up the shared test world first, and the page tests call view() before they
 * read any subview.
 */
#include "app/offlineui/OfflineResWidgets.h"

#include <gtest/gtest.h>

#include "app/offlineui/OfflineResPages.h"
#include "app/offlineui/OfflineResTestWorld_test.h"

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

TEST(OfflineResWidgets, ProgressPiecesByFilledWidth) {
    const Rect bar(0, 0, 135, 5);
    // Nothing filled: the track alone.
    auto none = OfflineResProgressView::Pieces(bar, 0, 0, 3, 3);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].image, "navi_progress_bottom");
    // 0.01 of 135 points is under 4: the two caps and no middle.
    auto caps = OfflineResProgressView::Pieces(bar, 0, 0.01f, 3, 3);
    ASSERT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps[1].image, "navi_progress_left");
    EXPECT_EQ(caps[2].image, "navi_progress_right");
    EXPECT_DOUBLE_EQ(caps[2].rect.x(), 2.0);  // (0 + 3 - 0.5) + 0 - 0.5
    // Half: the middle runs w·p − 2L from x + L − 0.5; paused pictures for style 1.
    auto half = OfflineResProgressView::Pieces(bar, 1, 0.5f, 3, 3);
    ASSERT_EQ(half.size(), 4u);
    EXPECT_EQ(half[2].image, "navi_progress_pause_mid");
    EXPECT_DOUBLE_EQ(half[2].rect.x(), 2.5);
    // 135 · 0.5 − 2 · 3 = 61.5. The right cap then starts half a point before the middle ends: 2.5
    // + 61.5 − 0.5 = 63.5.
    EXPECT_DOUBLE_EQ(half[2].rect.width(), 61.5);
    EXPECT_DOUBLE_EQ(half[3].rect.x(), 63.5);
    // An unknown style draws the track only.
    EXPECT_EQ(OfflineResProgressView::Pieces(bar, 7, 0.5f, 3, 3).size(), 1u);
}

// 91 points do not divide by three: the outer items are expected 31 wide and the middle one 30.
// Each separator is one point wide and stops one point short of the top and bottom edges (1 + 28 +
// 1 = 30). The first covers the last point of item 0, the second the first point of item 2.
TEST(OfflineResWidgets, ToolButtonSplitsItsWidth) {
    offline_test::World::Get();  // the pictures
    auto tool = View::Make<OfflineResCustomToolButton>(Rect(0, 0, 91, 30));
    std::vector<tamor_platform::ViewRef> items{View::Make<View>(), View::Make<View>(), View::Make<View>()};
    tool->setItems(items, true);
    EXPECT_EQ(items[0]->frame(), Rect(0, 0, 31, 30));
    EXPECT_EQ(items[1]->frame(), Rect(31, 0, 30, 30));
    EXPECT_EQ(items[2]->frame(), Rect(61, 0, 31, 30));
    ASSERT_EQ(tool->separators().size(), 2u);
    EXPECT_EQ(tool->separators()[0]->frame(), Rect(30, 1, 1, 28));
    EXPECT_EQ(tool->separators()[1]->frame().x(), 61);
    EXPECT_EQ(tool->separators()[0]->ImageName(), "navi_icon_customseg_line");

    auto plain = View::Make<OfflineResCustomToolButton>(Rect(0, 0, 90, 30));
    std::vector<tamor_platform::ViewRef> two{View::Make<View>(), View::Make<View>()};
    // With false as the second argument the items still share the width, 90 / 2 = 45 each, but no
    // separators are made.
    plain->setItems(two, false);
    EXPECT_EQ(two[1]->frame(), Rect(45, 0, 45, 30));
    EXPECT_TRUE(plain->separators().empty());
}

TEST(OfflineResWidgets, RoundButtonColoursByState) {
    auto grey = [](int v) { return Color::Rgb(v, v, v); };
    // Compares red, green and blue only; a difference in alpha would go unnoticed.
    auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    // Columns: enabled, highlighted, stroke, fill.
    struct Case {
        bool enabled, highlighted;
        Color stroke, fill;
    } cases[] = {{true, true, grey(224), grey(229)},
                 {true, false, grey(224), Color::White()},
                 {false, false, grey(229), grey(247)}};
    for (const Case& c : cases) {
        Color stroke, fill;
        OfflineResRoundBorderedIconButton::colorsFor(c.enabled, c.highlighted, &stroke, &fill);
        EXPECT_TRUE(same(stroke, c.stroke));
        EXPECT_TRUE(same(fill, c.fill));
    }
    // A title without an icon fills the button.
    auto b = View::Make<OfflineResRoundBorderedIconButton>(Rect(0, 0, 100, 40));
    const std::string text = "全部下载";
    // The null second argument stands for no icon; the label then takes the full 100 by 40 instead
    // of leaving room for one.
    b->setText(&text, nullptr);
    EXPECT_TRUE(b->_icon->hidden());
    EXPECT_EQ(b->_label->frame(), Rect(0, 0, 100, 40));
}

TEST(OfflineResWidgets, TutorialScrollsItsPictureWithRoomBelow) {
    offline_test::World::Get();
    auto page = std::make_shared<OfflineResImportTutorialsPage>();
    page->view();
    EXPECT_EQ(page->title(), "导入教程");
    ASSERT_TRUE(page->imageView()->image());
    const double h = page->imageView()->bounds().height();
    // The picture has to be taller than its scroll view, otherwise the content height checked next
    // would not show that there is anything to scroll.
    EXPECT_GT(h, page->scrollImageView()->bounds().height());
    EXPECT_EQ(page->scrollImageView()->contentSize().height, h + 20);
    EXPECT_EQ(page->imageView()->center().x, page->scrollImageView()->contentSize().width / 2);
    EXPECT_EQ(page->scrollImageView()->frame().y(), 44);
}

TEST(OfflineResWidgets, EmptyStatePageShowsTheGuide) {
    offline_test::World::Get();
    auto page = std::make_shared<OfflineResNoResoucePage>();
    page->view();
    ASSERT_EQ(page->guide().labels.size(), 10u);
    for (const auto& l : page->guide().labels) EXPECT_FALSE(l->text().empty());
    EXPECT_EQ(page->guide().loadIcon->subviews().at(0)->ImageName(), "navi_icon_loadmap");
}

}  // namespace
