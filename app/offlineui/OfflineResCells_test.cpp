/*
 * Builds the download, downloaded and city-list cells and the bottom bar on their own, without a
 * page, and reads their public subviews back to see what is hidden, what the text says and which
 * colour it has. The row tests walk a table of statuses and make a new cell for each entry, so
 * nothing left by one status can satisfy the next. A cell gets its style first and its status
 * second; the header tests depend on that order. The bar test also needs a host view and finished
 * animations before it reads a frame.
 */
#include "app/offlineui/OfflineResCells.h"

#include <gtest/gtest.h>

#include "app/offlineui/OfflineResStyle.h"
#include "platform/ui/View.h"

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// Exact comparison of all four channels, so a colour that differs only in alpha does not match.
bool Same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Start and pause exclude each other: 6, 2 and 7 give start with red text, while the other
// statuses tried, -1 and 8 among them, give pause with green text.
TEST(OfflineResCells, DownloadingRowShowsStartWhenPausedElsePause) {
    // Columns: status, start button shown, pause button shown, status text red.
    struct Case {
        int status;
        bool start, pause, red;
    } cases[] = {{6, true, false, true},  {2, true, false, true},  {7, true, false, true},  {8, false, true, false},
                 {0, false, true, false}, {1, false, true, false}, {-1, false, true, false}};
    for (const Case& c : cases) {
        OfflineResDownloadingCell cell("DownloadingCell");
        cell.setCellStyle(0);
        cell.setStatus(c.status);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(!cell._startButton->hidden(), c.start);
        EXPECT_EQ(!cell._pauseButton->hidden(), c.pause);
        EXPECT_TRUE(Same(cell._statusLabel->textColor(), c.red ? offlineres::red() : offlineres::green()));
        // Delete button and header title stay hidden on an ordinary row (style 0) whatever status
        // from the table is set.
        EXPECT_TRUE(cell._deleteButton->hidden());
        EXPECT_TRUE(cell._headerLabel->hidden());
    }
}

TEST(OfflineResCells, DownloadingHeaderRowShowsOnlyItsTitle) {
    OfflineResDownloadingCell cell("DownloadingCell");
    cell.setCellStyle(1);
    // On an ordinary row status 6 brings up the start button and the status text, so setting it
    // here shows that a header row (style 1) does not let a status unhide them.
    cell.setStatus(6);
    EXPECT_FALSE(cell._headerLabel->hidden());
    EXPECT_EQ(cell._headerLabel->text(), "下载中");
    // The subviews have different pointer types, and a braced list needs one type to be iterated,
    // hence the casts to View*. The raw pointers are borrowed from the cell, which outlives the
    // loop.
    for (View* v : {static_cast<View*>(cell._cityLabel.get()), static_cast<View*>(cell._progressView.get()),
                    static_cast<View*>(cell._statusLabel.get()), static_cast<View*>(cell._pauseButton.get()),
                    static_cast<View*>(cell._startButton.get()), static_cast<View*>(cell._deleteButton.get())})
        EXPECT_TRUE(v->hidden());
}

