/*
 * Shows a chosen place as a panel: name, address and distance on top, and below them a strip of
 * five action buttons that can slide under the bottom edge. updateWithPOI is the way in; it lays
 * everything out, keeps the place, then refreshes the favourite, call and distance buttons. A tap
 * or a drag sets isPOIDetailAllShow_, and updateShowState turns that flag into a bottom margin and
 * tells observers when the slide is done. Presses go to target, except the favourite button's,
 * which is handled here through favoriteModel.
 */
#include "app/commonmap/QMapPOIDetailHeaderView.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "app/common/QNLayout.h"
#include "app/common/QNaviDegrees.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/QNaviStyle.h"
#include "app/common/StorePaths.h"
#include "app/common/ViewAdditions.h"
#include "app/location/QMapLocationManager.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Label;
using tamor_platform::Rect;
using tamor_platform::Size;
using tamor_platform::View;

namespace {

// The labels leave room for the margins and the distance button.
constexpr double kLabelInset = 85;
constexpr double kMinLabelHeight = 10;
constexpr double kButtonHeight = 50;
constexpr uint64_t kSlideMs = 200;

Color Grey(double g) { return Color{static_cast<float>(g), static_cast<float>(g), static_cast<float>(g), 1}; }

// The label keeps its width and takes the height of its text, between 10
// points and two lines of its font.
double FitHeight(Label& label) {
    // The width is taken from the frame, so the caller must set the frame and the text before
    // calling this.
    const Rect f = label.frame();
    // Empty text counts as 0 and is raised to 10, so a place without an address still keeps a thin
    // row.
    const double fitted = label.text().empty() ? 0 : label.SizeThatFits(Size{f.width(), DBL_MAX}).height;
    // One full-width character gives the line height. If that is 19, a one-line text gets 19
    // points and a three-line text of 57 is cut to 38. std::clamp needs this limit to be no less
    // than the minimum of 10.
    const double twoLines = 2 * tamor_platform::MeasureText("国", label.fontName(), label.fontSize()).height;
    const double h = std::clamp(fitted, kMinLabelHeight, twoLines);
    label.SetFrame(Rect(f.x(), f.y(), f.width(), h));
    return h;
}

enum class Edge { Left, Center, Right };

// Sets both the normal and the pressed picture, which also undoes the pressed picture setCanCall
// may have put on the telephone button for the place before.
void SetBackground(Button& b, Edge edge) {
    const char* name = edge == Edge::Left    ? "map_white_btn_left"
                       : edge == Edge::Right ? "map_white_btn_right"
                                             : "map_white_btn_center";
    b.SetBackgroundImage(qnavi::stretchedPageImage(name));
    b.SetBackgroundImage(qnavi::stretchedPageImage(std::string(name) + "_pressed"), tamor_platform::kStateHighlighted);
}

void LogEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

void Toast(const std::string& text) { qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(text); }

}  // namespace

// ---- UIIconButton

UIIconButton::UIIconButton() {
    icon_ = View::Make<ImageView>(Rect(8, 14, 21, 21));
    textLabel_ = View::Make<Label>(Rect(30, 12, 56, 24));
    textLabel_->SetFont("bold", 15);
    textLabel_->SetTextColor(Grey(0.4));
    textLabel_->SetBackgroundColor(Color::Clear());
    textLabel_->SetAlignment(tamor_platform::TextAlignment::Center);
    textLabel_->SetUserInteractionEnabled(false);
    AddSubview(icon_);
    AddSubview(textLabel_);
}

// The label must have its new size before the layout runs, because LayoutSubviews reads the width
// and height from its frame. The origin kept here is then replaced.
void UIIconButton::setIcon(const std::string& picture, const std::string& text) {
    icon_->SetImage(qnavi::pageImage(picture));
    textLabel_->SetText(text);
    const Size fits = textLabel_->SizeThatFits(Size{DBL_MAX, DBL_MAX});
    const Rect f = textLabel_->frame();
    textLabel_->SetFrame(Rect(f.x(), f.y(), fits.width, fits.height));
    SetNeedsLayout();
    LayoutIfNeeded();
}

