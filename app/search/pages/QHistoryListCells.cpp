/*
 * Builds the rows of a history list, making a new cell for each call instead of reusing old ones.
 * The row number alone decides a row's height, its piece of the card picture and its content, so
 * the table must ask with the same place count that the list was sized with. Inside the cell a box
 * holds the card first, then the texts, then a button that catches the taps and passes them to the
 * caller's functions.
 */
#include "app/search/pages/QHistoryListCells.h"

#include <algorithm>

#include "app/common/QNaviStyle.h"
#include "app/common/ViewAdditions.h"
#include "platform/ui/Window.h"

namespace qnavi {

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

// A history row: no selected look of its own.
class QHistoryListCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QHistoryListCell, TableViewCell)
public:
    // The clear background leaves the strips beside the card, 6 on each side, unpainted.
    QHistoryListCell() : TableViewCell("") { SetBackgroundColor(Color::Clear()); }
    void SetSelectedLook(bool) override {}
};

// One grey value serves all three colour channels. Touches are turned off so that a text never
// takes a tap meant for the row.
std::shared_ptr<Label> RowLabel(const Rect& r, const std::string& text, float grey, double size) {
    auto l = View::Make<Label>(r, text);
    l->SetTextColor(Color{grey, grey, grey, 1});
    l->SetFont("", size);
    l->SetBackgroundColor(Color::Clear());
    l->SetUserInteractionEnabled(false);
    return l;
}

}  // namespace

// With n = 3, row 0 is 32 high, rows 1 to 3 are 52 and row 4 is 35, which adds up to height(3) =
// 223. With no places, row 1 is already the clear row.
double QHistoryListCells::rowHeight(int row, size_t n) {
    if (row == 0) return kHeaderRow;
    return row <= static_cast<int>(n) ? kPlaceRow : kClearRow;
}

std::shared_ptr<tamor_platform::TableViewCell> QHistoryListCells::cell(tamor_platform::TableView& table, int row,
                                                                       const Places& places,
                                                                       const std::function<void(int row)>& onPlace,
                                                                       const std::function<void()>& onClear) {
    const int n = static_cast<int>(places.size());
    const double w = table.bounds().width(), h = rowHeight(row, places.size());
    auto cell = std::make_shared<QHistoryListCell>();
    cell->SetFrame(Rect(0, 0, w, h));
    cell->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    auto box = View::Make<View>(Rect(0, 0, w, h));
    box->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    cell->AddSubview(box);
    // The same three-way split as rowHeight; change both together, or a row gets the wrong picture
    // for its height.
    const char* piece = row == 0 ? "list_up" : row > n ? "list_down" : "list_middle";
    auto card = View::Make<ImageView>(Rect(6, 0, w - 12, h), loadImageStretch(piece, {5, 5}, {2, 2}));
    card->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    box->AddSubview(card);
    if (row == 0) {
        box->AddSubview(RowLabel(Rect(16, 0, w - 32, h), "历史记录", 0.4f, 14));
    } else if (row <= n) {
        // Row 1 is places[0], as the header takes row 0. The entry must not be null.
        const QMSearchPoiInfo& place = *places[static_cast<size_t>(row - 1)];
        // The texts span the row, as wide as the table (and follow it).
        for (const auto& label :
             {RowLabel(Rect(16, 3, w - 32, 26), place.strName, 0.2f, 16),
              RowLabel(Rect(16, 23, w - 32, 26), place.strDiscription.empty() ? place.strName : place.strDiscription,
                       0.6f, 14)}) {
            // The two frames run from 3 to 29 and from 23 to 49, so they overlap by 6; the labels'
            // clear backgrounds keep the second from hiding the first.
            label->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
            box->AddSubview(label);
        }
        if (onPlace) {
            auto button = View::Make<Button>(Rect(0, 0, w, h));
            button->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
            button->SetTag(row);
            // The action holds its own copy of onPlace and of the row, because the caller's
            // references may be gone by the time of the tap.
            button->AddTarget(box.get(), tamor_platform::kTouchUpInside,
                              [onPlace, row](tamor_platform::Control&, unsigned) { onPlace(row); });
            box->AddSubview(button);
        }
    } else {
        auto button = View::Make<Button>(Rect(0, 0, w, h));
        button->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        button->SetTitle("清空历史记录");
        button->SetTitleColor(Color{0.4f, 0.4f, 0.4f, 1});
        button->SetFont("", 14);
        // onClear is checked at the tap, so the row shows its button even when there is nothing to
        // call.
        button->AddTarget(box.get(), tamor_platform::kTouchUpInside, [onClear](tamor_platform::Control&, unsigned) {
            if (onClear) onClear();
        });
        box->AddSubview(button);
    }
    return cell;
}

}  // namespace qnavi