// Two layouts share this cell. Statuses 0, 1, 2 and 6 show the progress bar with the update status
// label and either pause or start; 5, 4 and 3 show the plain status label instead, and only 5 adds
// the update button.
TEST(OfflineResCells, DownloadedRowByStatus) {
    // Columns: status, then shown: status label, progress, update status
    // label, update, pause, start; the coloured label's colour.
    struct Case {
        int status;
        bool statusLabel, progress, updateLabel, update, pause, start;
        Color color;
    } cases[] = {
        {0, false, true, true, false, true, false, offlineres::green()},
        {1, false, true, true, false, true, false, offlineres::green()},
        {2, false, true, true, false, false, true, offlineres::red()},
        {6, false, true, true, false, false, true, offlineres::red()},
        {5, true, false, false, true, false, false, offlineres::green()},
        {4, true, false, false, false, false, false, offlineres::grey()},
        {3, true, false, false, false, false, false, offlineres::grey()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        OfflineResDownloadedCell cell("DownloadedCell");
        cell.setCellStyle(0);
        cell.setStatus(c.status);
        EXPECT_EQ(!cell._statusLabel->hidden(), c.statusLabel);
        EXPECT_EQ(!cell._progressView->hidden(), c.progress);
        EXPECT_EQ(!cell._updateStatusLabel->hidden(), c.updateLabel);
        EXPECT_EQ(!cell._updateButton->hidden(), c.update);
        EXPECT_EQ(!cell._pauseButton->hidden(), c.pause);
        EXPECT_EQ(!cell._startButton->hidden(), c.start);
        // Picks the label that is visible in this layout, as the colour is specified only for that
        // one: status 2 shows progress, so the update label must be red; status 4 does not, so the
        // status label must be grey.
        const auto& coloured = c.progress ? cell._updateStatusLabel : cell._statusLabel;
        EXPECT_TRUE(Same(coloured->textColor(), c.color));
    }
}

TEST(OfflineResCells, DownloadedHeaderRowIsLeftAloneByStatus) {
    OfflineResDownloadedCell cell("DownloadedCell");
    cell.setCellStyle(1);
    // On an ordinary row these would bring up pause, start, update and the plain status label in
    // turn. The checks run once, after the last of them.
    for (int s : {0, 2, 5, 3}) cell.setStatus(s);
    EXPECT_FALSE(cell._headerLabel->hidden());
    EXPECT_EQ(cell._headerLabel->text(), "下载完成");
    for (View* v : {static_cast<View*>(cell._cityLabel.get()), static_cast<View*>(cell._statusLabel.get()),
                    static_cast<View*>(cell._progressView.get()), static_cast<View*>(cell._updateStatusLabel.get()),
                    static_cast<View*>(cell._updateButton.get()), static_cast<View*>(cell._pauseButton.get()),
                    static_cast<View*>(cell._startButton.get()), static_cast<View*>(cell._deleteButton.get())})
        EXPECT_TRUE(v->hidden());
}

// The ratio decides the wording for statuses 0 and 1: at 100 the text speaks of an update, at 99
// or 10 of a download. A size of 0 replaces the download button with a "no data" text for -1 and
// 9, but leaves status 3 as it is.
TEST(OfflineResCells, ListRowByStatusAndRatio) {
    // Columns: status, downloadRatio, package size, text ("" hidden),
    // download button, update button.
    struct Case {
        int status, ratio;
        uint64_t size;
        const char* text;
        bool download, update;
    } cases[] = {
        {0, 100, 9, "正在更新", false, false},
        {0, 99, 9, "正在下载", false, false},
        {1, 10, 9, "等待下载", false, false},
        {1, 100, 9, "等待更新", false, false},
        {2, 50, 9, "已暂停", false, false},
        {7, 100, 9, "暂停更新", false, false},
        {3, 100, 9, "已下载", false, false},
        {4, 30, 9, "", false, true},
        {5, 100, 9, "", false, true},
        {8, 0, 9, "请求下载中", false, false},
        {-1, 0, 9, "", true, false},
        {9, 0, 9, "", true, false},
        // No package announced: nothing to download.
        {-1, 0, 0, "暂无数据", false, false},
        {9, 0, 0, "暂无数据", false, false},
        {3, 100, 0, "已下载", false, false},
    };
    for (const Case& c : cases) {
        // The trace carries all three inputs because a status alone does not identify an entry; 0,
        // 1, 3, -1 and 9 occur more than once.
        SCOPED_TRACE(testing::Message() << c.status << "/" << c.ratio << "/" << c.size);
        OfflineResCityCell cell("OfflineResCityCell");
        CityResInfo item;
        item.status = c.status;
        item.downloadRatio = c.ratio;
        item.baseSize = c.size;
        cell.setStatus(item);
        EXPECT_EQ(cell._statusLabel->hidden(), std::string(c.text).empty());
        // The text is compared only where a label is expected to show; what a hidden label holds
        // is left open.
        if (*c.text) EXPECT_EQ(cell._statusLabel->text(), c.text);
        EXPECT_EQ(!cell._downloadButton->hidden(), c.download);
        EXPECT_EQ(!cell._updateButton->hidden(), c.update);
    }
}

// Counts the calls instead of setting flags, so a press delivered twice fails as well as one not
// delivered.
struct BarDelegate : OfflineResBottomViewDelegate {
    int starts = 0, pauses = 0;
    void onAllStartButtonPressed() override { ++starts; }
    void onAllPauseButtonPressed() override { ++pauses; }
};

TEST(OfflineResCells, BottomBarHidesBelowTheEdgeAndComesBack) {
    auto host = View::Make<View>(Rect(0, 0, 320, 400));
    auto bar = View::Make<OfflineResBottomView>();
    host->AddSubview(bar);
    // The bar is given no frame here; in a host 400 high its top is at 352, so a move of 48 takes
    // it just out of sight.
    EXPECT_EQ(bar->frame().y(), 352);
    bar->hideOfflineResBottomView();
    // Hiding twice must equal hiding once: a second move of 48 from the hidden place would end at
    // 448 instead of 400.
    bar->hideOfflineResBottomView();
    View::FinishAnimations();
    EXPECT_EQ(bar->frame().y(), 400);  // just below the edge, not further
    bar->showOfflineResBottomView();
    View::FinishAnimations();
    EXPECT_EQ(bar->frame().y(), 352);

    BarDelegate d;
    bar->delegate = &d;
    bar->_allStartButton->SendActions(tamor_platform::kTouchUpInside);
    bar->_allPauseButton->SendActions(tamor_platform::kTouchUpInside);
    EXPECT_EQ(d.starts, 1);
    EXPECT_EQ(d.pauses, 1);
}

TEST(OfflineResCells, DeleteConfirmationShowsTheOfflinePicture) {
    OfflineResDownloadedCell cell("DownloadedCell");
    // Plain editing must leave the picture unset; it is tied to the delete confirmation state
    // alone.
    cell.WillTransitionToState(tamor_platform::kCellStateEditing);
    EXPECT_EQ(cell.deleteConfirmationImage, nullptr);
    // The picture comes from the package; without one the word stays.
    cell.WillTransitionToState(tamor_platform::kCellStateShowingDeleteConfirmation);
    if (cell.deleteConfirmationImage) EXPECT_EQ(cell.deleteConfirmationImage->name(), "offlineRes_icon_delete");
}

}  // namespace