std::string UIIconButton::VisibleText() const { return textLabel_->text(); }

// Centres the icon, a gap of 3 and the text as one group. In a 100 x 50 button with a 20 x 20 icon
// and a 30 x 18 label, iconLeft is (100 - 53) / 2 = 23.5, the label starts at 46.5, and their tops
// are at 15 and 16.
void UIIconButton::LayoutSubviews() {
    Button::LayoutSubviews();
    const Size is = icon_->image() ? icon_->image()->size() : Size{};
    const double w = bounds().width(), h = bounds().height();
    const double lw = textLabel_->frame().width(), lh = textLabel_->frame().height();
    const double iconLeft = (w - (is.width + 3 + lw)) / 2;
    icon_->SetFrame(Rect(iconLeft, h / 2 - is.height / 2, is.width, is.height));
    textLabel_->SetFrame(Rect(iconLeft + is.width + 3, h / 2 - lh / 2, lw, lh));
}

// ---- the panel

QMapPOIDetailHeaderView::QMapPOIDetailHeaderView() : View(Rect(0, 0, 320, 100)) {
    SetBackgroundColor(Grey(243 / 255.0));
    // Without a fix, or when the conversion returns non-zero, location is left as it was, and
    // updateWithPOI tests it before showing the distance button. The conversion takes the
    // longitude first, QCoordinate the latitude.
    if (const auto fix = QMapLocationManager::getInstance()->lastLocation()) {
        double lon = 0, lat = 0;
        // The places keep GCJ-02; the distance is measured on it.
        if (navi::NE_CoordTransform("wgs84ll", "gcj02ll", fix->longitude, fix->latitude, &lon, &lat) == 0)
            location = QCoordinate{lat, lon};
    }

    topStrip_ = View::Make<ImageView>(Rect(0, 0, 320, 2), qnavi::pageImage("bottom_bar_bg"));
    topStrip_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    AddSubview(topStrip_);

    arrowButton_ = View::Make<Button>(Rect(0, 0, 320, 14));
    arrowButton_->SetBackgroundImage(qnavi::pageImage("bottom_bar_pull"));
    arrowButton_->SetBackgroundImage(qnavi::pageImage("bottom_bar_pull_2"), tamor_platform::kStateSelected);
    arrowButton_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    // Only the handle's picture: the information view over it takes the
    // tap and the drag that open and close the panel.
    arrowButton_->SetUserInteractionEnabled(false);
    AddSubview(arrowButton_);

    infoView_ = View::Make<View>(Rect(0, 0, 320, 100));
    infoView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    AddSubview(infoView_);
    poiNameLabel_ = View::Make<Label>(Rect(10, 15, 235, 20));
    poiNameLabel_->SetNumberOfLines(0);
    poiNameLabel_->SetBackgroundColor(Color::Clear());
    poiNameLabel_->SetFont("", 16);
    poiNameLabel_->SetTextColor(Grey(0.2));
    infoView_->AddSubview(poiNameLabel_);
    addressLabel_ = View::Make<Label>(Rect(10, 40, 235, 20));
    addressLabel_->SetNumberOfLines(0);
    addressLabel_->SetBackgroundColor(Color::Clear());
    addressLabel_->SetFont("", 14);
    addressLabel_->SetTextColor(Grey(0.6));
    infoView_->AddSubview(addressLabel_);

    naviButton_ = View::Make<Button>(Rect(320 - 12 - 55, 20, 55, 40));
    naviButton_->SetImage(qnavi::pageImage("search_distance_btn"));
    naviButton_->SetFont("", 12);
    naviButton_->SetTitleColor(Color{55 / 255.f, 149 / 255.f, 1, 1});
    qnavi::layOutTitleUnderImage(*naviButton_, 22, 2);
    naviButton_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
    // The handler holds a bare this, which is why the destructor removes it. target is read at the
    // moment of the tap, so it may be set or cleared after construction.
    naviButton_->AddTarget(this, tamor_platform::kTouchUpInside, [this](tamor_platform::Control&, unsigned) {
        if (target) target->pressNaviBtn();
    });
    infoView_->AddSubview(naviButton_);

    // Swipes go to the page; the tap and the drag wait until both have
    // failed.
    auto swipe = [this](tamor_platform::SwipeRecognizer& s) {
        if (target) target->onHandleLeftAndRightGesture(s.recognisedDirection);
    };
    auto left = std::make_shared<tamor_platform::SwipeRecognizer>(tamor_platform::kSwipeLeft, swipe);
    auto right = std::make_shared<tamor_platform::SwipeRecognizer>(tamor_platform::kSwipeRight, swipe);
    auto tap = std::make_shared<tamor_platform::TapRecognizer>(
        1, [this](tamor_platform::TapRecognizer&) { onHandleTapGensture(); });
    auto pan = std::make_shared<tamor_platform::PanRecognizer>([this](tamor_platform::PanRecognizer& p) {
        // Measured in the superview because the panel moves along with the drag; in the panel's
        // own coordinates the finger would seem to stand almost still.
        const double y = p.LocationIn(superview()).y;
        switch (p.state()) {
            case tamor_platform::GestureState::Began:
                return panBegan(y);
            case tamor_platform::GestureState::Changed:
                return panMoved(y);
            case tamor_platform::GestureState::Ended:
                return panEnded(y);
            case tamor_platform::GestureState::Cancelled:
                return panCancelled();
            default:
                return;
        }
    });
    // The tap alone gets this delegate, so ShouldReceiveTouch does not hold back a drag or a swipe
    // that starts on the distance button.
    tap->delegate = this;
    tap->RequireToFail(left);
    tap->RequireToFail(right);
    pan->RequireToFail(left);
    pan->RequireToFail(right);
    infoView_->AddGestureRecognizer(left);
    infoView_->AddGestureRecognizer(right);
    infoView_->AddGestureRecognizer(tap);
    infoView_->AddGestureRecognizer(pan);

    // 112 is the height of two rows, 2 + 50 + 5 + 50 + 5. updateWithPOI replaces this frame once
    // it knows the height of the texts.
    controlsView_ = View::Make<View>(Rect(0, 100, 320, 112));
    controlsView_->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    AddSubview(controlsView_);
    startButton_ = actionButton("poi_start_icon", "设为起点", &QMapPOIDetailHeaderTarget::pressStartBtn);
    endButton_ = actionButton("poi_end_icon", "设为终点", &QMapPOIDetailHeaderTarget::pressEndBtn);
    telephoneButton_ = actionButton("telephone_btn", "致电", &QMapPOIDetailHeaderTarget::pressTelphoneBtn);
    // Made without a target action: the press has to change the store and then this button's own
    // picture and text.
    favoriteButton_ = actionButton("icon_favorites", "收藏", nullptr);
    favoriteButton_->AddTarget(this, tamor_platform::kTouchUpInside,
                               [this](tamor_platform::Control&, unsigned) { pressFavoriteBtn(); });
    searchAroundButton_ = actionButton("search_around_btn", "搜周边", &QMapPOIDetailHeaderTarget::pressSearchAroundBtn);
}

