/*
 * Shows titles as a column of labels in a scroll view and paints the chosen row's band in Draw.
 * SetTitles rebuilds the labels and LayoutSubviews places them; layout, band and tap all measure
 * rows by rowHeight, so they agree on where a row lies.
 */
#include "platform/ui/PickerView.h"

#include "platform/ui/Canvas.h"

namespace tamor_platform {

PickerView::PickerView(const Rect& frame) : ScrollView(frame) {
    SetBackgroundColor(Color::Rgb(236, 238, 241));
    SetClipsToBounds(true);
    bounces = false;
}

void PickerView::SetTitles(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    for (auto& l : labels_) l->RemoveFromSuperview();
    labels_.clear();
    for (const std::string& t : titles_) {
        auto l = View::Make<Label>(Rect(), t);
        l->SetAlignment(TextAlignment::Center);
        l->SetFont("", 18);
        // Touches go to the picker, which knows the rows.
        l->SetUserInteractionEnabled(false);
        AddSubview(l);
        labels_.push_back(l);
    }
    // The choice is kept by index, not by title: row 4 is cleared by a new list of 3 but stays
    // with one of 6.
    if (selected_ >= numberOfRows()) selected_ = -1;
    SetNeedsLayout();
    SetNeedsDisplay();
}

void PickerView::SelectRow(int row) {
    selected_ = row >= 0 && row < numberOfRows() ? row : -1;
    SetNeedsDisplay();
}

void PickerView::LayoutSubviews() {
    for (size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->SetFrame(Rect(0, static_cast<double>(i) * rowHeight, bounds().width(), rowHeight));
    SetContentSize({bounds().width(), rowHeight * static_cast<double>(labels_.size())});
}

void PickerView::TouchesEnded(const std::vector<Touch>& t) {
    const Touch* finger = Followed(t);
    if (!finger) return;
    const Touch touch = *finger;
    // Asked before the base class ends the touch, so that a finger that scrolled does not also
    // choose a row.
    const bool wasDragging = dragging();
    ScrollView::TouchesEnded(t);
    if (wasDragging || !IsTap(touch)) return;
    // Bounds are the content's points.
    const Point p = touch.LocationIn(this);
    // With rows of 30, y = 65 gives row 2. The cast rounds toward zero, so -10 would give row 0;
    // hence the separate test of p.y.
    const int row = static_cast<int>(p.y / rowHeight);
    if (p.y < 0 || row >= numberOfRows()) return;
    SelectRow(row);
    if (onSelect) onSelect(*this, row);
}

void PickerView::Draw(Canvas& c) {
    if (selected_ < 0) return;
    // The scroll offset is taken off: row 5 at 150, scrolled by 100, is painted at 50.
    const Rect band(0, selected_ * rowHeight - bounds().y(), bounds().width(), rowHeight);
    c.FillRect(band, Color::Rgb(200, 220, 245));
    c.StrokeLine({0, band.y()}, {band.width(), band.y()}, 1, Color::Rgb(150, 170, 200));
    c.StrokeLine({0, band.maxY()}, {band.width(), band.maxY()}, 1, Color::Rgb(150, 170, 200));
}

}  // namespace tamor_platform
