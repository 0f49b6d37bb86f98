/*
 * Shows the saved places as a list whose rows can be opened, renamed or deleted, with an edit mode
 * in which rows are ticked and a bottom bar acts on the ticked ones. The page holds the state: the
 * loaded items, the edit flag and the ticked row indexes. Cells and bar draw what the page gives
 * them and send taps back through a delegate pointer. The ticked indexes point into the loaded
 * list, so they are dropped when that list is loaded again or loses rows. A rename or delete
 * reaches the table only after the model has accepted it.
 */
#include "app/search/pages/QFavoriteViewController.h"

#include <algorithm>
#include <cfloat>

#include "app/base/QBaseNavigationController.h"
#include "app/base/QPageKit.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/search/QSearchManager.h"
#include "app/search/pages/QMapPOIViewController.h"
#include "app/widgets/QAlertViewManager.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::IndexPath;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::TableView;
using tamor_platform::View;

namespace {

constexpr double kFavoriteBarHeight = 44;
// Used for the bar's height, for how far below the page it hides and for the space the table gives
// up to it; the three must stay equal, or the bar would cover rows or show an edge while hidden.
constexpr double kBottomHeight = 48;
// Shared by the cells' layout change and the bar's slide, so that both take the same time when
// edit mode switches.
constexpr uint64_t kEditMs = 200;

tamor_platform::ImageRef Stretched(const std::string& name, double capX, double capY) {
    return qnavi::loadImageStretch(name, {capX, capY}, {1, 1});
}

void FavoriteLogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

// The tag tells the messages apart: 0 for an empty name, 1 for one too long, 2 for a failed rename
// and 3 for a failed delete.
void Notice(int tag, const std::string& message) {
    qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(tag, "", message, nullptr, "确定", nullptr);
}

// Counts UTF-8 code points by skipping continuation bytes, which have the form 10xxxxxx. "省1" is
// the four bytes E7 9C 81 31; 9C and 81 are skipped, which gives 2. A plain size() would give 4
// and cut the allowed length of Chinese names to a third.
std::size_t Characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void SetTableBottom(View* table, float bottom) { qnavi::setBottom(table, bottom); }

}  // namespace

// ---- the row

QFavoriteTableViewCell::QFavoriteTableViewCell(const std::string& reuseId) : TableViewCell(reuseId) {
    SetBackgroundColor(Color::White());
    // Added before the other views so that it lies behind them; LayoutSubviews gives it the cell's
    // final size.
    selectedBackground_ = View::Make<View>(bounds());
    selectedBackground_->SetBackgroundColor(qpage::grey(243 / 255.0));
    selectedBackground_->SetHidden(true);
    AddSubview(selectedBackground_);
    selectButton_ = View::Make<Button>(Rect(7, 11, 24, 24));
    selectButton_->SetImage(qnavi::pageImage("favorite_icon_unselected"));
    selectButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { pressSelectButton(); });
    AddSubview(selectButton_);
    nameLabel_ = View::Make<Label>(Rect(16, 15, 0, 18));
    nameLabel_->SetFont("", 16);
    nameLabel_->SetTextColor(qpage::grey(0.2));
    nameLabel_->SetBackgroundColor(Color::Clear());
    AddSubview(nameLabel_);
    // The x of 0 here, as for the rename button and the label's zero width, is only a start value:
    // LayoutSubviews places them from the right edge once the cell's width is known.
    arrowImageView_ = View::Make<ImageView>(Rect(0, 15, 17, 17), qnavi::pageImage("cell_icon_arrow"));
    AddSubview(arrowImageView_);
    renameButton_ = View::Make<Button>(Rect(0, 3, 63, 40));
    renameButton_->SetTitle("重命名");
    renameButton_->SetFont("bold", 14);
    renameButton_->SetTitleColor(qpage::grey(0.4));
    renameButton_->SetBackgroundImage(Stretched("white_button", 10, 10));
    renameButton_->SetBackgroundImage(Stretched("white_button_highlighted", 10, 10), tamor_platform::kStateHighlighted);
    renameButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { pressRenameButton(); });
    AddSubview(renameButton_);
    // Comes last because it asks for a layout pass, and that pass uses all the views made above.
    setIsEditing(false);
}

