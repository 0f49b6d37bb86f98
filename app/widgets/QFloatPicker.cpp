/*
 * Shows a list of options in a transparent overlay that fills the host view. The overlay is held
 * in one process-wide slot, and a filled slot makes further showInView calls do nothing. The
 * picker is the data source of its own table: a chosen row is stored, then reported through the
 * control's actions and the delegate. A tap outside the picker leads to dismiss, which fades it
 * out and then frees the slot.
 */
#include "app/widgets/QFloatPicker.h"

#include "app/common/ViewAdditions.h"
#include "app/widgets/WidgetLog.h"
#include "platform/dispatch/MainQueue.h"

namespace qnavi {

using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {
constexpr double kScreenWidth = 320, kEdgeGap = 3;
constexpr uint64_t kPickerFadeMs = 200;
constexpr int kOptionLabelTag = 101;

// The one overlay of the shown picker, process-wide.
std::shared_ptr<View>& Overlay() {
    static std::shared_ptr<View> overlay;
    return overlay;
}

class PickerCell : public TableViewCell {
    TAMOR_UI_CLASS(PickerCell, TableViewCell)
public:
    PickerCell() : TableViewCell("PickerCell") {
        SetBackgroundColor(Color::Clear());
        background_ = std::make_shared<ImageView>(Rect(), resizableImageNamed("floating_list_cell"));
        background_->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
        // Index 0 puts the picture behind the title label that CellForRow adds later.
        InsertSubview(background_, 0);
    }
    void SetSelectedLook(bool on) override {
        background_->SetImage(resizableImageNamed(on ? "floating_list_cell_selected" : "floating_list_cell"));
    }
    std::shared_ptr<ImageView> background_;
};
}  // namespace

View* QFloatPicker::shownOverlay() { return Overlay().get(); }

QFloatPicker::QFloatPicker(const Rect& frame) : Control(frame.Empty() ? Rect(frame.x(), frame.y(), 125, 100) : frame) {
    SetClipsToBounds(true);
    const Rect b(0, 0, bounds().width(), bounds().height());
    auto bg = std::make_shared<ImageView>(b, resizableImageNamed("floating_list_bg"));
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    AddSubview(bg);
    _tableView = std::make_shared<TableView>(b);
    // The table keeps a plain pointer to the picker, which the destructor clears in case someone
    // else still holds the table.
    _tableView->dataSource = this;
    _tableView->SetBackgroundColor(Color::Clear());
    _tableView->SetAutoresizingMask(tamor_platform::kFlexibleHeight);
    AddSubview(_tableView);
    // The first selection waits for the options the owner sets next.
    std::weak_ptr<bool> alive = alive_;
    // Runs later on the main queue, when the picker may be gone, so the token is tested before any
    // member is touched. The range check covers an owner that has set no options.
    tamor_platform::MainQueue::Async([this, alive] {
        if (alive.expired()) return;
        if (_selectedIndex >= 0 && _selectedIndex < static_cast<int32_t>(_optionList.size()))
            _tableView->SelectRow(_selectedIndex);
    });
}

QFloatPicker::~QFloatPicker() {
    if (_tableView) _tableView->dataSource = nullptr;
}

void QFloatPicker::setOptionList(std::vector<std::string> options) {
    _optionList = std::move(options);
    _tableView->ReloadData();
}

std::shared_ptr<TableViewCell> QFloatPicker::CellForRow(TableView& table, int row) {
    std::shared_ptr<TableViewCell> cell = table.DequeueReusableCell("PickerCell");
    if (!cell) cell = std::make_shared<PickerCell>();
    const double width = table.bounds().width();
    cell->SetFrame(Rect(0, 0, width, 37));
    // A reused cell already carries its label, found by tag, so a label is made only for a new
    // cell. Frame and font are set again below because the table's width or the font size may have
    // changed since.
    auto* label = dynamic_cast<Label*>(cell->ViewWithTag(kOptionLabelTag));
    if (!label) {
        auto made = std::make_shared<Label>(Rect(30, 8, width - 30, 20));
        made->SetTag(kOptionLabelTag);
        // The table lays its rows out at its own width: the title follows.
        made->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        made->SetBackgroundColor(Color::Clear());
        made->SetTextColor(Color::White());
        cell->AddSubview(made);
        label = made.get();
    }
    label->SetFrame(Rect(30, 8, width - 30, 20));
    label->SetFont("", _fontSize);
    if (row >= 0 && row < static_cast<int>(_optionList.size())) label->SetText(_optionList[row]);
    return cell;
}

void QFloatPicker::DidSelectRow(TableView&, int row) {
    // Stored before anyone is told, so handlers that read selectedIndex see the new row. The
    // control's actions run first, the delegate second.
    _selectedIndex = row;
    SendActions(tamor_platform::kValueChanged);
    if (_delegate) _delegate->pickerDidSelectAtIndex(*this, row);
}

void QFloatPicker::setSelectedIndex(int32_t index) {
    _selectedIndex = index;
    _tableView->SelectRow(index);
    WidgetLog("SelectedIndex:" + std::to_string(index));
}

void QFloatPicker::setContentInsets(const tamor_platform::EdgeInsets& insets) {
    _contentInsets = insets;
    // The insets are taken off the picker's own size: with 10 on top, 5 below and 3 on each side,
    // a 125 x 100 picker has its table at (3, 10), sized 119 x 85.
    _tableView->SetFrame(Rect(insets.left, insets.top, bounds().width() - insets.left - insets.right,
                              bounds().height() - insets.top - insets.bottom));
}

void QFloatPicker::setEnableScroll(bool on) { _tableView->scrollEnabled = on; }
bool QFloatPicker::enableScroll() const { return _tableView->scrollEnabled; }

void QFloatPicker::showInView(View* view) {
    if (Overlay() || !view) return;
    auto overlay = std::make_shared<View>(Rect(0, 0, view->bounds().width(), view->bounds().height()));
    overlay->SetBackgroundColor(Color::Clear());
    overlay->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    // The picker must already be owned by a shared_ptr, since shared_from_this needs one.
    overlay->AddSubview(shared_from_this());
    std::weak_ptr<bool> alive = alive_;
    auto tap = std::make_shared<tamor_platform::TapRecognizer>(1, [this, alive](tamor_platform::TapRecognizer& t) {
        if (!alive.expired()) tapPickerView(t);
    });
    // The recognizer covers the whole overlay, the table included, so touches have to go on to the
    // table for rows to be chosen.
    tap->cancelsTouchesInView = false;
    overlay->AddGestureRecognizer(tap);
    view->AddSubview(overlay);
    Overlay() = overlay;
    SetAlpha(0);
    View::Animate(kPickerFadeMs, [this] { SetAlpha(1); });
    WidgetLog("showInView-SelectedIndex:" + std::to_string(_selectedIndex));
    setSelectedIndex(_selectedIndex);
}

void QFloatPicker::showInView(View* view, View* anchor, bool over) {
    if (!view || !anchor) return showInView(view);
    const tamor_platform::Point at = offsetFromView(anchor, view);
    Rect f = frame();
    // Keeps the picker 3 points from the screen's sides. With a width of 125, an anchor at x 250
    // would end at 375, past 320, so left becomes 320 - 125 - 3 = 192.
    double left = std::max(at.x, kEdgeGap);
    if (left + f.width() > kScreenWidth) left = kScreenWidth - f.width() - kEdgeGap;
    // For an anchor at y 200 that is 30 high, a picker 100 high starts at 97 when over it and at
    // 233 when under it.
    const double top = over ? at.y - kEdgeGap - f.height() : at.y + anchor->bounds().height() + kEdgeGap;
    SetFrame(Rect(left, top, f.width(), f.height()));
    showInView(view);
}

void QFloatPicker::tapPickerView(tamor_platform::TapRecognizer& tap) {
    if (!tap.view()) return;
    // The tap is given in the overlay's coordinates and is converted to the picker's own, where
    // the inside runs from 0 to its size. A tap exactly on an edge counts as inside.
    const tamor_platform::Point p = tap.view()->ConvertTo(tap.location, this);
    if (p.x < 0 || p.y < 0 || p.x > bounds().width() || p.y > bounds().height()) dismiss();
}

void QFloatPicker::dismiss() {
    // Goes on only if this picker is the one in the overlay, so a picker that is not shown cannot
    // close another.
    if (!Overlay() || superview() != Overlay().get()) return;
    SendActions(tamor_platform::kTouchCancel);
    std::shared_ptr<View> overlay = Overlay();
    // Keeps the picker alive until the delegate call at the end has returned, even if a callback
    // drops the owner's reference.
    auto self = shared_from_this();
    View::Animate(
        kPickerFadeMs, [this] { SetAlpha(0); },
        [overlay](bool) {
            overlay->RemoveFromSuperview();
            // The slot is freed when the fade ends, so no picker can be shown during those 200 ms.
            // The comparison avoids clearing an overlay that is not this one.
            if (Overlay() == overlay) Overlay().reset();
        });
    if (_delegate) _delegate->pickerDidCancel(*this);
}

}  // namespace qnavi
