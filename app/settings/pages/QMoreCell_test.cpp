// The More page's rows: what each shows of its item, the "new" bubble on
// request, the switch row's state and its hint placed after the text.
#include "app/settings/pages/QMoreCell.h"

#include <gtest/gtest.h>

#include "platform/ui/Canvas.h"

namespace {

using tamor_platform::Rect;
using tamor_platform::View;

template <class Cell>
std::shared_ptr<Cell> Laid(const std::string& id) {
    auto cell = View::Make<Cell>(id);
    cell->SetFrame(Rect(0, 0, 320, QMoreCell::kRowHeight));
    cell->LayoutIfNeeded();
    return cell;
}

TEST(MoreCellTest, ShowsTheItemsTextWithAnArrowAtTheRight) {
    auto cell = Laid<QMoreCell>("QMoreCell");
    cell->cellData(QMoreItem::initWithIcon("more_icon_detect", "设置"));
    cell->LayoutIfNeeded();
    EXPECT_EQ(cell->cellTextLabel().text(), "设置");
    EXPECT_EQ(cell->cellTextLabel().fontSize(), 16);
    EXPECT_EQ(cell->arrowImageView().frame(), Rect(320 - 10 - 17, (49 - 17) / 2.0, 17, 17));
    EXPECT_TRUE(cell->textLabel().hidden());
}

TEST(MoreCellTest, TheNewBubbleFollowsItsFlag) {
    auto cell = Laid<QMoreWithNewCell>("QMoreWithNewCell");
    cell->cellData(QMoreItem("", "离线数据"));
    EXPECT_TRUE(cell->bgView().hidden());
    EXPECT_TRUE(cell->newLabel().hidden());
    for (bool flag : {true, false, true}) {
        cell->showNewTag(flag);
        EXPECT_EQ(cell->bgView().hidden(), !flag);
        EXPECT_EQ(cell->newLabel().hidden(), !flag);
    }
    cell->LayoutIfNeeded();
    EXPECT_EQ(cell->newLabel().text(), "new");
    // Left of the arrow, clear of it.
    EXPECT_EQ(cell->bgView().frame().width(), 48);
    EXPECT_LT(cell->bgView().frame().x() + 48, cell->arrowImageView().frame().x());
}

TEST(MoreCellTest, TheSwitchRowShowsItsStateAndAHintAfterTheText) {
    auto cell = Laid<QMoreOffOnCell>("QMoreOffOnCell");
    const std::string hint = "(仅WiFi)";
    cell->cellData(QMoreItem("", "自动更新"), &hint, true);
    cell->LayoutIfNeeded();
    EXPECT_TRUE(cell->cellSwitch().on());
    EXPECT_EQ(cell->arrowImageView().superview(), nullptr);
    EXPECT_EQ(cell->hintLabel().text(), hint);
    const Rect text = cell->cellTextLabel().frame();
    const double width = tamor_platform::MeasureText("自动更新", "", 16).width;
    EXPECT_DOUBLE_EQ(cell->hintLabel().frame().x(), text.x() + width + 4);
    EXPECT_EQ(cell->hintLabel().frame().width(), 200);
    EXPECT_EQ(cell->hintLabel().fontSize(), cell->cellTextLabel().fontSize());
    // The switch 13 from the right, centred in the row.
    const Rect sw = cell->cellSwitch().frame();
    EXPECT_DOUBLE_EQ(sw.x() + sw.width(), 320 - 13);
    EXPECT_DOUBLE_EQ(sw.y() + sw.height() / 2, 49 / 2.0);
    // Given again without a hint: none shows, and the switch follows.
    cell->cellData(QMoreItem("", "检测更新"), nullptr, false);
    EXPECT_EQ(cell->hintLabel().text(), "");
    EXPECT_FALSE(cell->cellSwitch().on());
}

}  // namespace