void QFavoriteTableViewCell::setPoiName(const std::string& name) {
    if (!name.empty()) nameLabel_->SetText(name);
}

void QFavoriteTableViewCell::setCellSelected(bool selected) {
    isCellSelected_ = selected;
    selectButton_->SetImage(qnavi::pageImage(selected ? "favorite_icon_selected" : "favorite_icon_unselected"));
}

// Only stores the flag and asks for layout; the buttons, arrow and label change over in
// LayoutSubviews.
void QFavoriteTableViewCell::setIsEditing(bool editing) {
    isEditing_ = editing;
    SetNeedsLayout();
}

Rect QFavoriteTableViewCell::nameLabelFrame() const {
    const double w = bounds().width();
    // In edit mode the label starts right of the tick button, which ends at 31, and stops short of
    // the rename button. With a width of 320 it runs from 38 to 241, and the button starts at 247.
    // The max keeps the width from going negative while the cell is still narrower than the
    // margins.
    return isEditing_ ? Rect(38, 15, std::max(0.0, w - 117), 18) : Rect(16, 15, std::max(0.0, w - 37), 18);
}

void QFavoriteTableViewCell::pressSelectButton() {
    // The look flips before the delegate is told, so the delegate receives the new state. The page
    // then records it and reloads the row, and CellForRow sets the same state again from the
    // page's own list.
    setCellSelected(!isCellSelected_);
    if (delegate) delegate->onSelectButtonPressed(*this, isCellSelected_);
}

void QFavoriteTableViewCell::pressRenameButton() {
    if (delegate) delegate->onRenameButtonPressed(*this);
}

void QFavoriteTableViewCell::SetSelectedLook(bool on) { selectedBackground_->SetHidden(!on); }

void QFavoriteTableViewCell::LayoutSubviews() {
    TableViewCell::LayoutSubviews();
    // The cell draws its name in its own label, so the two views inherited from the base class are
    // kept out of sight on each layout.
    textLabel().SetHidden(true);
    imageView().SetHidden(true);
    const double w = bounds().width();
    selectedBackground_->SetFrame(bounds());
    // The width is captured by value, so the right-aligned frames all come from the same
    // measurement.
    View::Animate(kEditMs, [this, w] {
        selectButton_->SetHidden(!isEditing_);
        renameButton_->SetHidden(!isEditing_);
        arrowImageView_->SetHidden(isEditing_);
        nameLabel_->SetFrame(nameLabelFrame());
        arrowImageView_->SetFrame(Rect(w - 10 - 17, 15, 17, 17));
        renameButton_->SetFrame(Rect(w - 10 - 63, 3, 63, 40));
    });
}

// ---- the bottom bar

QFavoriteBottomView::QFavoriteBottomView() {
    SetBackgroundColor(qpage::grey(0.93));
    auto bg =
        View::Make<ImageView>(Rect(0, 0, 320, kBottomHeight), qnavi::stretchedPageImage("favorite_bottom_view_bg"));
    // The picture is made 320 wide, but the page stretches the bar to its own width; the mask lets
    // the picture follow.
    bg->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    AddSubview(bg);
    allSelectButton_ = View::Make<Button>(Rect(18, 4, 133, 40));
    allSelectButton_->SetBackgroundImage(Stretched("white_button", 5, 5));
    allSelectButton_->SetBackgroundImage(Stretched("white_button_highlighted", 5, 5),
                                         tamor_platform::kStateHighlighted);
    allSelectButton_->SetFont("bold", 16);
    allSelectButton_->SetTitleColor(qpage::grey(0.4));
    allSelectButton_->SetTitle("全选");
    allSelectButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                                [this](tamor_platform::Control&, unsigned) { onClickAllSelectButton(); });
    AddSubview(allSelectButton_);
    deleteButton_ = View::Make<Button>(Rect(169, 4, 133, 40));
    deleteButton_->SetBackgroundImage(Stretched("favorite_delete", 5, 5));
    deleteButton_->SetBackgroundImage(Stretched("favorite_delete_highlighted", 5, 5),
                                      tamor_platform::kStateHighlighted);
    deleteButton_->SetFont("bold", 16);
    deleteButton_->SetTitle("删除");
    deleteButton_->SetTitleColor(Color::White());
    deleteButton_->SetTitleColor(Color::Rgb(243, 159, 159), tamor_platform::kStateDisabled);
    // Nothing is ticked at the start; the page enables the button once its list of ticked rows is
    // not empty.
    deleteButton_->SetEnabled(false);
    deleteButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                             [this](tamor_platform::Control&, unsigned) { onClickDeleteButton(); });
    AddSubview(deleteButton_);
}

