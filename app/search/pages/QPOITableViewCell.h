#pragma once
// The card cell of the POI lists: a stretchable card picture by the row's
// place in the list, the name, the address and a distance button that
// starts a route to the place. The result list page and the voice pages'
// lists show their places in it. The subviews carry the tags the result
// list page gives them (101 card, 102 name, 103 address, 104 distance
// button, 105 pressed card), so that scripts can reach them.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class QPOITableViewCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QPOITableViewCell, TableViewCell)
public:
    enum Tag { kCardTag = 101, kTitleTag = 102, kDetailTag = 103, kDistanceTag = 104, kCardPressedTag = 105 };
    // Position 2 (middle) and type 0 (title only).
    explicit QPOITableViewCell(const std::string& reuseId);

    // 0 single, 1 top, 2 middle, any other value bottom.
    void setPosition(int position);
    int position() const { return position_; }
    // 0 title only, 1 title and address, 2 title, address and button.
    void setType(int type);
    int type() const { return type_; }
    // The card picture's name for a position.
    static std::string cardImageName(int position);

    tamor_platform::Label& titleLabel() { return *titleLabel_; }
    tamor_platform::Label& detailLabel() { return *detailLabel_; }
    tamor_platform::Button& distanceBtn() { return *distanceBtn_; }
    // The distance button's title, set under its picture and centred with
    // it, the whole text inside the button.
    void setDistanceTitle(const std::string& title);
    tamor_platform::ImageView& cellBg() { return *cellBg_; }
    tamor_platform::ImageView& cellSelectedBg() { return *cellSelectedBg_; }
    // The right margin the labels keep (15, or 75 beside the button).
    double labelRightMargin() const { return rightMargin_; }
    void setLabelRightMargin(double margin);

    // What the distance button's tap does (the page showing the cells).
    std::function<void(QPOITableViewCell&)> pressNaviBtn;

    void SetSelectedLook(bool on) override;

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::Label> titleLabel_, detailLabel_;
    std::shared_ptr<tamor_platform::Button> distanceBtn_;
    std::shared_ptr<tamor_platform::ImageView> cellBg_, cellSelectedBg_;
    int position_ = 2;
    int type_ = 0;
    double titleTop_ = 15;
    double rightMargin_ = 15;
    bool pressed_ = false;
};
