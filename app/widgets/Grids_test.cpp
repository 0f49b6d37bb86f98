// Grids, the icon grid, floating pickers and pagers on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/widgets/QFloatPicker.h"
#include "app/widgets/QGridView.h"
#include "app/widgets/QNavGridView.h"
#include "app/widgets/QPagingScrollView.h"
#include "app/widgets/WidgetLog.h"
#include "platform/clock/ProcessClock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/RunLoop.h"
#include "platform/ui/Window.h"

namespace qnavi {
namespace {

using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::Screen;
using tamor_platform::View;
using tamor_platform::ViewRef;
using tamor_platform::Window;

// Puts a full-screen key window under each test, with time on a manual clock that starts at 1000.
// The clock is declared before the window, so it is destroyed after it and outlives the views the
// window holds.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Screen::Main().Bounds());
        window->MakeKeyAndVisible();
    }
    void TearDown() override {
        // Running animations are brought to their end and the loop is turned once while the window
        // still exists, so that a dismissal left half done does not reach into the next test.
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        Screen::Main().RemoveWindow(window.get());
    }
    tamor_platform::ManualClockScope clock{1000};
    std::shared_ptr<Window> window;
};

// Serves as both data source and delegate. The tests change its public fields and call reload()
// again, so one instance covers several layouts.
class Cells : public QGridViewDataSource, public QGridViewDelegate {
public:
    int cells = 7, columns = 3;
    bool heights = false;
    std::vector<int> selected;
    std::optional<int> gridViewNumberOfCells(QGridView&) override { return cells; }
    std::optional<int> gridViewNumberOfColumns(QGridView&) override { return columns; }
    // Without a value the grid falls back on its default height of 50. With heights set, rows 0, 1
    // and 2 are 40, 50 and 60 high.
    std::optional<double> gridViewHeightOfRow(QGridView&, int row) override {
        if (!heights) return std::nullopt;
        return 40.0 + 10 * row;
    }
    // The cell comes from the grid's own factory, which gives it its size. The two backgrounds are
    // added without frames, so the tests can see that the grid stretches the plain one over the
    // cell.
    std::shared_ptr<QGridViewCell> gridViewCellAtIndex(QGridView& grid, int index) override {
        auto cell = grid.createCellAtIndex(index);
        cell->setBackgroundView(std::make_shared<View>());
        cell->setSelectedBackgroundView(std::make_shared<View>());
        return cell;
    }
    void gridViewDidSelectCellAtIndex(QGridView&, int index) override { selected.push_back(index); }
};

// Seven cells in three columns make rows of 3, 3 and 1. A column is 320 / 3 cut to whole points,
// 106, so the third column starts at 212 and two points stay free on the right.
TEST_F(WidgetTest, GridPlacesCellsRowByRow) {
    Cells source;
    auto grid = std::make_shared<QGridView>(Rect(0, 0, 320, 400));
    grid->setDataSource(&source);
    grid->setDelegate(&source);
    grid->reload();
    // The cells exist straight after reload(): the grid is in no window here and no layout pass
    // has run.
    ASSERT_EQ(grid->subviews().size(), 7u);
    // column: index, frame (rows of the default 50 points)
    const std::pair<int, Rect> cases[] = {{0, Rect(0, 0, 106, 50)},
                                          {2, Rect(212, 0, 106, 50)},
                                          {3, Rect(0, 50, 106, 50)},
                                          {5, Rect(212, 50, 106, 50)},
                                          {6, Rect(0, 100, 106, 50)}};
    for (const auto& [i, frame] : cases) {
        QGridViewCell* cell = grid->cellAtIndex(i);
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->frame(), frame) << i;
        // The tag carries the index, offset by 500, so cell 6 has tag 506.
        EXPECT_EQ(cell->tag(), 500 + i);
        EXPECT_EQ(cell->backgroundView()->frame(), Rect(0, 0, 106, 50));
    }
    // Rows of their own heights, the y running over the rows above.
    source.heights = true;
    grid->reload();
    // Cell 6 stands alone in row 2: its y is the sum of rows 0 and 1, 90, and its height is 40 +
    // 10 * 2.
    EXPECT_EQ(grid->cellAtIndex(6)->frame(), Rect(0, 40 + 50, 106, 60));
    // Index 4 falls in row 4 / 3 = 1, which is 50 high.
    EXPECT_EQ(grid->createCellAtIndex(4)->bounds().size, (tamor_platform::Size{106, 50}));
    // Nothing to show, or no columns: an empty grid.
    source.cells = 0;
    grid->reload();
    EXPECT_TRUE(grid->subviews().empty());
    source.cells = 2;
    source.columns = 0;
    // There are cells again but zero columns, so there is no column width or row number to work
    // out.
    grid->reload();
    EXPECT_TRUE(grid->subviews().empty());
}

