/*
 * Builds a grid of icon buttons as rows of a table whose data source is the grid itself. The
 * constructor makes the table, stores the lists and counts, then reloads, and CellForRow reads
 * those members to fill a row. An icon's index, row times columns plus column, picks its entries
 * in the lists and is also the button's tag, by which buttonForIcon finds it again. The setters
 * store a value without touching rows already built, so call ReloadData on the table after them.
 */
#include "app/widgets/QNavGridView.h"

#include "app/common/ViewAdditions.h"

namespace qnavi {

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::EdgeInsets;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::TableView;
using tamor_platform::TableViewCell;
using tamor_platform::View;

namespace {
// A row of icons: clear, and no selected look (the buttons show presses).
class QNavGridRowCell : public TableViewCell {
    TAMOR_UI_CLASS(QNavGridRowCell, TableViewCell)
public:
    QNavGridRowCell() : TableViewCell("QNavGridRow") { SetBackgroundColor(Color::Clear()); }
    void SetSelectedLook(bool) override {}
};
}  // namespace

QNavGridView::QNavGridView(const Rect& frame, std::vector<std::string> iconTitles, std::vector<std::string> iconPaths,
                           std::vector<std::string> bgPaths, QNavGridViewTarget* delegate,
                           std::vector<std::string> selectors, int horizontalNumbers, int verticalNumbers,
                           int32_t height)
    : QBaseView(frame) {
    constructTableView(frame);
    _iconTitles = std::move(iconTitles);
    _iconPaths = std::move(iconPaths);
    _bgPaths = std::move(bgPaths);
    _delegate = delegate;
    _selectors = std::move(selectors);
    _horizontalNumbers = horizontalNumbers;
    _verticalNumbers = verticalNumbers;
    _iconHeight = height;
    SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // The table was made while the row count was still zero, so it needs this reload once the
    // members are set.
    _tableView->ReloadData();
}

QNavGridView::~QNavGridView() {
    // The table is shared and may outlive the grid, so its plain pointer back to the grid is
    // cleared.
    if (_tableView) _tableView->dataSource = nullptr;
}

void QNavGridView::constructTableView(const Rect& frame) {
    if (_tableView) {
        _tableView->dataSource = nullptr;
        _tableView->RemoveFromSuperview();
    }
    _tableView = std::make_shared<TableView>(Rect(0, 0, frame.width(), frame.height()));
    _tableView->dataSource = this;
    _tableView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _tableView->SetBackgroundColor(Color::Clear());
    _tableView->bounces = false;
    AddSubview(_tableView);
}

Button* QNavGridView::buttonForIcon(int k) const {
    for (TableViewCell* cell : _tableView->VisibleCells()) {
        if (cell->subviews().empty()) continue;
        // CellForRow adds the content view to the cell last, which is why back() finds it. A
        // subview added to the cell after it would break this lookup.
        View* content = cell->subviews().back().get();
        for (const auto& v : content->subviews())
            if (v->tag() == k) return dynamic_cast<Button*>(v.get());
    }
    return nullptr;
}

std::shared_ptr<TableViewCell> QNavGridView::CellForRow(TableView& table, int row) {
    auto cell = std::make_shared<QNavGridRowCell>();
    const double width = table.bounds().width();
    cell->SetFrame(Rect(0, 0, width, _iconHeight));
    auto content = std::make_shared<View>(Rect(0, 0, width, _iconHeight));
    content->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    cell->AddSubview(content);
    // Guards the division below: with no columns the row keeps an empty content view.
    if (_horizontalNumbers < 1) return cell;
    // Cut to whole points: 320 over 3 columns gives 106 each and leaves 2 points free at the right
    // edge.
    const double w = static_cast<int>(width / _horizontalNumbers);
    for (int i = 0; i < _horizontalNumbers; ++i) {
        // With 4 columns, row 2 and place 1 give icon 9.
        const int k = row * _horizontalNumbers + i;
        // Fewer names than places: the place stays empty rather than read
        // past the lists.
        if (k >= static_cast<int>(_iconPaths.size())) break;
        auto button = std::make_shared<Button>(Rect(i * w, 0, w, _iconHeight));
        button->SetTag(k);
        button->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleWidth |
                                    tamor_platform::kFlexibleRightMargin);
        button->SetImage(packageImageNamed(_iconPaths[k]));
        // The other lists may be shorter than the icon paths. Each is checked on its own, and an
        // icon without an entry goes without that feature.
        if (k < static_cast<int>(_bgPaths.size())) {
            button->SetBackgroundImage(resizableImageNamed(_bgPaths[k]));
            button->SetBackgroundImage(resizableImageNamed(_bgPaths[k] + "_press"), tamor_platform::kStateHighlighted);
        }
        if (k < static_cast<int>(_iconImageEdgeInsets.size())) button->imageInsets = _iconImageEdgeInsets[k];
        if (k < static_cast<int>(_selectors.size())) {
            // The action's name is copied into the handler, so a later setSelectors does not reach
            // this button. The delegate is read at the press, so a later setDelegate does.
            const std::string selector = _selectors[k];
            button->AddTarget(this, tamor_platform::kTouchUpInside,
                              [this, selector](tamor_platform::Control& c, unsigned) {
                                  if (_delegate) _delegate->performGridAction(selector, static_cast<Button&>(c));
                              });
        }
        const EdgeInsets t = k < static_cast<int>(_titleEdgeInsets.size()) ? _titleEdgeInsets[k] : EdgeInsets{};
        // A height of 80 and zero insets give 0 - 5 + 60 - 0 = 55; the title is 20 high and ends
        // at 75, 5 points above the button's bottom edge.
        const int y = static_cast<int>(t.top) - 5 + (_iconHeight * 3) / 4 - static_cast<int>(t.bottom);
        auto title = std::make_shared<Label>(Rect(static_cast<int>(t.left - t.right), y, w, _iconHeight / 4),
                                             k < static_cast<int>(_iconTitles.size()) ? _iconTitles[k] : std::string());
        title->SetAlignment(tamor_platform::TextAlignment::Center);
        title->SetBackgroundColor(Color::Clear());
        if (_titleColor) title->SetTextColor(*_titleColor);
        if (_titleFont) title->SetFont(_titleFont->name, _titleFont->size);
        // Touches on the title must reach the button beneath it.
        title->SetUserInteractionEnabled(false);
        // Centred under the icon however wide the button becomes.
        title->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
        button->AddSubview(title);
        content->AddSubview(button);
    }
    return cell;
}

}  // namespace qnavi
