/*
 * Shows a short list in which a row's index is the setting's value, and leaves reading and writing
 * that value to the subclass through currentValue and storeRow. ViewDidLoad sets up the table and
 * queues the first selection; later choices go from DidSelectRow to chooseRow, which marks the row
 * and stores it. The table drives a cell's look through SetSelectedLook, so the cells hold no
 * knowledge of the setting.
 */
#include "app/settings/pages/QModePickerPage.h"

#include <algorithm>

#include "app/base/QPageKit.h"
#include "app/common/QNaviStyle.h"
#include "app/settings/QSettingManager.h"
#include "platform/dispatch/MainQueue.h"

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {

constexpr double kInset = 10;
constexpr int kMarkTag = 99;

// A row of the list: the card piece behind it and the mark at its right,
// both in their chosen form while the row is chosen.
class PickerCell : public TableViewCell {
    TAMOR_UI_CLASS(PickerCell, TableViewCell)
public:
    // The row's height is handed in and kept because LayoutSubviews works from it, not from the
    // bounds. An empty detail leaves detail_ null, which the layout tests to place the title.
    PickerCell(const std::string& piece, const QModePickerPage::Row& row, double height)
        : TableViewCell("DayNightCell"), height_(height) {
        SetBackgroundColor(Color::Clear());
        bg_ = View::Make<ImageView>(Rect(), qnavi::stretchedPageImage(piece));
        selectedBg_ = View::Make<ImageView>(Rect(), qnavi::stretchedPageImage(piece + "_selected"));
        selectedBg_->SetHidden(true);
        AddSubview(bg_);
        AddSubview(selectedBg_);
        mark_ = View::Make<ImageView>(Rect(), qnavi::pageImage("item_icon_normal"));
        mark_->SetTag(kMarkTag);
        AddSubview(mark_);
        title_ = View::Make<Label>(Rect(), row.title);
        title_->SetFont("", 16);
        title_->SetTextColor(qpage::grey(0.2));
        AddSubview(title_);
        if (!row.detail.empty()) {
            // Set from the left on as many lines as it takes.
            detail_ = View::Make<tamor_platform::RichTextLabel>(Rect(), row.detail);
            detail_->SetFont("", 11);
            detail_->SetTextColor(qpage::grey(0.5));
            detail_->SetNumberOfLines(0);
            AddSubview(detail_);
        }
    }
    // Both card pictures exist from the start, so a change of choice only swaps which one is
    // hidden; the mark is a single view whose image is replaced.
    void SetSelectedLook(bool on) override {
        selectedBg_->SetHidden(!on);
        bg_->SetHidden(on);
        mark_->SetImage(qnavi::pageImage(on ? "item_icon_selected" : "item_icon_normal"));
    }

protected:
    void LayoutSubviews() override {
        TableViewCell::LayoutSubviews();
        // The base cell's own label and image view give way to title_ and mark_.
        textLabel().SetHidden(true);
        imageView().SetHidden(true);
        // The card 10 in from both sides, the mark 24 in from its right.
        const double w = bounds().width();
        const Rect card(kInset, 0, std::max(0.0, w - 2 * kInset), height_);
        bg_->SetFrame(card);
        selectedBg_->SetFrame(card);
        mark_->SetFrame(Rect(w - 50, (height_ - 26) / 2, 26, 26));
        // At a width of 320 the mark starts at 270 and the text runs from 20 to 265, 5 short of
        // it.
        const double textWidth = std::max(0.0, w - 50 - 5 - 20);
        // A title with a detail moves up to 6 and ends at 31, where the detail begins; the detail
        // stops 2 above the row's bottom.
        title_->SetFrame(Rect(20, detail_ ? 6 : 10, textWidth, 25));
        if (detail_) detail_->SetFrame(Rect(20, 31, textWidth, height_ - 33));
    }

private:
    double height_;
    std::shared_ptr<ImageView> bg_, selectedBg_, mark_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<tamor_platform::RichTextLabel> detail_;
};

}  // namespace

// The single case comes first, since row 0 of a group of one would otherwise get the top piece.
// Three rows give top, middle, bottom.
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
    qpage::addPatternBackground(view().get());
    tableView_ = qpage::addTableUnderBar(*this, this);
    tableView_->contentInset.top = kInset;
    tableView_->contentInset.bottom = kInset;
    // Starts the list at the beginning of its top inset, so the gap above the first row is visible
    // at once.
    tableView_->SetContentOffset({0, -kInset});
    tableView_->ReloadData();
    // The current value's row, once the page is on screen.
    std::weak_ptr<ViewController> weak = shared_from_this();
    tamor_platform::MainQueue::Async([weak] {
        auto self = std::static_pointer_cast<QModePickerPage>(weak.lock());
        if (!self || !self->tableView_) return;
        const int value = self->currentValue();
        if (value < 0 || value >= static_cast<int>(self->rows_.size())) return;
        // Selects in the table directly and not through chooseRow, so opening the page stores
        // nothing.
        self->tableView_->SelectRow(value);
        self->tableView_->ScrollToRow({0, value}, tamor_platform::ScrollPosition::Middle, false);
    });
}

std::shared_ptr<TableViewCell> QModePickerPage::CellForRow(TableView&, int row) {
    // A row outside the list gets no cell. Cells are built anew for each request, so none carries
    // over another row's text or look.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return View::Make<PickerCell>(groupPieceName(row, static_cast<int>(rows_.size())), rows_[row], rowHeight_);
}

void QModePickerPage::DidSelectRow(TableView&, int row) { chooseRow(row); }

// Rows outside the list are ignored. Before the view is loaded there is no table to mark, but the
// row is still stored.
void QModePickerPage::chooseRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    if (tableView_) tableView_->SelectRow(row);
    storeRow(row);
}