// Follows a touch from finger down to finger up: the cell is highlighted while the finger is down,
// and the highlight is gone once the delegate has heard of the choice.
TEST_F(WidgetTest, GridTouchSelectsAndReportsTheCell) {
    Cells source;
    auto grid = std::make_shared<QGridView>(Rect(0, 100, 320, 400));
    grid->setDataSource(&source);
    grid->setDelegate(&source);
    grid->reload();
    window->AddSubview(grid);
    Screen::Main().LayoutAll();
    // The grid starts at y 100, so the touch is at (250, 75) inside it: column 250 / 106 = 2, row
    // 75 / 50 = 1, index 1 * 3 + 2 = 5.
    Screen::Main().TouchBegan(1, {250, 100 + 75});
    ASSERT_NE(grid->selectedCell(), nullptr);
    EXPECT_TRUE(grid->selectedCell()->selected());
    // The two backgrounds take turns: the selected one shows while the plain one is hidden, and
    // the other way round after the touch.
    EXPECT_TRUE(grid->selectedCell()->backgroundView()->hidden());
    EXPECT_FALSE(grid->selectedCell()->selectedBackgroundView()->hidden());
    // Kept now because selectedCell() is null after the finger lifts, while the cell itself stays
    // in the grid and can still be checked.
    QGridViewCell* cell = grid->selectedCell();
    Screen::Main().TouchEnded(1, {250, 100 + 75});
    EXPECT_EQ(source.selected, std::vector<int>{5});
    EXPECT_EQ(grid->selectedCell(), nullptr);
    EXPECT_FALSE(cell->selected());
    EXPECT_FALSE(cell->backgroundView()->hidden());
    EXPECT_TRUE(cell->selectedBackgroundView()->hidden());
    // A cancelled touch selects nothing.
    Screen::Main().TouchBegan(2, {10, 110});
    Screen::Main().TouchCancelled(2);
    // The one entry is from the first touch; the cancelled one, on cell 0, added none.
    EXPECT_EQ(source.selected.size(), 1u);
    EXPECT_EQ(grid->selectedCell(), nullptr);
}

// Writes the selector and the button's tag into one string, so a single comparison shows that the
// right action came from the right button.
class Target : public QNavGridViewTarget {
public:
    std::vector<std::string> calls;
    void performGridAction(const std::string& selector, tamor_platform::Button& b) override {
        calls.push_back(selector + " " + std::to_string(b.tag()));
    }
};