QFavoriteBottomView::~QFavoriteBottomView() {
    // The handlers hold a plain pointer to this bar, while the buttons are shared and may be held
    // elsewhere. Removing the handlers keeps a button that outlives the bar from calling into it.
    allSelectButton_->RemoveTargets(this);
    deleteButton_->RemoveTargets(this);
}

// Moves the bar by changing its bottom distance: 0 rests it on the page's lower edge, and minus
// its height puts it just below. The page calls this and its counterpart inside an animation
// block, which makes it slide.
void QFavoriteBottomView::showFavoriteBottomView() { qnavi::setBottom(this, 0); }

void QFavoriteBottomView::hideFavoriteBottomView() { qnavi::setBottom(this, -static_cast<float>(kBottomHeight)); }

void QFavoriteBottomView::setDeleteButtonEnabled(bool on) { deleteButton_->SetEnabled(on); }

void QFavoriteBottomView::changeAllSelectButtonTitle(bool isAllSelect) {
    // The flag says what the next press will do, not what is ticked now: true means the press
    // ticks all rows, false that it clears them. It is set together with the title, so the
    // delegate is told what the user has just read.
    isAllSelect_ = isAllSelect;
    allSelectButton_->SetTitle(isAllSelect ? "全选" : "取消选择");
}

void QFavoriteBottomView::onClickAllSelectButton() {
    if (delegate) delegate->onAllSelectButtonPressed(isAllSelect_);
}

void QFavoriteBottomView::onClickDeleteButton() {
    if (delegate) delegate->onDeleteButtonPressed();
}

// ---- the empty list

QNoFavoriteView::QNoFavoriteView() {
    SetBackgroundColor(Color::Rgb(242, 242, 242));
    line1_ = View::Make<Label>(Rect(0, 25, 180, 25), "您还没有收藏任何信息。");
    line1_->SetFont("bold", 16);
    line1_->SetTextColor(qpage::grey(0.4));
    line1_->SetAlignment(tamor_platform::TextAlignment::Center);
    line1_->SetBackgroundColor(Color::Clear());
    AddSubview(line1_);
    picture_ = View::Make<ImageView>();
    AddSubview(picture_);
    line2_ = View::Make<Label>(Rect(), "进入兴趣点图文页，展开后点击收藏按钮进行收藏。");
    line2_->SetFont("bold", 16);
    line2_->SetTextColor(Color::Rgb(84, 164, 255));
    line2_->SetAlignment(tamor_platform::TextAlignment::Center);
    line2_->SetNumberOfLines(0);
    line2_->SetBackgroundColor(Color::Clear());
    AddSubview(line2_);
    // Sets the real frames and the picture, so it must run after all three subviews exist. The
    // page calls it again with the actual orientation when it appears.
    updateWithOrientation(tamor_platform::kPortrait);
}

