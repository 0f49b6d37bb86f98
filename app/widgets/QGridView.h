#pragma once
// A grid of cells from a data source, filled row by row, with touch
// selection. Cells carry the tag 500 + their index.
#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace qnavi {

class QGridViewCell : public tamor_platform::View {
    TAMOR_UI_CLASS(QGridViewCell, View)
public:
    QGridViewCell();
    explicit QGridViewCell(const tamor_platform::Rect& frame);
    // Selected hides the background view when a selected background view
    // is there; not selected hides the selected background view.
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    const tamor_platform::ViewRef& backgroundView() const { return _backgroundView; }
    void setBackgroundView(tamor_platform::ViewRef v);
    const tamor_platform::ViewRef& selectedBackgroundView() const { return _selectedBackgroundView; }
    void setSelectedBackgroundView(tamor_platform::ViewRef v);

protected:
    // Puts the background views that are not in the cell yet behind the
    // other subviews.
    void LayoutSubviews() override;

private:
    tamor_platform::ViewRef _backgroundView, _selectedBackgroundView;
    bool _selected = false;
};

class QGridView;

// The optional operations answer nullopt when the source does not give
// them.
class QGridViewDataSource {
public:
    virtual ~QGridViewDataSource() = default;
    virtual std::optional<int> gridViewNumberOfCells(QGridView&) { return std::nullopt; }
    virtual std::optional<int> gridViewNumberOfColumns(QGridView&) { return std::nullopt; }
    virtual std::optional<double> gridViewHeightOfRow(QGridView&, int /*row*/) { return std::nullopt; }
    virtual std::shared_ptr<QGridViewCell> gridViewCellAtIndex(QGridView&, int index) = 0;
};

class QGridViewDelegate {
public:
    virtual ~QGridViewDelegate() = default;
    virtual void gridViewDidSelectCellAtIndex(QGridView&, int /*index*/) {}
};

class QGridView : public tamor_platform::View {
    TAMOR_UI_CLASS(QGridView, View)
public:
    explicit QGridView(const tamor_platform::Rect& frame = {});
    // Rebuilds every cell from the data source.
    void reload();
    // A new cell of the cell width and the height of the index's row.
    std::shared_ptr<QGridViewCell> createCellAtIndex(int index);
    int cellCount();
    int columnCount();
    QGridViewCell* cellAtIndex(int index);
    // 50 points when the data source gives no height.
    double cellHeight(int row);
    QGridViewDataSource* dataSource() const { return _dataSource; }
    void setDataSource(QGridViewDataSource* s) { _dataSource = s; }
    QGridViewDelegate* delegate() const { return _delegate; }
    void setDelegate(QGridViewDelegate* d) { _delegate = d; }
    QGridViewCell* selectedCell() const { return selectedCell_.get(); }

    void TouchesBegan(const std::vector<tamor_platform::Touch>& t) override;
    void TouchesEnded(const std::vector<tamor_platform::Touch>& t) override;
    void TouchesCancelled(const std::vector<tamor_platform::Touch>& t) override;

private:
    std::shared_ptr<QGridViewCell> selectedCell_;
    QGridViewDataSource* _dataSource = nullptr;  // not owned
    QGridViewDelegate* _delegate = nullptr;      // not owned
};

}  // namespace qnavi