// Six icons in 2 columns and 3 rows of 129 points. The width of 292 gives buttons of 146, and 3 *
// 129 fills the height of 387.
TEST_F(WidgetTest, NavGridLaysOutIconsAndCallsTheirActions) {
    Target target;
    auto grid = std::make_shared<QNavGridView>(
        Rect(14, 69, 292, 387), std::vector<std::string>{"查地图", "收藏夹", "路线", "周边", "设置", "离线"},
        std::vector<std::string>{"i0", "i1", "i2", "i3", "i4", "i5"},
        std::vector<std::string>{"b0", "b1", "b2", "b3", "b4", "b5"}, &target,
        std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5"}, 2, 3, 129);
    // One set of insets is given, for icon 0. Icon 1 has none and shows the plain title position
    // below.
    grid->setTitleEdgeInsets({{0, 4, 0, 1}});
    grid->tableView()->ReloadData();
    window->AddSubview(grid);
    Screen::Main().LayoutAll();
    // The table fills the grid and is placed in the grid's own coordinates, so the grid's origin
    // of (14, 69) does not appear.
    EXPECT_EQ(grid->tableView()->frame(), Rect(0, 0, 292, 387));
    // column: icon, button frame in its row
    const std::pair<int, Rect> cases[] = {
        {0, Rect(0, 0, 146, 129)}, {1, Rect(146, 0, 146, 129)}, {4, Rect(0, 0, 146, 129)}, {5, Rect(146, 0, 146, 129)}};
    // Button frames are relative to their table row: icon 4 is in the third row, yet its y is 0.
    for (const auto& [k, frame] : cases) {
        tamor_platform::Button* b = grid->buttonForIcon(k);
        ASSERT_NE(b, nullptr) << k;
        EXPECT_EQ(b->frame(), frame) << k;
        EXPECT_EQ(b->autoresizingMask(), 7u);
        // The event is sent straight to the button, without a touch, so this checks the wiring of
        // the actions and not hit testing.
        b->SendActions(tamor_platform::kTouchUpInside);
    }
    EXPECT_EQ(target.calls, (std::vector<std::string>{"a0 0", "a1 1", "a4 4", "a5 5"}));
    // Title: y = top - 5 + 129 * 3 / 4 - bottom, x = left - right.
    auto* title = dynamic_cast<tamor_platform::Label*>(grid->buttonForIcon(0)->subviews().back().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "查地图");
    // 129 * 3 / 4 is 96 in whole numbers, less 5 gives y 91. The insets, left 4 and right 1, move
    // x by 3.
    EXPECT_EQ(title->frame(), Rect(3, -5 + 96, 146, 32));
    auto* plain = dynamic_cast<tamor_platform::Label*>(grid->buttonForIcon(1)->subviews().back().get());
    EXPECT_EQ(plain->frame(), Rect(0, 91, 146, 32));
}

// Selections and cancels go into one list, so their order can be checked as well as their number.
class PickerWatch : public QFloatPickerDelegate {
public:
    std::vector<std::string> calls;
    void pickerDidSelectAtIndex(QFloatPicker&, int i) override { calls.push_back("select " + std::to_string(i)); }
    void pickerDidCancel(QFloatPicker&) override { calls.push_back("cancel"); }
};

// The first part checks placement beside an anchor, the second that a picker asked for while
// another is up is not shown. Both rest on shownOverlay(), which is shared between pickers, so
// each picker must be fully gone before the next can appear.
TEST_F(WidgetTest, FloatPickerOneAtATimePlacedInsideTheScreen) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->AddSubview(page);
    // column: anchor frame, under (else over), picker frame
    struct Case {
        Rect anchor;
        bool under;
        Rect picker;
    } cases[] = {
        {Rect(280, 100, 40, 30), true, Rect(320 - 125 - 3, 133, 125, 100)},
        {Rect(0, 100, 40, 30), true, Rect(3, 133, 125, 100)},
        {Rect(100, 300, 40, 30), false, Rect(100, 300 - 3 - 100, 125, 100)},
    };
    // An empty Rect gets the default size of 125 by 100. The picker lines up with the anchor's
    // left edge and keeps 3 points from anchor and screen edges. From x 280 it would reach 405, so
    // it is moved back to 192; from x 0 it is moved to 3. Under the anchor y is 100 + 30 + 3.
    for (const Case& c : cases) {
        auto anchor = std::make_shared<View>(c.anchor);
        page->AddSubview(anchor);
        auto picker = std::make_shared<QFloatPicker>(Rect());
        PickerWatch watch;
        picker->setDelegate(&watch);
        if (c.under)
            picker->showInViewUnderView(page.get(), anchor.get());
        else
            picker->showInViewOverView(page.get(), anchor.get());
        EXPECT_EQ(picker->frame(), c.picker);
        ASSERT_NE(QFloatPicker::shownOverlay(), nullptr);
        picker->dismiss();
        // The delegate hears of the cancel at once, before the closing animation has run.
        EXPECT_EQ(watch.calls, std::vector<std::string>{"cancel"});
        // The overlay leaves only when the animation has ended and the loop has turned; without
        // this the next round's picker would be refused.
        View::FinishAnimations();
        RunLoop::Main().RunOnce();
        EXPECT_EQ(QFloatPicker::shownOverlay(), nullptr);
        anchor->RemoveFromSuperview();
    }

    auto first = std::make_shared<QFloatPicker>(Rect(10, 10, 150, 120));
    first->setOptionList({"驾车", "步行", "公交"});
    first->showInView(page.get());
    auto second = std::make_shared<QFloatPicker>(Rect(10, 200, 150, 120));
    second->showInView(page.get());
    // The second request is dropped, not queued: this picker gets no superview, and the first
    // stays in the shared overlay.
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), QFloatPicker::shownOverlay());
    second->dismiss();  // not shown: nothing happens
    EXPECT_NE(QFloatPicker::shownOverlay(), nullptr);
    // The first picker is closed completely so that no overlay stays behind for later tests.
    first->dismiss();
    View::FinishAnimations();
    RunLoop::Main().RunOnce();
    page->RemoveFromSuperview();
}

