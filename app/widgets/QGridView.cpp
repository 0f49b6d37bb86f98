/*
 * Lays out cells from a data source in rows of equal columns and reports a tapped cell to the
 * delegate. Each cell's tag is 500 plus its index, which is how lookups and taps get from a view
 * back to an index. reload rebuilds the grid from nothing. Between touch down and touch end or
 * cancel, selectedCell_ holds the one highlighted cell.
 */
#include "app/widgets/QGridView.h"

#include <cmath>

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::Rect;
using tamor_platform::Touch;
using tamor_platform::View;
using tamor_platform::ViewRef;

namespace {
constexpr int kCellTagBase = 500;
constexpr double kDefaultRowHeight = 50;
}  // namespace

QGridViewCell::QGridViewCell() = default;
QGridViewCell::QGridViewCell(const Rect& frame) : View(frame) {}

void QGridViewCell::setSelected(bool selected) {
    _selected = selected;
    // The plain background gives way only when there is a selected one to replace it, so a cell
    // without one keeps its look.
    if (_backgroundView) _backgroundView->SetHidden(selected && _selectedBackgroundView);
    if (_selectedBackgroundView) _selectedBackgroundView->SetHidden(!selected);
}

void QGridViewCell::setBackgroundView(ViewRef v) {
    if (_backgroundView && _backgroundView != v) _backgroundView->RemoveFromSuperview();
    _backgroundView = std::move(v);
    // Applies the current state to the new view's hidden flag. The view itself is put into the
    // cell at the next layout.
    setSelected(_selected);
    SetNeedsLayout();
}

void QGridViewCell::setSelectedBackgroundView(ViewRef v) {
    if (_selectedBackgroundView && _selectedBackgroundView != v) _selectedBackgroundView->RemoveFromSuperview();
    _selectedBackgroundView = std::move(v);
    setSelected(_selected);
    SetNeedsLayout();
}

void QGridViewCell::LayoutSubviews() {
    // The selected background first, so the plain one lies over it; both
    // fill the cell, whose size may have changed before they were put in.
    for (const ViewRef& v : {_selectedBackgroundView, _backgroundView}) {
        if (!v) continue;
        // Index 0 keeps a background behind the cell's content. One that is already in the cell
        // keeps its place and only gets the new size.
        if (v->superview() != this) InsertSubview(v, 0);
        v->SetFrame(bounds());
    }
}

QGridView::QGridView(const Rect& frame) : View(frame) { SetBackgroundColor(Color::Clear()); }

int QGridView::cellCount() {
    if (!_dataSource) return 0;
    return _dataSource->gridViewNumberOfCells(*this).value_or(0);
}

int QGridView::columnCount() {
    if (!_dataSource) return 0;
    return _dataSource->gridViewNumberOfColumns(*this).value_or(0);
}

double QGridView::cellHeight(int row) {
    if (!_dataSource) return kDefaultRowHeight;
    return _dataSource->gridViewHeightOfRow(*this, row).value_or(kDefaultRowHeight);
}

QGridViewCell* QGridView::cellAtIndex(int index) {
    View* v = ViewWithTag(kCellTagBase + index);
    // The tag search may come upon the grid itself or a view deep inside a cell, so only a direct
    // child that is a cell is accepted.
    return v && v != this && v->superview() == this ? dynamic_cast<QGridViewCell*>(v) : nullptr;
}

// Makes a cell of the right size without adding it to the grid. In a grid 320 wide with 3 columns,
// index 7 is in row 2 and the width is floor(320 / 3) = 106. With no columns the width is 0 and
// the height is that of row 0.
std::shared_ptr<QGridViewCell> QGridView::createCellAtIndex(int index) {
    const int c = columnCount();
    const double w = c > 0 ? std::floor(bounds().width() / c) : 0;
    return std::make_shared<QGridViewCell>(Rect(0, 0, w, cellHeight(c > 0 ? index / c : 0)));
}

void QGridView::reload() {
    while (!subviews().empty()) subviews().back()->RemoveFromSuperview();
    selectedCell_.reset();
    const int n = cellCount();
    const int c = columnCount();
    // A source giving cells needs at least one column.
    if (n < 1 || c < 1 || !_dataSource) return;
    const double w = std::floor(bounds().width() / c);
    double y = 0;
    for (int i = 0; i < n; ++i) {
        const int row = i / c;
        const double h = cellHeight(row);
        std::shared_ptr<QGridViewCell> cell = _dataSource->gridViewCellAtIndex(*this, i);
        if (cell) {
            // The source may hand back a cell used before, so a highlight left on it is cleared.
            cell->setSelected(false);
            cell->SetBackgroundColor(Color::Clear());
            cell->SetFrame(Rect(w * (i % c), y, w, h));
            if (cell->backgroundView()) cell->backgroundView()->SetFrame(Rect(0, 0, w, h));
            if (cell->selectedBackgroundView()) cell->selectedBackgroundView()->SetFrame(Rect(0, 0, w, h));
            cell->SetTag(kCellTagBase + i);
            // The columns share the grid's width when it changes (the
            // screen turned).
            cell->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                                      tamor_platform::kFlexibleRightMargin);
            AddSubview(cell);
        }
        // Moves down after the last column: with 3 columns, cells 0 to 2 share y 0 and cell 3
        // starts one row height lower. It stands outside the check above, so a null cell leaves a
        // gap and the others keep their places.
        if (i % c == c - 1) y += h;
    }
}

void QGridView::TouchesBegan(const std::vector<Touch>& t) {
    if (selectedCell_ || t.empty()) return;
    View* hit = HitTest(t.front().LocationIn(this));
    // The hit may be a label or picture inside a cell, so the walk goes up through the parents to
    // the cell that is the grid's own child.
    for (View* v = hit; v && v != this; v = v->superview()) {
        if (auto* cell = dynamic_cast<QGridViewCell*>(v); cell && cell->superview() == this) {
            selectedCell_ = std::static_pointer_cast<QGridViewCell>(cell->shared_from_this());
            selectedCell_->setSelected(true);
            return;
        }
    }
}

void QGridView::TouchesEnded(const std::vector<Touch>& t) {
    if (!selectedCell_) return;
    // Taken out of the member first, so the delegate may reload the grid or start anew while this
    // local reference keeps the cell alive for the last line.
    auto cell = std::move(selectedCell_);
    // Only a tap opens a cell: a finger that slid away or a gesture of
    // several fingers leaves it.
    const bool tap = !t.empty() && !t.front().movedFar && !t.front().multiTouch;
    if (tap && _delegate) _delegate->gridViewDidSelectCellAtIndex(*this, cell->tag() - kCellTagBase);
    cell->setSelected(false);
}

// Drops the highlight without telling the delegate.
void QGridView::TouchesCancelled(const std::vector<Touch>&) {
    if (!selectedCell_) return;
    selectedCell_->setSelected(false);
    selectedCell_.reset();
}

}  // namespace qnavi