// The buttons and recognizers are shared objects that may outlive the panel, so the handlers and
// the delegate pointer that refer to it are taken off here.
QMapPOIDetailHeaderView::~QMapPOIDetailHeaderView() {
    for (Button* b :
         std::initializer_list<Button*>{naviButton_.get(), startButton_.get(), endButton_.get(), telephoneButton_.get(),
                                        favoriteButton_.get(), searchAroundButton_.get()})
        b->RemoveTargets(this);
    for (const auto& g : infoView_->gestureRecognizers())
        if (g->delegate == this) g->delegate = nullptr;
}

// The action is a pointer to a member of the target, so one handler body serves several buttons. A
// null action gives a button without a handler.
std::shared_ptr<UIIconButton> QMapPOIDetailHeaderView::actionButton(const std::string& picture, const std::string& text,
                                                                    void (QMapPOIDetailHeaderTarget::*action)()) {
    auto b = View::Make<UIIconButton>();
    b->SetFrame(Rect(0, 0, 100, kButtonHeight));
    b->setIcon(picture, text);
    if (action)
        b->AddTarget(this, tamor_platform::kTouchUpInside, [this, action](tamor_platform::Control&, unsigned) {
            if (target) (target->*action)();
        });
    controlsView_->AddSubview(b);
    return b;
}