// Takes one picker through setup, a tap on a row and a tap outside, and checks that the delegate
// and the control events agree at both taps.
TEST_F(WidgetTest, FloatPickerRowsTapsAndDeferredSelection) {
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->AddSubview(page);
    auto picker = std::make_shared<QFloatPicker>(Rect(20, 40, 150, 120));
    EXPECT_EQ(picker->fontSize(), 15);
    PickerWatch watch;
    picker->setDelegate(&watch);
    picker->setOptionList({"驾车", "步行", "公交"});
    picker->setSelectedIndex(1);
    // The table's row selection is put off to the main queue, so it can be seen only after the
    // queue has run.
    tamor_platform::MainQueue::RunPending();
    EXPECT_EQ(picker->tableView()->selectedRow(), 1);
    picker->setContentInsets({5, 6, 7, 8});
    // The insets are top, left, bottom, right: the width loses 6 + 8 and the height 5 + 7.
    EXPECT_EQ(picker->tableView()->frame(), Rect(6, 5, 150 - 14, 120 - 12));
    picker->showInView(page.get());
    View::FinishAnimations();
    Screen::Main().LayoutAll();
    unsigned events = 0;
    // The event bits are gathered with OR, so the variable shows which kinds have come so far, not
    // how often.
    picker->AddTarget(this, tamor_platform::kValueChanged | tamor_platform::kTouchCancel,
                      [&](tamor_platform::Control&, unsigned e) { events |= e; });
    // A tap on the third row chooses it and keeps the picker.
    Screen::Main().TouchBegan(1, {20 + 6 + 40, 40 + 5 + 37 * 2 + 10});
    Screen::Main().TouchEnded(1, {20 + 6 + 40, 40 + 5 + 37 * 2 + 10});
    EXPECT_EQ(picker->selectedIndex(), 2);
    EXPECT_EQ(watch.calls, std::vector<std::string>{"select 2"});
    // Compared for equality on purpose: a cancel bit here would mean that choosing a row also
    // closed the picker.
    EXPECT_EQ(events, unsigned(tamor_platform::kValueChanged));
    EXPECT_NE(QFloatPicker::shownOverlay(), nullptr);
    tamor_platform::TableViewCell* cell = picker->tableView()->VisibleCells().front();
    auto* label = dynamic_cast<tamor_platform::Label*>(cell->ViewWithTag(101));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->frame(), Rect(30, 8, cell->bounds().width() - 30, 20));
    EXPECT_EQ(cell->reuseId(), "PickerCell");
    // A tap outside closes it.
    RunLoop::Main().RunFor(1000);
    // The picker covers x 20 to 170 and y 40 to 160, so (300, 400) lies outside it but still on
    // the page.
    Screen::Main().TouchBegan(2, {300, 400});
    Screen::Main().TouchEnded(2, {300, 400});
    EXPECT_EQ(watch.calls, (std::vector<std::string>{"select 2", "cancel"}));
    // Tested as a bit, since the value-changed bit from the first tap is still set.
    EXPECT_TRUE(events & tamor_platform::kTouchCancel);
    RunLoop::Main().RunFor(300);
    EXPECT_EQ(QFloatPicker::shownOverlay(), nullptr);
    page->RemoveFromSuperview();
}

// Records which pages were asked for and which became current. Its views are smaller than the 320
// by 480 page, so the content offset shows in their frames.
class Pages : public VSPageViewDelegate {
public:
    std::vector<int> made, changed;
    ViewRef pageViewViewForPageAtIndex(VSPageView&, int32_t index) override {
        made.push_back(index);
        return std::make_shared<View>(Rect(0, 0, 300, 400));
    }
    void pageViewIndexChanged(VSPageView&, int32_t index) override { changed.push_back(index); }
};

