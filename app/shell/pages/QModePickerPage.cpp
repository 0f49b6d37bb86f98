/*
 * Shows a list of choices, keeps the current one marked and stores a new one when it is tapped.
 * ViewDidLoad builds the table, which asks CellForRow for its cells, and a task on the main queue
 * then selects and scrolls to the row that currentValue() gives. A tap goes through DidSelectRow
 * to chooseRow, which moves the mark and hands the index to storeRow. A row's index doubles as its
 * value, so the order of the rows must agree with currentValue() and storeRow().
 */
#include "app/shell/pages/QModePickerPage.h"

#include "app/settings/QSettingManager.h"
#include "app/shell/pages/QSearchRequestPage.h"
#include "platform/dispatch/MainQueue.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

constexpr double kBarHeight = 44;
constexpr double kInset = 10;
constexpr int kMarkTag = 99;

// A row of the list: the card piece behind it and the mark at its right,
// both in their chosen form while the row is chosen.
class PickerCell : public TableViewCell {
    TAMOR_UI_CLASS(PickerCell, TableViewCell)
public:
    PickerCell(const std::string& piece, const QModePickerPage::Row& row, double height)
        : TableViewCell("DayNightCell") {
        SetBackgroundColor(Color::Clear());
        bg_ = View::Make<ImageView>(Rect(10, 0, 300, height), qsearch::stretchedImage(piece));
        selectedBg_ = View::Make<ImageView>(Rect(10, 0, 300, height), qsearch::stretchedImage(piece + "_selected"));
        // Both card images share one frame, and SetSelectedLook swaps which of them is hidden, so
        // a change of state loads no card image.
        selectedBg_->SetHidden(true);
        bg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        selectedBg_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        AddSubview(bg_);
        AddSubview(selectedBg_);
        mark_ = View::Make<ImageView>(Rect(270, (height - 26) / 2, 26, 26), qsearch::pageImage("item_icon_normal"));
        mark_->SetTag(kMarkTag);
        mark_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
        AddSubview(mark_);
        const bool detailed = !row.detail.empty();
        auto title = View::Make<Label>(Rect(20, detailed ? 8 : 10, 245, 25), row.title);
        title->SetFont("", 16);
        title->SetTextColor(qsearch::grey(0.2));
        AddSubview(title);
        // With a detail text the title moves up from 10 to 8 and the detail fills the rest: a
        // height of 60 gives it 24, from 32 to 56, which leaves 4 free below.
        if (detailed) {
            auto detail = View::Make<Label>(Rect(20, 32, 245, height - 36), row.detail);
            detail->SetFont("", 11);
            detail->SetTextColor(qsearch::grey(0.5));
            detail->SetNumberOfLines(0);
            AddSubview(detail);
        }
    }
    void SetSelectedLook(bool on) override {
        selectedBg_->SetHidden(!on);
        bg_->SetHidden(on);
        mark_->SetImage(qsearch::pageImage(on ? "item_icon_selected" : "item_icon_normal"));
    }

protected:
    void LayoutSubviews() override {
        TableViewCell::LayoutSubviews();
        textLabel().SetHidden(true);
        imageView().SetHidden(true);
    }

private:
    std::shared_ptr<ImageView> bg_, selectedBg_, mark_;
};

}  // namespace

// Picks the card piece by position, so that neighbouring rows join into one rounded group: three
// rows give top, middle, bottom. A count of 1 or less gives the single piece.
std::string groupPieceName(int row, int rows) {
    if (rows <= 1) return "search_poi_cell_single";
    if (row == 0) return "search_poi_cell_top";
    return row == rows - 1 ? "search_poi_cell_bottom" : "search_poi_cell_middle";
}

QModePickerPage::QModePickerPage(const std::string& title, std::vector<Row> rows, double rowHeight)
    : rows_(std::move(rows)), rowHeight_(rowHeight) {
    SetTitle(title);
}

QSettingManager* QModePickerPage::settings() const { return settings_ ? settings_ : QSettingManager::sharedManager(); }

void QModePickerPage::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    qsearch::addPatternBackground(view().get());
    const Rect b = view()->bounds();
    tableView_ = View::Make<TableView>(Rect(0, kBarHeight, b.width(), b.height() - kBarHeight));
    tableView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    tableView_->SetBackgroundColor(Color::Clear());
    tableView_->contentInset.top = kInset;
    tableView_->contentInset.bottom = kInset;
    // The offset matches the top inset, so the list opens with its gap of 10 in view.
    tableView_->SetContentOffset({0, -kInset});
    tableView_->dataSource = this;
    view()->AddSubview(tableView_);
    tableView_->ReloadData();
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
    // The current value's row, once the page is on screen.
    std::weak_ptr<ViewController> weak = shared_from_this();
    // The task holds the page weakly: one destroyed before the task runs is not kept alive or
    // touched.
    tamor_platform::MainQueue::Async([weak] {
        auto self = std::static_pointer_cast<QModePickerPage>(weak.lock());
        if (!self || !self->tableView_) return;
        const int value = self->currentValue();
        // A value with no row of its own leaves the list without a selection.
        if (value < 0 || value >= static_cast<int>(self->rows_.size())) return;
        self->tableView_->SelectRow(value);
        self->tableView_->ScrollToRow({0, value}, tamor_platform::ScrollPosition::Middle, false);
    });
}

std::shared_ptr<TableViewCell> QModePickerPage::CellForRow(TableView&, int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return View::Make<PickerCell>(groupPieceName(row, static_cast<int>(rows_.size())), rows_[row], rowHeight_);
}

void QModePickerPage::DidSelectRow(TableView&, int row) { chooseRow(row); }

// Ignores an index outside the rows. Before the view is loaded there is no table to mark, yet the
// choice is still stored.
void QModePickerPage::chooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    if (tableView_) tableView_->SelectRow(row);
    storeRow(row);
}