// Works from top to bottom, as each height decides the next position: the name places the address,
// the two together set the information view, and that places the button strip. A null place
// empties both labels.
void QMapPOIDetailHeaderView::updateWithPOI(const QFavoriteItemPtr& poi, int orientation) {
    const Rect screen = tamor_platform::Screen::Main().Bounds();
    const bool landscape =
        orientation == tamor_platform::kLandscapeLeft || orientation == tamor_platform::kLandscapeRight;
    // The sides are compared instead of trusting the reported bounds to have turned already: a 320
    // x 480 screen gives 320 upright and 480 in landscape, whichever way round it is reported.
    const double width =
        landscape ? std::max(screen.width(), screen.height()) : std::min(screen.width(), screen.height());
    const Rect me = frame();
    SetFrame(Rect(me.x(), me.y(), width, me.height()));

    const double nameTop = poiNameLabel_->frame().y();
    poiNameLabel_->SetFrame(Rect(poiNameLabel_->frame().x(), nameTop, width - kLabelInset, 0));
    poiNameLabel_->SetText(poi ? poi->poiName : "");
    const double nameH = FitHeight(*poiNameLabel_);
    const double addressTop = nameTop + nameH + 5;
    addressLabel_->SetFrame(Rect(addressLabel_->frame().x(), addressTop, width - kLabelInset, 0));
    addressLabel_->SetText(poi ? poi->address : "");
    const double addressH = FitHeight(*addressLabel_);

    // With the name at 15 and both texts 20 high, the address starts at 40 and the information
    // view is 67 high, so the 40-point distance button sits at 13.5.
    const double infoH = addressTop + addressH + 7;
    infoView_->SetFrame(Rect(0, 0, width, infoH));
    const Rect nb = naviButton_->frame();
    naviButton_->SetFrame(Rect(width - 12 - nb.width(), (infoH - nb.height()) / 2, nb.width(), nb.height()));

    double bottom = 0;
    if (!landscape) {
        // At a width of 320 the first row holds two buttons of 155 and the second three of about
        // 103.3, both between margins of 5. The second row starts at 2 + 50 + 5 = 57.
        const double half = (width - 10) / 2, third = (width - 10) / 3;
        startButton_->SetFrame(Rect(5, 2, half, kButtonHeight));
        endButton_->SetFrame(Rect(5 + half, 2, half, kButtonHeight));
        const double y = endButton_->frame().maxY() + 5;
        telephoneButton_->SetFrame(Rect(5, y, third, kButtonHeight));
        favoriteButton_->SetFrame(Rect(5 + third, y, third, kButtonHeight));
        searchAroundButton_->SetFrame(Rect(5 + 2 * third, y, third, kButtonHeight));
        SetBackground(*startButton_, Edge::Left);
        SetBackground(*endButton_, Edge::Right);
        SetBackground(*telephoneButton_, Edge::Left);
    } else {
        // The two wide buttons gain 9 each and the three narrow ones give up 6 each, so 18 is
        // moved and the row stays full. At a width of 480 that is 2 * 103 + 3 * 88 = 470. Change
        // one figure and the other must follow.
        const double wide = (width - 10) / 5 + 9, narrow = (width - 10) / 5 - 6;
        double x = 5;
        for (UIIconButton* b : {startButton_.get(), endButton_.get()}) {
            b->SetFrame(Rect(x, 2, wide, kButtonHeight));
            x += wide;
        }
        for (UIIconButton* b : {telephoneButton_.get(), favoriteButton_.get(), searchAroundButton_.get()}) {
            b->SetFrame(Rect(x, 2, narrow, kButtonHeight));
            x += narrow;
        }
        SetBackground(*startButton_, Edge::Left);
        SetBackground(*endButton_, Edge::Center);
        SetBackground(*telephoneButton_, Edge::Center);
    }
    // These two have the same place in both layouts. The others differ, since upright there are
    // two rows with their own ends and in landscape a single one.
    SetBackground(*favoriteButton_, Edge::Center);
    SetBackground(*searchAroundButton_, Edge::Right);
    // The search button is in the last row either way, so its lower edge gives the strip's height:
    // 112 upright, 57 in landscape.
    bottom = searchAroundButton_->frame().maxY() + 5;
    controlsView_->SetFrame(Rect(0, infoH, width, bottom));
    const Rect now = frame();
    SetFrame(Rect(now.x(), now.y(), width, infoH + bottom));
    qnavi::setHeight(this, static_cast<float>(infoH + bottom));

    // Must be stored before setCanCall, which reads this member and not its argument.
    // updateShowState in turn needs the strip's new height from above, as that is how far a closed
    // panel is pushed down.
    selectedPoiItem_ = poi;
    setIsFavorited(poi);
    updateShowState();
    setCanCall(poi);

    if (location.valid()) {
        naviButton_->SetHidden(false);
        // calcDistance may return an empty text, in which case the button stays visible with its
        // picture alone. The title is laid out again because its size has changed.
        naviButton_->SetTitle(calcDistance(poi));
        qnavi::layOutTitleUnderImage(*naviButton_, 22, 2);
    } else {
        naviButton_->SetHidden(true);
    }
}