void QNoFavoriteView::updateWithOrientation(int orientation) {
    const bool landscape =
        orientation == tamor_platform::kLandscapeLeft || orientation == tamor_platform::kLandscapeRight;
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    // Takes the longer or shorter screen side by orientation, so the result does not depend on
    // whether the screen bounds have already turned. A 320 by 480 screen gives 320 in portrait and
    // 480 in landscape.
    const double w = landscape ? std::max(screen.width(), screen.height()) : std::min(screen.width(), screen.height());
    const Rect f = frame();
    SetFrame(Rect(f.x(), f.y(), w, f.height()));
    line1_->SetFrame(Rect((w - 180) / 2, 25, 180, 25));
    picture_->SetImage(qnavi::pageImage(landscape ? "favorite_how_to_add_lanscape" : "favorite_how_to_add"));
    // If the picture can't be loaded it takes up no room, and the second text moves up: the first
    // ends at 50, the empty picture sits at 55 and the text starts at 60.
    const Size ps = picture_->image() ? picture_->image()->size() : Size{};
    picture_->SetFrame(Rect((w - ps.width) / 2, line1_->frame().maxY() + 5, ps.width, ps.height));
    const double lw = 0.8 * w;
    // The height is left open because the text may wrap to as many lines as the width needs. At a
    // page width of 320 the text gets 256, starting at x 32.
    const Size ls = line2_->SizeThatFits(Size{lw, DBL_MAX});
    line2_->SetFrame(Rect((w - lw) / 2, picture_->frame().maxY() + 5, lw, ls.height));
}

// ---- the page

QFavoriteViewController::QFavoriteViewController() { SetTitle("收藏夹"); }

QFavoriteViewController::~QFavoriteViewController() {
    if (renameAlert_) {
        // The delegate is cleared before the dismissal, so closing the alert can't call back into
        // a page that is being destroyed.
        renameAlert_->delegate = nullptr;
        renameAlert_->Dismiss(-1, false);
    }
    // The bar is shared and may outlive the page; without this its buttons would call a dead
    // delegate.
    if (favoriteBottomView_) favoriteBottomView_->delegate = nullptr;
}

void QFavoriteViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    const Rect b = view()->bounds();
    qpage::addPatternBackground(view().get());
    // The edit button.
    editButton_ = View::Make<Button>();
    editButton_->SetBackgroundImage(Stretched("navigation_bar_btn.png", 5, 5));
    editButton_->SetBackgroundImage(Stretched("navigation_bar_btn_highlighted.png", 5, 5),
                                    tamor_platform::kStateHighlighted);
    editButton_->SetFont("bold", 14);
    editButton_->SetTitle("编辑");
    editButton_->SetTitleColor(Color::White());
    editButton_->SetTitleColor(qpage::grey(163 / 255.0), tamor_platform::kStateDisabled);
    // In mode 1 the page serves to pick a place for its delegate (see selectRow), so editing is
    // not offered.
    editButton_->SetHidden(controllerFrom_ == 1);
    editButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                           [this](tamor_platform::Control&, unsigned) { editButtonPressed(); });
    // Without a navigation bar the edit button still exists but is attached to nothing, which lets
    // later code set its title and state without a null check.
    if (_customNavigationBar) {
        _customNavigationBar->AddSubview(editButton_);
        qnavi::QNLayout edit;
        edit.top = 5;
        edit.right = 10;
        edit.width = 45;
        edit.height = 34;
        qnavi::setLayout(editButton_.get(), edit);
    }
    // The list.
    favoriteTableView_ = View::Make<TableView>();
    favoriteTableView_->SetBackgroundColor(Color::Clear());
    favoriteTableView_->dataSource = this;
    footer_ = View::Make<View>(Rect(0, 0, b.width(), 1));
    footer_->SetBackgroundColor(Color::Clear());
    view()->AddSubview(favoriteTableView_);
    qnavi::QNLayout table;
    table.top = static_cast<float>(kFavoriteBarHeight);
    table.left = 0;
    table.right = 0;
    table.bottom = 0;
    qnavi::setLayout(favoriteTableView_.get(), table);
    // The empty list.
    noFavoriteView_ = View::Make<QNoFavoriteView>();
    noFavoriteView_->SetFrame(Rect(0, 50, b.width(), 500));
    view()->AddSubview(noFavoriteView_);
    // The edit bar, out of sight.
    favoriteBottomView_ = View::Make<QFavoriteBottomView>();
    favoriteBottomView_->delegate = this;
    favoriteBottomView_->SetHidden(true);
    view()->AddSubview(favoriteBottomView_);
    qnavi::QNLayout bar;
    bar.left = 0;
    bar.right = 0;
    // Places the bar exactly its own height below the page's lower edge, the same position
    // hideFavoriteBottomView returns it to.
    bar.bottom = -static_cast<float>(kBottomHeight);
    bar.height = static_cast<float>(kBottomHeight);
    qnavi::setLayout(favoriteBottomView_.get(), bar);
    // Done after the other subviews are added, since each new one would otherwise lie above the
    // navigation bar.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

void QFavoriteViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    favoriteDataSource_ = favoriteModel_.getAllFavorite();
    // Row indexes of an earlier list mean nothing in this one.
    if (isTableViewEditing_) setEditing(false);
    favoriteDeleteArray_.clear();
    // This call and the next read the list of ticked rows, so they come after it is cleared:
    // delete becomes disabled and the other button offers to tick all.
    enableDeleteButton();
    changeAllSelectButtonTitle();
    favoriteTableView_->ReloadData();
    showWhichSubview();
    noFavoriteView_->updateWithOrientation(tamor_platform::Application::Shared().orientation());
}

void QFavoriteViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseViewController::WillRotate(to, durationMs);
    // Uses the orientation being turned to, since the rotation is still to come.
    noFavoriteView_->updateWithOrientation(to);
}

void QFavoriteViewController::showWhichSubview() {
    const bool any = !favoriteDataSource_.empty();
    favoriteTableView_->SetHidden(!any);
    noFavoriteView_->SetHidden(any);
    // With no items there is nothing to edit, so the button can't start edit mode on an empty
    // list.
    editButton_->SetEnabled(any);
}

std::shared_ptr<tamor_platform::TableViewCell> QFavoriteViewController::CellForRow(TableView& table, int row) {
    auto cell = std::dynamic_pointer_cast<QFavoriteTableViewCell>(table.DequeueReusableCell("QFavoriteCell"));
    if (!cell) cell = View::Make<QFavoriteTableViewCell>("QFavoriteCell");
    cell->delegate = this;
    // A row outside the loaded list gets a cell with no content set, rather than an index past the
    // end.
    if (row < 0 || row >= static_cast<int>(favoriteDataSource_.size())) return cell;
    const QFavoriteItem& item = *favoriteDataSource_[row];
    // The user's own name wins; the place's name is used only when there is none.
    cell->setPoiName(item.otherName.empty() ? item.poiName : item.otherName);
    cell->setIsEditing(isTableViewEditing_);
    // Set for each row served, ticked or not, because a reused cell still carries the look of the
    // row it showed before.
    cell->setCellSelected(existInDeleteArray(row));
    return cell;
}

void QFavoriteViewController::DidSelectRow(TableView& table, int row) {
    // Drops the table's own selection first, so the row is not left highlighted when the user
    // comes back from the place's page.
    table.SelectRow(-1);
    selectRow(row);
}

void QFavoriteViewController::selectRow(int row) {
    // In edit mode a tap on the row does nothing; ticking goes through the cell's own button.
    if (isTableViewEditing_ || row < 0 || row >= static_cast<int>(favoriteDataSource_.size())) return;
    const QFavoriteItemPtr& item = favoriteDataSource_[row];
    if (controllerFrom_ == 1) {
        if (delegate) delegate->favoriteViewControllerDidSelectFavorite(*this, item);
        return;
    }
    auto page = std::make_shared<QMapPOIViewController>();
    page->setControllerFrom(0);
    page->setNeedChangeScale(true);
    page->setLocation(QSearchManager::shareManager()->lastLocation());
    // The map page takes a list, so the one place is passed as a list of one with index 0
    // selected.
    page->initPoiArray({item});
    page->initSelectedPoiIndex(0);
    qnavi::QBaseNavigationController::GetInstance()->Push(page, true);
}

bool QFavoriteViewController::existInDeleteArray(int row) const {
    return std::find(favoriteDeleteArray_.begin(), favoriteDeleteArray_.end(), row) != favoriteDeleteArray_.end();
}

