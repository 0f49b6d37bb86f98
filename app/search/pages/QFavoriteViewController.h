#pragma once
// "收藏夹": the user's favourites. From the home screen (controllerFrom 0)
// a tapped row shows the favourite on the POI map page, and an edit mode
// selects rows for deletion (one by one or all) and renames a favourite
// (its alias, which the row then shows). As a picker (1) a tapped row goes
// to the delegate and nothing else happens. The list is read again every
// time the page shows.
#include <memory>
#include <string>
#include <vector>

#include "app/base/QBaseViewController.h"
#include "app/common/QReceiverRef.h"
#include "app/search/QFavoriteModel.h"
#include "platform/ui/Controls.h"

class QFavoriteViewController;
class QFavoriteTableViewCell;

class QFavoriteViewControllerDelegate : public qnavi::QReceiverLife {
public:
    virtual ~QFavoriteViewControllerDelegate() = default;
    virtual void favoriteViewControllerDidSelectFavorite(QFavoriteViewController&, const QFavoriteItemPtr&) {}
};

class QFavoriteTableViewCellDelegate {
public:
    virtual ~QFavoriteTableViewCellDelegate() = default;
    virtual void onSelectButtonPressed(QFavoriteTableViewCell&, bool /*isSelected*/) {}
    virtual void onRenameButtonPressed(QFavoriteTableViewCell&) {}
};

class QFavoriteBottomViewDelegate {
public:
    virtual ~QFavoriteBottomViewDelegate() = default;
    // YES: select all; NO: deselect all.
    virtual void onAllSelectButtonPressed(bool /*selectAll*/) {}
    virtual void onDeleteButtonPressed() {}
};

// A favourite's row: its name, the arrow, and in edit mode the select and
// rename buttons.
class QFavoriteTableViewCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QFavoriteTableViewCell, TableViewCell)
public:
    explicit QFavoriteTableViewCell(const std::string& reuseId);
    QFavoriteTableViewCellDelegate* delegate = nullptr;  // not owned

    // Sets the label only for a text that is not empty.
    void setPoiName(const std::string& name);
    void setCellSelected(bool selected);
    void setIsEditing(bool editing);
    bool isEditing() const { return isEditing_; }
    bool isCellSelected() const { return isCellSelected_; }
    tamor_platform::Rect nameLabelFrame() const;
    void pressSelectButton();
    void pressRenameButton();

    tamor_platform::Button* selectButton() const { return selectButton_.get(); }
    tamor_platform::Label* nameLabel() const { return nameLabel_.get(); }
    tamor_platform::ImageView* arrowImageView() const { return arrowImageView_.get(); }
    tamor_platform::Button* renameButton() const { return renameButton_.get(); }
    void SetSelectedLook(bool on) override;

protected:
    void LayoutSubviews() override;

private:
    bool isEditing_ = false, isCellSelected_ = false;
    std::shared_ptr<tamor_platform::View> selectedBackground_;
    std::shared_ptr<tamor_platform::Button> selectButton_, renameButton_;
    std::shared_ptr<tamor_platform::Label> nameLabel_;
    std::shared_ptr<tamor_platform::ImageView> arrowImageView_;
};

// The edit mode's bar: all-select and delete.
class QFavoriteBottomView : public tamor_platform::View {
    TAMOR_UI_CLASS(QFavoriteBottomView, View)
public:
    QFavoriteBottomView();
    ~QFavoriteBottomView() override;
    QFavoriteBottomViewDelegate* delegate = nullptr;  // not owned
    void showFavoriteBottomView();
    void hideFavoriteBottomView();
    void setDeleteButtonEnabled(bool on);
    // "全选" when the next tap selects all, else "取消选择".
    void changeAllSelectButtonTitle(bool isAllSelect);
    bool isAllSelect() const { return isAllSelect_; }
    void onClickAllSelectButton();
    void onClickDeleteButton();
    tamor_platform::Button* allSelectButton() const { return allSelectButton_.get(); }
    tamor_platform::Button* deleteButton() const { return deleteButton_.get(); }

private:
    bool isAllSelect_ = true;
    std::shared_ptr<tamor_platform::Button> allSelectButton_, deleteButton_;
};