// Follows the flag and not the current position, so during a drag or a slide it gives the height
// of the settled state.
double QMapPOIDetailHeaderView::getShowViewHeight() const {
    return isPOIDetailAllShow_ ? frame().height() : infoView_->frame().height();
}

// 0 means the lower edges meet, and a negative value means the panel reaches below the superview.
// In a view 480 high, a panel 179 high gives 0 at y = 301 and -112 at y = 413. Without a superview
// the result is 0.
double QMapPOIDetailHeaderView::bottomMargin() const {
    const View* s = superview();
    return s ? s->bounds().height() - frame().y() - frame().height() : 0;
}

void QMapPOIDetailHeaderView::setBottomMargin(double margin) { qnavi::setBottom(this, static_cast<float>(margin)); }

// Closing pushes the panel down by exactly the strip's height, so the information view stays in
// sight.
void QMapPOIDetailHeaderView::updateShowState() {
    const double margin = isPOIDetailAllShow_ ? 0 : -controlsView_->frame().height();
    // The completion runs later, when the panel may be gone, so it checks this weak flag before it
    // touches a member.
    std::weak_ptr<bool> alive = alive_;
    View::Animate(
        kSlideMs, [this, margin] { setBottomMargin(margin); },
        [this, alive, margin](bool) {
            if (!alive.lock()) return;
            // The slide ran to a frame worked out for the page's size when
            // it began; the page may have turned since.
            setBottomMargin(margin);
            // Posted after the margin is final, so an observer can measure the panel in its
            // resting place. The completion also follows calls that leave the flag unchanged, such
            // as a new place in an open panel, so a post does not prove that the state changed.
            tamor_platform::NotificationCenter::Default().Post(kQMapPOIHeaderStateChanged, this);
            arrowButton_->SetSelected(isPOIDetailAllShow_);
            if (isPOIDetailAllShow_) LogEvent(2264);
        });
}

// A null place counts as not favourited.
void QMapPOIDetailHeaderView::setIsFavorited(const QFavoriteItemPtr& poi) {
    const bool favorited = poi && favoriteModel.isPoiFavorited(poi);
    favoriteButton_->setIcon(favorited ? "icon_favorites_seleced" : "icon_favorites", favorited ? "已收藏" : "收藏");
}

// The argument is unused; the number comes from selectedPoiItem_. Without one only the looks
// change: the grey picture is set and the pressed background is made equal to the normal one, so a
// press shows nothing, while the tap still goes to target.
void QMapPOIDetailHeaderView::setCanCall(const QFavoriteItemPtr&) {
    const bool can = selectedPoiItem_ && !selectedPoiItem_->tel.empty();
    telephoneButton_->setIcon(can ? "telephone_btn" : "telephone_btn_disabled", "致电");
    if (!can)
        telephoneButton_->SetBackgroundImage(telephoneButton_->CurrentBackgroundImage(),
                                             tamor_platform::kStateHighlighted);
}