void QFavoriteViewController::setEditing(bool editing) {
    // Set before the reload at the end, because CellForRow copies this flag into each cell.
    isTableViewEditing_ = editing;
    editButton_->SetTitle(editing ? "完成" : "编辑");
    if (editing) FavoriteLogEvent(1256);
    // Leaving edit mode forgets the ticks and puts the bar back to its starting state, so the next
    // edit begins with nothing chosen.
    if (!editing) {
        favoriteDeleteArray_.clear();
        favoriteBottomView_->setDeleteButtonEnabled(false);
        favoriteBottomView_->changeAllSelectButtonTitle(true);
    }
    // Out of sight the bar is hidden too, so that nothing takes it for shown.
    if (editing) favoriteBottomView_->SetHidden(false);
    // The end of the animation may come after the page is gone. A weak reference lets the
    // completion find out without keeping the page alive.
    std::weak_ptr<ViewController> page = weak_from_this();
    View::Animate(
        kEditMs,
        [this, editing] {
            if (editing)
                favoriteBottomView_->showFavoriteBottomView();
            else
                favoriteBottomView_->hideFavoriteBottomView();
            // Raises the table's lower edge by the bar's height, so the last rows can still be
            // reached above it.
            SetTableBottom(favoriteTableView_.get(), editing ? static_cast<float>(kBottomHeight) : 0);
        },
        [this, page](bool) {
            // The lock is tested first, as the flag may be read only while the page lives. The
            // flag is then read afresh: if the user has returned to edit mode before the slide
            // ended, the bar must stay visible.
            if (page.lock() && !isTableViewEditing_) favoriteBottomView_->SetHidden(true);
        });
    favoriteTableView_->ReloadData();
}

void QFavoriteViewController::editButtonPressed() { setEditing(!isTableViewEditing_); }

void QFavoriteViewController::enableDeleteButton() {
    favoriteBottomView_->setDeleteButtonEnabled(!favoriteDeleteArray_.empty());
}

void QFavoriteViewController::changeAllSelectButtonTitle() {
    // None ticked offers to tick all, and all ticked offers to clear. With only some ticked
    // neither branch runs and the title stays as it was: ticking one row of three leaves "全选" in
    // place. The size comparison relies on the list holding no row twice.
    if (favoriteDeleteArray_.empty())
        favoriteBottomView_->changeAllSelectButtonTitle(true);
    else if (favoriteDeleteArray_.size() == favoriteDataSource_.size())
        favoriteBottomView_->changeAllSelectButtonTitle(false);
}

void QFavoriteViewController::onSelectButtonPressed(QFavoriteTableViewCell& cell, bool isSelected) {
    const int row = cell.row;
    if (row < 0 || row >= static_cast<int>(favoriteDataSource_.size())) return;
    // The check keeps each row in the list at most once, which the comparison in
    // changeAllSelectButtonTitle and the delete loop both need.
    if (isSelected && !existInDeleteArray(row)) favoriteDeleteArray_.push_back(row);
    if (!isSelected)
        favoriteDeleteArray_.erase(std::remove(favoriteDeleteArray_.begin(), favoriteDeleteArray_.end(), row),
                                   favoriteDeleteArray_.end());
    favoriteTableView_->ReloadRows({IndexPath{0, row}}, tamor_platform::RowAnimation::None);
    enableDeleteButton();
    changeAllSelectButtonTitle();
}

void QFavoriteViewController::onAllSelectButtonPressed(bool selectAll) {
    favoriteDeleteArray_.clear();
    for (int row = 0; row < static_cast<int>(favoriteDataSource_.size()); ++row) {
        if (selectAll) favoriteDeleteArray_.push_back(row);
        // A row that has no cell at the moment is skipped here; it gets its tick from
        // favoriteDeleteArray_ when CellForRow builds it.
        if (auto* cell = dynamic_cast<QFavoriteTableViewCell*>(favoriteTableView_->CellForRow(IndexPath{0, row})))
            cell->setCellSelected(selectAll);
    }
    enableDeleteButton();
    changeAllSelectButtonTitle();
}