// What shows instead of an empty list: two prompts and a picture.
class QNoFavoriteView : public tamor_platform::View {
    TAMOR_UI_CLASS(QNoFavoriteView, View)
public:
    QNoFavoriteView();
    void updateWithOrientation(int orientation);
    tamor_platform::Label* line1() const { return line1_.get(); }
    tamor_platform::ImageView* picture() const { return picture_.get(); }
    tamor_platform::Label* line2() const { return line2_.get(); }

private:
    std::shared_ptr<tamor_platform::Label> line1_, line2_;
    std::shared_ptr<tamor_platform::ImageView> picture_;
};

class QFavoriteViewController : public qnavi::QBaseViewController,
                                public QFavoriteTableViewCellDelegate,
                                public QFavoriteBottomViewDelegate,
                                public tamor_platform::AlertDelegate,
                                private tamor_platform::TableDataSource {
    QNAVI_PAGE_CLASS(QFavoriteViewController, qnavi::QBaseViewController)
public:
    enum { kRenameFieldTag = 10001 };
    // The longest alias accepted, in characters.
    static constexpr std::size_t kMaxAliasLength = 30;

    QFavoriteViewController();
    ~QFavoriteViewController() override;

    // 0 browser (the home screen), 1 picker.
    void setControllerFrom(int from) { controllerFrom_ = from; }
    int controllerFrom() const { return controllerFrom_; }
    qnavi::QReceiverRef<QFavoriteViewControllerDelegate> delegate;  // null once the opener is gone

    const std::vector<QFavoriteItemPtr>& favoriteDataSource() const { return favoriteDataSource_; }
    const std::vector<int>& favoriteDeleteArray() const { return favoriteDeleteArray_; }
    bool isTableViewEditing() const { return isTableViewEditing_; }
    tamor_platform::TableView* favoriteTableView() const { return favoriteTableView_.get(); }
    tamor_platform::Button* editButton() const { return editButton_.get(); }
    QNoFavoriteView* noFavoriteView() const { return noFavoriteView_.get(); }
    QFavoriteBottomView* favoriteBottomView() const { return favoriteBottomView_.get(); }

    void showWhichSubview();
    void editButtonPressed();
    void enableDeleteButton();
    void changeAllSelectButtonTitle();
    bool existInDeleteArray(int row) const;
    void selectRow(int row);
    // The rename dialog's "确定" with the text typed.
    void renameRow(int row, const std::string& text);

    void onSelectButtonPressed(QFavoriteTableViewCell& cell, bool isSelected) override;
    void onRenameButtonPressed(QFavoriteTableViewCell& cell) override;
    void onAllSelectButtonPressed(bool selectAll) override;
    void onDeleteButtonPressed() override;
    void Clicked(tamor_platform::AlertView& alert, int buttonIndex) override;

    void ViewWillAppear(bool animated) override;
    void WillRotate(int to, uint64_t durationMs) override;

protected:
    void ViewDidLoad() override;

private:
    int NumberOfRows(tamor_platform::TableView&) override { return static_cast<int>(favoriteDataSource_.size()); }
    double HeightForRow(tamor_platform::TableView&, int) override { return 48; }
    std::shared_ptr<tamor_platform::TableViewCell> CellForRow(tamor_platform::TableView& table, int row) override;
    void DidSelectRow(tamor_platform::TableView& table, int row) override;
    double HeightForFooter(tamor_platform::TableView&, int) override { return 1; }
    tamor_platform::ViewRef ViewForFooter(tamor_platform::TableView&, int) override { return footer_; }
    void setEditing(bool editing);

    int controllerFrom_ = 0;
    QFavoriteModel favoriteModel_;
    std::vector<QFavoriteItemPtr> favoriteDataSource_;
    std::vector<int> favoriteDeleteArray_;
    bool isTableViewEditing_ = false;
    std::shared_ptr<tamor_platform::TableView> favoriteTableView_;
    std::shared_ptr<tamor_platform::Button> editButton_;
    std::shared_ptr<QNoFavoriteView> noFavoriteView_;
    std::shared_ptr<QFavoriteBottomView> favoriteBottomView_;
    std::shared_ptr<tamor_platform::View> footer_;
    std::shared_ptr<tamor_platform::AlertView> renameAlert_;
};