std::string QMapPOIDetailHeaderView::distanceText(double d) { return QSearchManager::distanceText(d); }

// Returns "" when there is nothing to measure: a location status other than 0, no valid own
// position, no place, or a place whose converted coordinates are invalid. The stored units are
// turned into degrees first, as location is in degrees.
std::string QMapPOIDetailHeaderView::calcDistance(const QFavoriteItemPtr& poi) const {
    if (QMapLocationManager::getLocationServicesStatus() != 0 || !location.valid() || !poi) return "";
    const QCoordinate to{qnavi::degreesFromUnits(poi->poiLocation.unLatitude),
                         qnavi::degreesFromUnits(poi->poiLocation.unLongitude)};
    if (!to.valid()) return "";
    return distanceText(QSearchManager::distanceFrom(location, to));
}

void QMapPOIDetailHeaderView::pressFavoriteBtn() {
    LogEvent(1249);
    if (!selectedPoiItem_) return;
    // The store is asked again instead of going by the button's picture, so the press acts on what
    // is really kept.
    if (favoriteModel.isPoiFavorited(selectedPoiItem_)) {
        // A favourite the store would not delete (a full or read-only
        // Documents folder) stays, and that is said.
        if (!favoriteModel.deleteFavorite(selectedPoiItem_)) {
            Toast(kStoreNotKeptMessage);
            return;
        }
        favoriteButton_->setIcon("icon_favorites", "收藏");
        Toast("删除收藏成功");
        return;
    }
    // Only a successful add changes the button; the three failures leave it as it was and differ
    // in the message. Any other result passes without a word.
    switch (favoriteModel.addFavoriteWithObject(selectedPoiItem_)) {
        case kQFavoriteAdded:
            favoriteButton_->setIcon("icon_favorites_seleced", "已收藏");
            Toast("添加收藏成功");
            break;
        case kQFavoriteRefused:
            Toast("添加收藏失败");
            break;
        case kQFavoriteFull:
            Toast("收藏夹已满");
            break;
        case kQFavoriteNoSpace:
            Toast("存储空间已满，添加收藏失败");
            break;
        default:
            break;
    }
}

// Refuses touches on the distance button and the views inside it, so that a tap there does not
// also open or close the panel. A touch with no view is accepted.
bool QMapPOIDetailHeaderView::ShouldReceiveTouch(tamor_platform::GestureRecognizer&,
                                                 const tamor_platform::Touch& touch) {
    const View* on = touch.view;
    return !(on && naviButton_ && (on == naviButton_.get() || on->IsDescendantOf(naviButton_.get())));
}

void QMapPOIDetailHeaderView::onHandleTapGensture() {
    isPOIDetailAllShow_ = !isPOIDetailAllShow_;
    updateShowState();
}

// startHeaderY_ holds the bottom margin at the start of the drag, not a y position.
void QMapPOIDetailHeaderView::panBegan(double fingerY) {
    isPanning_ = true;
    startPanningY_ = fingerY;
    startHeaderY_ = bottomMargin();
}

// The finger's y grows downwards while the margin grows upwards, hence the minus. From a closed
// panel at -112, a finger moving from 400 to 350 gives -62. Values beyond the closed or open
// position are skipped, so the panel stays at the last margin that fitted.
void QMapPOIDetailHeaderView::panMoved(double fingerY) {
    if (!isPanning_) return;
    const double b = startHeaderY_ - (fingerY - startPanningY_);
    if (b >= -controlsView_->frame().height() && b <= 0) setBottomMargin(b);
}

// Only the direction from start to end counts, not the distance: ending lower than the start
// closes the panel, ending higher or level opens it. updateShowState then slides it the rest of
// the way.
void QMapPOIDetailHeaderView::panEnded(double fingerY) {
    isPanning_ = false;
    isPOIDetailAllShow_ = !(fingerY - startPanningY_ > 0);
    updateShowState();
}

// The flag was not touched during the drag, so this slides the panel back to the state it had
// before.
void QMapPOIDetailHeaderView::panCancelled() {
    isPanning_ = false;
    updateShowState();
}