void QFavoriteViewController::onDeleteButtonPressed() {
    if (favoriteDeleteArray_.empty()) return;
    std::vector<QFavoriteItemPtr> gone;
    std::vector<IndexPath> rows;
    bool refused = false;
    // The list stays untouched during the loop, since the indexes refer to it as it stands. With
    // rows 0 and 2 ticked, erasing row 0 at once would move the second item to index 1, and index
    // 2 would then hit the wrong place.
    for (int row : favoriteDeleteArray_) {
        if (row < 0 || row >= static_cast<int>(favoriteDataSource_.size())) continue;
        const QFavoriteItemPtr& item = favoriteDataSource_[row];
        if (!favoriteModel_.deleteFavorite(item)) {
            refused = true;
            continue;
        }
        // Items and row numbers are collected in step, and only for deletions the model accepted:
        // the items to erase from the list, the numbers to remove from the table.
        gone.push_back(item);
        rows.push_back({0, row});
    }
    favoriteDeleteArray_.clear();
    enableDeleteButton();
    changeAllSelectButtonTitle();
    favoriteDataSource_.erase(std::remove_if(favoriteDataSource_.begin(), favoriteDataSource_.end(),
                                             [&gone](const QFavoriteItemPtr& i) {
                                                 // Compares pointers, not contents, so two saved
                                                 // places with the same name are not mistaken for
                                                 // each other.
                                                 return std::find(gone.begin(), gone.end(), i) != gone.end();
                                             }),
                              favoriteDataSource_.end());
    // The row numbers are those from before the erase, matching what the table still shows, while
    // the list behind it is already the shorter one.
    favoriteTableView_->DeleteRows(rows, tamor_platform::RowAnimation::Left);
    // Edit mode ends only when the last item is gone; otherwise the user can go on ticking and
    // deleting.
    if (favoriteDataSource_.empty()) setEditing(false);
    showWhichSubview();
    // The rows the store would not delete (a full or read-only disk) stay.
    if (refused) Notice(3, "删除失败!");
}

void QFavoriteViewController::onRenameButtonPressed(QFavoriteTableViewCell& cell) {
    FavoriteLogEvent(1257);
    const int row = cell.row;
    // At most one rename alert is open. An index of -1 stands for no button, and Clicked ignores
    // it.
    if (renameAlert_) renameAlert_->Dismiss(-1, false);
    renameAlert_ =
        View::Make<tamor_platform::AlertView>("请输入新的名称:", "\n\n", std::vector<std::string>{"确定", "取消"});
    // The alert carries the row as its tag, and Clicked reads it back, so the cell itself need not
    // be kept; it may be reused for another row meanwhile.
    renameAlert_->SetTag(row);
    renameAlert_->delegate = this;
    renameAlert_->AddTextField(kRenameFieldTag, "名称");
    renameAlert_->Show();
}

void QFavoriteViewController::Clicked(tamor_platform::AlertView& alert, int buttonIndex) {
    // Index 0 is "确定", the first title given to the alert. The pointer check drops a late call
    // from an alert that has since been replaced.
    if (&alert != renameAlert_.get() || buttonIndex != 0) return;
    const auto* field = alert.textField();
    renameRow(alert.tag(), field ? field->text() : "");
}

void QFavoriteViewController::renameRow(int row, const std::string& text) {
    std::string bare = text;
    // The spaces are removed from a copy just to test for emptiness; the name is stored as typed.
    // " a " passes and keeps both spaces, while "   " is refused.
    bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
    if (bare.empty()) {
        Notice(0, "新名称不能为空且不能全是空格!");
        return;
    }
    // Measures the text as typed, spaces included, in characters and not bytes; a name of exactly
    // the limit is accepted.
    if (Characters(text) > kMaxAliasLength) {
        Notice(1, "新名称最多30个字符!");
        return;
    }
    // The row was noted when the alert opened, so it is checked against the list as it is now.
    if (row < 0 || row >= static_cast<int>(favoriteDataSource_.size())) return;
    const QFavoriteItemPtr& item = favoriteDataSource_[row];
    const std::string old = item->otherName;
    // The item is shared with the list, so the new name shows there at once. That is why the old
    // one is kept and put back if the model can't save, leaving the list in agreement with the
    // store.
    item->otherName = text;
    if (!favoriteModel_.renameFavorite(item)) {
        item->otherName = old;
        Notice(2, "重命名失败!");
        return;
    }
    // Reloading the row sends it through CellForRow again, which picks up the new name.
    favoriteTableView_->ReloadRows({IndexPath{0, row}}, tamor_platform::RowAnimation::Fade);
}