// Checks in turn the refusal without a delegate, the choice of page by offset, the loading of
// neighbours, the cleaning of the cache and the handling of bad indexes. The later steps build on
// the page and the lists left by the earlier ones.
TEST_F(WidgetTest, PageViewPicksTheNearestPageAndLoadsNeighbours) {
    std::vector<std::string> lines;
    SetWidgetLogSink([&](const std::string& l) { lines.push_back(l); });
    auto pager = std::make_shared<VSPageView>(Rect(0, 0, 320, 480));
    // Without a delegate there is nobody to make pages, so the count is refused, stays 0 and one
    // line is logged.
    EXPECT_FALSE(pager->setPageCount(5));
    EXPECT_EQ(pager->pageCount(), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"pageDelegate should not be nil"});
    // The sink refers to the local list of lines, so it is taken off here, ahead of the first
    // ASSERT that could leave the test early.
    SetWidgetLogSink(nullptr);

    Pages pages;
    pager->setPageDelegate(&pages);
    pager->setContentViewOffset({10, 20});
    ASSERT_TRUE(pager->setPageCount(5));
    EXPECT_EQ(pager->contentSize(), (tamor_platform::Size{1600, 480}));
    // Setting the count loads page 0 and its right neighbour. Page 0 is not reported as a change.
    EXPECT_EQ(pages.made, (std::vector<int>{0, 1}));
    // The cache is keyed by the index as decimal text.
    EXPECT_EQ(pager->cachedViews().at("1")->frame(), Rect(10 + 320, 20, 300, 400));
    // column: offset as a share of a page from page 0, current page after
    const std::pair<double, int> cases[] = {{0.4, 0}, {0.6, 1}, {1.4, 1}, {2.6, 3}};
    for (const auto& [share, page] : cases) {
        // The nearest page wins: 0.4 of a page is offset 128 and stays on 0, while 0.6 is 192 and
        // goes to 1.
        pager->SetContentOffset({share * 320, 0});
        EXPECT_EQ(pager->currentIndex(), page) << share;
    }
    // Four offsets give two reports, since 0.4 and 1.4 leave the current page as it was.
    EXPECT_EQ(pages.changed, (std::vector<int>{1, 3}));
    // Page 1 brings in 2, then page 3 brings in 3 and 4. No page is asked for twice, as the cached
    // ones are reused.
    EXPECT_EQ(pages.made, (std::vector<int>{0, 1, 2, 3, 4}));
    pager->cleanCaches();
    // Of the five cached views three stay, around current page 3; page 1 is two away and goes.
    EXPECT_EQ(pager->cachedViews().size(), 3u);
    EXPECT_EQ(pager->cachedViews().count("1"), 0u);
    // Dragged past the start: held at 0, which is then the nearest page.
    pager->SetContentOffset({-30, 0});
    EXPECT_EQ(pager->contentOffset().x, 0);
    EXPECT_EQ(pager->currentIndex(), 0);
    EXPECT_EQ(pages.changed, (std::vector<int>{1, 3, 0}));
    // Out of range or unchanged: ignored.
    for (int i : {-1, 5, 0}) pager->setCurrentIndex(i);
    // -1 and 5 lie outside 0 to 4, and 0 is already current, so no report is added.
    EXPECT_EQ(pages.changed.size(), 3u);
}

// The content width is page count times the view's own width: 4 * 300 at first, 4 * 320 after the
// resize.
TEST_F(WidgetTest, PagingScrollViewContainerSpansThePages) {
    auto pager = std::make_shared<QPagingScrollView>(Rect(0, 0, 300, 200));
    EXPECT_TRUE(pager->pagingEnabled);
    pager->setPageCount(4);
    EXPECT_EQ(pager->containerView()->frame(), Rect(0, 0, 1200, 200));
    EXPECT_EQ(pager->contentSize(), (tamor_platform::Size{1200, 200}));
    pager->SetFrame(Rect(0, 0, 320, 200));
    // The content size follows a new frame in the layout pass, so one is run before the check.
    pager->LayoutIfNeeded();
    EXPECT_EQ(pager->contentSize(), (tamor_platform::Size{1280, 200}));
}

}  // namespace
}  // namespace qnavi
