#pragma once
// The rows of the More page. QMoreCell: the item's icon, its text (16 pt)
// and an arrow 10 pt from the right edge. QMoreWithNewCell adds a "new"
// bubble left of the arrow, shown on request. QMoreOffOnCell has a switch
// instead of the arrow and a grey hint after the text.
#include <memory>
#include <string>

#include "app/settings/pages/QMoreItem.h"
#include "platform/ui/Controls.h"

class QMoreCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QMoreCell, TableViewCell)
public:
    // The rows' height.
    static constexpr double kRowHeight = 49;
    explicit QMoreCell(const std::string& reuseId);

    // The icon into the cell's image view, the text into cellTextLabel.
    virtual void cellData(const QMoreItem& item);

    tamor_platform::Label& cellTextLabel() { return *cellTextLabel_; }
    tamor_platform::ImageView& arrowImageView() { return *arrowImageView_; }

protected:
    void LayoutSubviews() override;
    std::shared_ptr<tamor_platform::Label> cellTextLabel_;
    std::shared_ptr<tamor_platform::ImageView> arrowImageView_;
};

class QMoreWithNewCell : public QMoreCell {
    TAMOR_UI_CLASS(QMoreWithNewCell, QMoreCell)
public:
    explicit QMoreWithNewCell(const std::string& reuseId);
    // Shows or hides the "new" bubble (hidden at first).
    void showNewTag(bool show);

    tamor_platform::ImageView& bgView() { return *bgView_; }
    tamor_platform::Label& newLabel() { return *newLabel_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::ImageView> bgView_;
    std::shared_ptr<tamor_platform::Label> newLabel_;
};

class QMoreOffOnCell : public QMoreCell {
    TAMOR_UI_CLASS(QMoreOffOnCell, QMoreCell)
public:
    explicit QMoreOffOnCell(const std::string& reuseId);
    // The item, the switch's state and the hint: placed 4 pt after the
    // text, 200 pt wide; a null hint clears it.
    void cellData(const QMoreItem& item, const std::string* hint, bool on);
    using QMoreCell::cellData;

    tamor_platform::Switch& cellSwitch() { return *cellSwitch_; }
    tamor_platform::Label& hintLabel() { return *hintLabel_; }

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::Switch> cellSwitch_;
    std::shared_ptr<tamor_platform::Label> hintLabel_;
    bool hintPlaced_ = false;
};
