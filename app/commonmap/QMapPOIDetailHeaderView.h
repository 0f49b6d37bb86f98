#pragma once
// The bottom panel of the POI map page: the place's name and address, the
// distance from the user on a button that plans a route, and below them
// the actions (set as start, set as end, call, favourite, search nearby),
// which slide in and out under the screen's edge. A tap on the name and
// address toggles the actions, a drag follows the finger between the two
// positions, swipes go to the page. The favourite button is answered here;
// every other action goes to the panel's target (the page).
#include <memory>
#include <string>

#include "app/search/QFavoriteModel.h"
#include "app/search/QSearchManager.h"
#include "platform/ui/Controls.h"

// "QMAPPOI_NOTIFICATION_HEADER_STATE_CHANGED": the panel after every
// expand or collapse (object: the panel).
inline constexpr const char* kQMapPOIHeaderStateChanged = "QMAPPOI_NOTIFICATION_HEADER_STATE_CHANGED";

// A button with a picture and a text side by side, centred as a group with
// a 3-point gap.
class UIIconButton : public tamor_platform::Button {
    TAMOR_UI_CLASS(UIIconButton, Button)
public:
    UIIconButton();
    // The picture by name (sized to it) and the text (the label fitted).
    void setIcon(const std::string& picture, const std::string& text);
    tamor_platform::ImageView& icon() { return *icon_; }
    tamor_platform::Label& textLabel() { return *textLabel_; }
    std::string VisibleText() const override;

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::ImageView> icon_;
    std::shared_ptr<tamor_platform::Label> textLabel_;
};

// Where the panel's actions go (the page).
class QMapPOIDetailHeaderTarget {
public:
    virtual ~QMapPOIDetailHeaderTarget() = default;
    virtual void pressNaviBtn() {}
    virtual void pressStartBtn() {}
    virtual void pressEndBtn() {}
    virtual void pressTelphoneBtn() {}
    virtual void pressSearchAroundBtn() {}
    // A swipe on the panel (tamor_platform::SwipeDirection).
    virtual void onHandleLeftAndRightGesture(unsigned /*direction*/) {}
};

class QMapPOIDetailHeaderView : public tamor_platform::View, private tamor_platform::GestureDelegate {
    TAMOR_UI_CLASS(QMapPOIDetailHeaderView, View)
public:
    // Collapsed; the user's position is the location manager's last one
    // (GCJ-02) when there is one, else invalid.
    QMapPOIDetailHeaderView();
    ~QMapPOIDetailHeaderView() override;

    QMapPOIDetailHeaderTarget* target = nullptr;  // not owned
    QCoordinate location;                         // the user, GCJ-02
    // The favourites store (it keeps nothing; tests set its free space).
    QFavoriteModel favoriteModel;

    // Lays the panel out for the place and the orientation (as wide as the
    // screen is in it), the buttons by the place, and posts the state.
    void updateWithPOI(const QFavoriteItemPtr& poi, int orientation);
    // The whole panel when expanded, the name and address part when not.
    double getShowViewHeight() const;
    // Slides to the state over 0.2 s, then posts the state change.
    void updateShowState();
    void setIsFavorited(const QFavoriteItemPtr& poi);
    void setCanCall(const QFavoriteItemPtr& poi);
    // The text of the distance button: "" without location services, a
    // valid position or a valid place; "%.1fm", "%.1fkm", or "%dkm" from
    // 1000 km.
    std::string calcDistance(const QFavoriteItemPtr& poi) const;
    static std::string distanceText(double metres);
    void pressFavoriteBtn();

    // ---- the gestures on the name and address part (positions in the
    // panel's superview)
    void onHandleTapGensture();
    void panBegan(double fingerY);
    void panMoved(double fingerY);
    void panEnded(double fingerY);
    void panCancelled();

    const QFavoriteItemPtr& selectedPoiItem() const { return selectedPoiItem_; }
    bool isPOIDetailAllShow() const { return isPOIDetailAllShow_; }
    void setPOIDetailAllShow(bool on) { isPOIDetailAllShow_ = on; }
    bool isPanning() const { return isPanning_; }
    // The bottom margin: 0 expanded, minus the actions' height collapsed.
    double bottomMargin() const;

    tamor_platform::Button* arrowButton() const { return arrowButton_.get(); }
    tamor_platform::View* infoView() const { return infoView_.get(); }
    tamor_platform::View* controlsView() const { return controlsView_.get(); }
    tamor_platform::Label* poiNameLabel() const { return poiNameLabel_.get(); }
    tamor_platform::Label* addressLabel() const { return addressLabel_.get(); }
    tamor_platform::Button* naviButton() const { return naviButton_.get(); }
    UIIconButton* startButton() const { return startButton_.get(); }
    UIIconButton* endButton() const { return endButton_.get(); }
    UIIconButton* favoriteButton() const { return favoriteButton_.get(); }
    UIIconButton* telephoneButton() const { return telephoneButton_.get(); }
    UIIconButton* searchAroundButton() const { return searchAroundButton_.get(); }

private:
    // The tap that opens and closes the panel leaves a tap on the distance
    // button to the button.
    bool ShouldReceiveTouch(tamor_platform::GestureRecognizer&, const tamor_platform::Touch& touch) override;
    void setBottomMargin(double margin);
    std::shared_ptr<UIIconButton> actionButton(const std::string& picture, const std::string& text,
                                               void (QMapPOIDetailHeaderTarget::*action)());

    QFavoriteItemPtr selectedPoiItem_;
    bool isPOIDetailAllShow_ = false;
    bool isPanning_ = false;
    double startPanningY_ = 0, startHeaderY_ = 0;
    std::shared_ptr<tamor_platform::View> topStrip_;
    std::shared_ptr<tamor_platform::Button> arrowButton_;
    std::shared_ptr<tamor_platform::View> infoView_, controlsView_;
    std::shared_ptr<tamor_platform::Label> poiNameLabel_, addressLabel_;
    std::shared_ptr<tamor_platform::Button> naviButton_;
    std::shared_ptr<UIIconButton> startButton_, endButton_, favoriteButton_, telephoneButton_, searchAroundButton_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
