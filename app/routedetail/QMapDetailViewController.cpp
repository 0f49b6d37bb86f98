/*
 * Runs the page that shows a planned route on the map, with a banner of steps that slides up into
 * a list and an optional bar for starting guidance. reloadData() takes over the current route and
 * resets banner, rows and preference. Banner page 0 is the whole route, page n is step and row n -
 * 1, and _lastIndex counts in pages. _detailListType decides how gestures and banner callbacks
 * act. _bannerHeight feeds the list's top and _mapHeight, and the map is fitted to the band these
 * leave free, so they are set before SetFocusAt() moves the map.
 */
#include "app/routedetail/QMapDetailViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviStatisticsManager.h"
#include "app/common/ViewAdditions.h"
#include "app/guide/QNaviBridge.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/mapview/QMapView.h"
#include "app/routeplan/QNaviRoutePlanManager.h"
#include "app/widgets/QAlertViewManager.h"
#include "app/widgets/QNaviProgressOverlay.h"
#include "app/widgets/UIGuideView.h"
#include "app/widgets/WidgetLog.h"
#include "engine/guidance/util/CoordTransform.h"
#include "platform/ui/Window.h"

using tamor_platform::Button;
using tamor_platform::Color;
using tamor_platform::ImageView;
using tamor_platform::Rect;
using tamor_platform::RunLoop;
using tamor_platform::View;

namespace {

// Heights in points, the same upright and sideways: verticalExtent() already swaps the screen's
// sides, so the layout sums subtract these unchanged in both orientations.
constexpr double kStatusBar = 20, kNavBar = 44, kBottomBar = 45, kOverviewHeight = 66;
constexpr double kOpenListTop = 20, kPullBarHeight = 14, kDragSlack = 20;
constexpr uint64_t kListAnimationMs = 300, kFocusItemDelayMs = 600, kResetFocusDelayMs = 500;
constexpr uint64_t kCountDownMs = 1000;
constexpr int kCountDownStart = 10;
constexpr int kRouteLayer = kQMapDetailLayerRoute, kNodeLayer = kQMapDetailLayerNodes;
const Color kListBackground{0.953f, 0.953f, 0.953f, 1};
const Color kButtonTitle = Color::Rgb(51, 51, 51);

// Picker options: title, route preference, event on choosing, event on
// starting guidance with it.
const struct {
    // Entries are found by position: _routeTypeIndex and the picker's selected index both point
    // into this table. The congestion entry has to stay last, because the picker may be built
    // without it and the other positions must not shift.
    const char* title;
    int mode;
    int chosenEvent;
    int startEvent;
} kRouteTypes[] = {
    {"推荐路线", kQNaviRouteRecommend, 1628, 1635},
    {"距离最短", kQNaviRouteShortest, 1629, 1636},
    {"花费最少", kQNaviRouteCheapest, 1630, 1634},
    {"躲避拥堵", kQNaviRouteAvoidJam, 2208, 1637},
};

const NaviLogicCalls& NL() { return naviLogicCalls(); }
QMutableDictionary& Common() { return QCommonLiteStorage::getInstance()->getStorage(); }

// Names a delayed call. The owner's address is part of the name, so two pages alive at once do not
// cancel each other's calls. The longest name used, "rotate" with an 18 character address, takes
// 50 characters of the 64.
std::string Key(const void* owner, const char* what) {
    char text[64];
    std::snprintf(text, sizeof text, "QMapDetailViewController.%p.%s", owner, what);
    return text;
}

// Moves a view vertically and keeps its other measures. Null is accepted because the page's
// navigation bar may be missing when the list's states move it.
void SetTop(View* v, double top) {
    if (!v) return;
    const Rect f = v->frame();
    v->SetFrame(Rect(f.x(), top, f.width(), f.height()));
}

// A list row: the step view over a card picture (its first, middle or last
// piece), blue when selected.
class QRouteSegCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QRouteSegCell, TableViewCell)
public:
    // The step view must have its final height before it comes here: the cell copies that height,
    // and cellHeightForIndex() reads it back from the cell's frame as the row's height.
    QRouteSegCell(const std::shared_ptr<QRouteSegView>& seg, const std::string& piece, double width)
        : TableViewCell("QRouteSegCell"), piece_(piece) {
        SetBackgroundColor(Color::Clear());
        const double h = seg->frame().height();
        SetFrame(Rect(0, 0, width, h));
        background_ = View::Make<ImageView>(Rect(10, 0, width - 20, h), qnavi::resizableImageNamed(piece));
        background_->SetAutoresizingMask(tamor_platform::kFlexibleHeight | tamor_platform::kFlexibleWidth);
        AddSubview(background_);
        seg->SetFrame(Rect(15, 0, width - 30, h));
        AddSubview(seg);
    }
    void SetSelectedLook(bool on) override {
        // The selected picture is found by name, so a piece such as "search_poi_cell_top" needs a
        // "search_poi_cell_top_selected" beside it.
        background_->SetImage(qnavi::resizableImageNamed(on ? piece_ + "_selected" : piece_));
    }

private:
    std::string piece_;
    std::shared_ptr<ImageView> background_;
};

// The route is shown north up and from straight above, its centre in the
// middle of the view: the guidance page leaves the map turned, tilted and
// with the car below the middle.
void LookStraightDown(_tamor_framework::CMapStatus* status) {
    status->_Rotation = 0;
    status->_Overlooking = 0;
    status->_ptOffset = _tamor_vi::CVPoint();
}

// The map at the level that holds the rectangle in the band the page
// leaves uncovered, centred in that band, animated; nothing when no level
// fits or the map's status cannot be read.
void FitMapTo(const QMapDetailRect& r, const QMapDetailBand& band) {
    void* map = NL().getMapHandle();
    const QMapDetailFit fit = QMapDetailFitInBand(r, band);
    const QMapDetailRect& b = fit.bound;
    // The level is asked for the widened box, not for the bare rectangle, so that what the bars
    // and the list cover is allowed for.
    const float level = NL().mapGetLevelByBound(map, b.left, b.top, b.right, b.bottom);
    if (level == -1 || level == 0) return;
    _tamor_framework::CMapStatus status;
    // The status is read before it is changed, so the fields not set below keep the map's present
    // values.
    if (!NL().mapGetMapStatus(map, &status)) return;
    LookStraightDown(&status);
    status._CenterPt.x = fit.centerX;
    status._CenterPt.y = fit.centerY;
    status._Level = level;
    QCommonMapModel::animateMapTo(status);
}

// Equal and opposite insets slide the picture without resizing it: a shift of 70 gives 70 on the
// left and -70 on the right, and the width stays as it was.
void ShiftImage(Button* b, double shift) {
    b->imageInsets.left = shift;
    b->imageInsets.right = -shift;
}

}  // namespace

// The box around a step and the next crossing, with a margin. Top is the larger y, since y grows
// northward here, and FitMapTo() relies on that order.
QMapDetailRect QMapDetailStepRect(int x1, int y1, int x2, int y2, bool landscape) {
    // Ordered first: a step heading west or north would otherwise give a
    // box that shrinks and turns inside out as it is widened.
    QMapDetailRect r{std::min(x1, x2), std::max(y1, y2), std::max(x1, x2), std::min(y1, y2)};
    const int k = landscape ? 4 : 6;
    // The order of these four lines matters: the second side of a pair is measured after the first
    // has moved, so it grows a little more. A width from 0 to 600 becomes -100 to 716, and upright
    // a height from 0 to 600 becomes -116 to 700.
    r.left -= (r.right - r.left) / 6;
    r.right += (r.right - r.left) / 6;
    r.top += (r.top - r.bottom) / k;
    r.bottom -= (r.top - r.bottom) / k;
    return r;
}

// Finds the centre and the box for the whole view that put a rectangle in the middle of the
// uncovered band. For 3200 by 3000 units from the origin, in a view of 320 by 460 points with 44
// covered above and 111 below, 305 points are shown and the scale is 10 units a point. The band's
// middle lies 33.5 points above the view's, so the centre's y goes from 1500 to 1165 and the box
// runs from -1135 to 3465.
QMapDetailFit QMapDetailFitInBand(const QMapDetailRect& r, const QMapDetailBand& band) {
    QMapDetailFit fit;
    fit.bound = r;
    // One side is made a double before adding, so the sum of two large coordinates cannot overflow
    // an int.
    fit.centerX = (r.left + static_cast<double>(r.right)) / 2;
    fit.centerY = (r.top + static_cast<double>(r.bottom)) / 2;
    const double shown = band.height - band.top - band.bottom;
    const double w = r.right - static_cast<double>(r.left), h = r.top - static_cast<double>(r.bottom);
    // A band with no room or a rectangle turned inside out gives the rectangle back unwidened,
    // with its plain middle as centre. The caller still gets values it can use.
    if (band.width <= 0 || shown <= 0 || w < 0 || h < 0) return fit;
    // Map units a point: the larger of what the width and the band's height
    // ask for.
    const double scale = std::max(w / band.width, h / shown);
    // A rectangle shrunk to a point has no scale to work with, so it is returned as it is.
    if (scale <= 0) return fit;
    // The band's middle lies this many points below the view's, so the
    // view's centre lies as far north of the rectangle's.
    const double below = band.top + shown / 2 - band.height / 2;
    fit.centerY += below * scale;
    // Half the whole view, covered parts included: a level that holds this larger box leaves the
    // rectangle inside the band.
    const double halfW = scale * band.width / 2, halfH = scale * band.height / 2;
    // Rounded outward on the four sides, so going to whole units cannot cut into the box.
    fit.bound = QMapDetailRect{
        static_cast<int>(std::floor(fit.centerX - halfW)), static_cast<int>(std::ceil(fit.centerY + halfH)),
        static_cast<int>(std::ceil(fit.centerX + halfW)), static_cast<int>(std::floor(fit.centerY - halfH))};
    return fit;
}

// Without a bottom bar its height is 0, so the layout sums below need no second form for that
// case.
QMapDetailViewController::QMapDetailViewController(bool showBottomBar)
    : _model(std::make_unique<QMapDetailModel>(this)),
      _showBottomBar(showBottomBar),
      _bottomBarHeight(showBottomBar ? kBottomBar : 0) {
    SetTitle("路线概览");
    // The first three preferences are offered from the start; the fourth is added when the picker
    // is first opened, if it is available then.
    for (int i = 0; i < 3; ++i) _options.emplace_back(kRouteTypes[i].title);
}

QMapDetailViewController::~QMapDetailViewController() {
    *_alive = false;
    // startRoutePlan() was given this page as its delegate, and a plan may still be running when
    // the page goes.
    QNaviRoutePlanProxy::getInstance()->setDelegateNil(this);
    if (_timer) RunLoop::Main().CancelTimer(_timer);
    // These are the names given to Key() where calls are delayed in this page. A new delayed call
    // needs its name added here, or it stays queued after the page is gone.
    for (const char* what : {"lock", "focus", "reset", "rotate"}) RunLoop::Main().CancelPerforms(Key(this, what));
    hideHUD();
    // The picker's delegate and targets are cleared before dismiss(), so nothing that dismissing
    // sets off can come back into a page being torn down.
    if (_routeTypePicker) {
        _routeTypePicker->setDelegate(nullptr);
        _routeTypePicker->RemoveTargets(this);
        _routeTypePicker->dismiss();
    }
    if (_bannerView) _bannerView->setDelegate(nullptr);
    // The table may be kept alive elsewhere for a while, and its data source is a plain pointer to
    // this page.
    if (_tableView) _tableView->dataSource = nullptr;
    for (auto* v :
         std::initializer_list<qnavi::QNaviBaseView*>{_zoomView.get(), _roadConditionView.get(), _networkView.get()})
        if (v) v->setDelegate(nullptr);
    // The event delegate goes before the model it points to.
    if (_mapView && _delegate && _mapView->delegate() == _delegate.get()) _mapView->setDelegate(nullptr);
    _delegate.reset();
}

// The screen's height as it is held now. A 320 by 480 screen gives 480 upright and 320 sideways,
// and horizontalExtent() gives the other side.
double QMapDetailViewController::verticalExtent() {
    const tamor_platform::Size s = qnavi::QNaviBaseView::portraitScreen();
    return qnavi::QNaviBaseView::isLandscape() ? s.width : s.height;
}

double QMapDetailViewController::horizontalExtent() {
    const tamor_platform::Size s = qnavi::QNaviBaseView::portraitScreen();
    return qnavi::QNaviBaseView::isLandscape() ? s.height : s.width;
}

bool QMapDetailViewController::landscape() const { return qnavi::QNaviBaseView::isLandscape(); }

// Where the list's top lies when just the banner shows above the bottom bar, in the page view's
// coordinates. With a height of 480, the bar and the overview banner: 480 - 20 - 45 - 66 = 349,
// and the banner ends at 415, where the bar begins. It follows _bannerHeight, so that is set
// first.
double QMapDetailViewController::collapsedListTop() const {
    return verticalExtent() - kStatusBar - _bottomBarHeight - _bannerHeight;
}

void QMapDetailViewController::logEvent(int id) { QNaviStatisticsManager::defaultManager()->logEventWithID(id); }

// ---- building the page

void QMapDetailViewController::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    // Built on the screen as it is now, sideways too: the stack then gives
    // the page the same size, and only a turn moves its parts.
    view()->SetFrame(Rect(0, 0, horizontalExtent(), verticalExtent() - kStatusBar));
    auto delegate = std::make_unique<QMapDetailViewControllerDelegate>(_model.get());
    // The plain pointer is taken before ownership moves on. The floating buttons are handed it, so
    // this has to come before buildFloatingButtons().
    _pageDelegate = delegate.get();
    setDelegate(std::move(delegate));
    buildFloatingButtons();

    // The order of adding is the order of layers: the mask covers the map and its buttons, the
    // list lies above the mask, and the bottom bar lies above the list, hiding the part that hangs
    // below the collapsed banner.
    _blackMaskView = View::Make<View>(Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
    _blackMaskView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    _blackMaskView->SetBackgroundColor(Color{0, 0, 0, 0.5f});
    _blackMaskView->SetHidden(true);
    std::weak_ptr<bool> alive = _alive;
    _blackMaskView->AddGestureRecognizer(
        std::make_shared<tamor_platform::TapRecognizer>(1, [this, alive](tamor_platform::TapRecognizer&) {
            if (!alive.expired()) tapGestureReceive();
        }));
    view()->AddSubview(_blackMaskView);
    buildList();
    if (_showBottomBar) buildBottomBar();
    // The page's own bar over the map.
    if (_customNavigationBar) {
        _customNavigationBar->SetHidden(false);
        view()->BringSubviewToFront(_customNavigationBar.get());
    }

    // mapBand() works from the height stored here, so it is set before a route is loaded and the
    // map can be fitted. On a 480 point screen with the bar: 480 - 20 - 44 - 66 - 45 = 305.
    setMapHeight(verticalExtent() - kStatusBar - kNavBar - _bannerHeight - _bottomBarHeight);
    // With no route yet, the waiting overlay goes up and no count-down starts. The plan callbacks
    // take the overlay down and load the route.
    if (!QNaviRoutePlanManager::getInstance()->getCurRouteDetailInfo()) {
        showHUD();
    } else {
        reloadData();
        if (_showBottomBar) startTimer();
    }
    showGuideView();
}

// Needs _pageDelegate to be set: the zoom, traffic and network views report to it. The views are
// added before the mask and the list, so both can cover them.
void QMapDetailViewController::buildFloatingButtons() {
    _scaleView = View::Make<QNaviMapScaleView>(kHostRouteDetail);
    _compassView = View::Make<QNaviCompassAdapterView>(kHostRouteDetail);
    _zoomView = View::Make<QNaviZoomInOutView>(kHostRouteDetail);
    _zoomView->setDelegate(_pageDelegate);
    _roadConditionView = View::Make<QNaviRoadConditionView>(kHostRouteDetail);
    _roadConditionView->setNeedLandscape(true);
    _roadConditionView->setNeedDelayExecute(false);
    _roadConditionView->setDelegate(_pageDelegate);
    _roadConditionView->SetHidden(false);
    _networkView = View::Make<QNaviNetworkView>(kHostRouteDetail);
    _networkView->setNeedLandscape(true);
    _networkView->setNeedDelayExecute(false);
    _networkView->setDelegate(_pageDelegate);
    // Starts hidden and takes no touches, so it does not stand between the finger and the map.
    _networkView->SetHidden(true);
    _networkView->SetUserInteractionEnabled(false);
    for (const tamor_platform::ViewRef& v : std::initializer_list<tamor_platform::ViewRef>{
             _scaleView, _compassView, _zoomView, _roadConditionView, _networkView})
        view()->AddSubview(v);
}

// Builds the sliding panel: a table whose header is the banner, with the pull bar and the edge
// pictures laid over it. The collapsed state shows the same table with all but its header out of
// sight.
void QMapDetailViewController::buildList() {
    const double S = verticalExtent(), W = horizontalExtent();
    std::weak_ptr<bool> alive = _alive;
    // The panel has its open height from the start, and opening it merely moves it. With 480
    // points and the bar it is 395 high: from an open top of 20 it ends at 415, the bar's upper
    // edge.
    _detailList = View::Make<View>(Rect(0, collapsedListTop(), W, S - 2 * kStatusBar - _bottomBarHeight));
    _detailList->SetBackgroundColor(kListBackground);
    // The shadow is placed 3 points above the panel's own top and would be cut off if the panel
    // clipped.
    _detailList->SetClipsToBounds(false);
    _detailList->SetAutoresizingMask(tamor_platform::kFlexibleWidth);

    _bannerView = View::Make<QRouteSegBannerView>(Rect(0, 0, W, kOverviewHeight));
    _bannerView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _bannerView->setDelegate(this);
    _bannerView->setBannerState(0);

    const double listHeight = _detailList->bounds().height();
    _tableView = View::Make<tamor_platform::TableView>(Rect(0, 0, W, listHeight));
    _tableView->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleHeight);
    _tableView->SetBackgroundColor(Color::Clear());
    _tableView->contentInset.bottom = 10;
    // Rows scroll in the open state alone; while collapsed, a drag over the table should move the
    // panel and not its content.
    _tableView->scrollEnabled = false;
    _tableView->dataSource = this;
    // As the header, the banner scrolls with the rows, and a change of its height pushes them down
    // or up.
    _tableView->SetTableHeaderView(_bannerView);
    _detailList->AddSubview(_tableView);

    auto strip = View::Make<ImageView>(Rect(0, 0, W, 2), qnavi::resizableImageNamed("bottom_bar_bg"));
    strip->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    strip->SetUserInteractionEnabled(false);
    _detailList->AddSubview(strip);

    _panningBar = View::Make<Button>(Rect(0, 0, W, kPullBarHeight));
    _panningBar->SetBackgroundImage(qnavi::packageImageNamed("bottom_bar_pull"), tamor_platform::kStateNormal);
    _panningBar->SetBackgroundImage(qnavi::packageImageNamed("bottom_bar_pull_2"), tamor_platform::kStateSelected);
    _panningBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _panningBar->AddTarget(this, tamor_platform::kTouchUpInside, [this, alive](tamor_platform::Control&, unsigned) {
        if (!alive.expired()) pressPanningBtn();
    });
    auto barPan = std::make_shared<tamor_platform::PanRecognizer>([this, alive](tamor_platform::PanRecognizer& p) {
        if (!alive.expired()) paningGestureReceive(p);
    });
    // The bar gets both a press and a drag: pressing toggles the list, and dragging goes through
    // the same handler as a drag of the banner.
    _panningBar->AddGestureRecognizer(barPan);
    _detailList->AddSubview(_panningBar);

    _shadowImageView = View::Make<ImageView>(Rect(0, -3, W, 3), qnavi::resizableImageNamed("navigation_shadow"));
    _shadowImageView->SetAlpha(0.5f);
    _shadowImageView->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    _shadowImageView->SetUserInteractionEnabled(false);
    _detailList->AddSubview(_shadowImageView);

    // A drag of the banner moves the list once its own swipes and tap failed.
    auto bannerPan = std::make_shared<tamor_platform::PanRecognizer>([this, alive](tamor_platform::PanRecognizer& p) {
        if (!alive.expired()) paningGestureReceive(p);
    });
    // Sideways swipes and the tap belong to the banner, so the drag waits until those recognizers
    // have given up.
    for (const auto& own : _bannerView->ownRecognizers()) bannerPan->RequireToFail(own);
    _bannerView->AddGestureRecognizer(bannerPan);
    view()->AddSubview(_detailList);
}

void QMapDetailViewController::buildBottomBar() {
    const double S = verticalExtent(), W = horizontalExtent();
    std::weak_ptr<bool> alive = _alive;
    _bottomBar = View::Make<View>(Rect(0, S - kStatusBar - kBottomBar, W, kBottomBar));
    _bottomBar->SetAutoresizingMask(tamor_platform::kFlexibleWidth | tamor_platform::kFlexibleTopMargin);
    // Three keys side by side across the bar, growing and shrinking with
    // it; the guidance key reaches 2 points past the edge, as its picture
    // asks.
    const double third = std::floor(W / 3);
    constexpr unsigned kSides = tamor_platform::kFlexibleLeftMargin | tamor_platform::kFlexibleRightMargin;
    auto make = [&](const Rect& frame, const char* bg, const char* bgPressed, const char* title,
                    std::function<void()> action) {
        auto b = View::Make<Button>(frame);
        b->SetBackgroundImage(qnavi::resizableImageNamed(bg), tamor_platform::kStateNormal);
        b->SetBackgroundImage(qnavi::resizableImageNamed(bgPressed), tamor_platform::kStateHighlighted);
        b->SetTitle(title);
        b->SetFont("bold", 16);
        b->SetAutoresizingMask(tamor_platform::kFlexibleWidth | kSides);
        // The action is copied into the handler, because it runs long after this helper and its
        // parameters are gone.
        b->AddTarget(this, tamor_platform::kTouchUpInside, [alive, action](tamor_platform::Control&, unsigned) {
            if (!alive.expired()) action();
        });
        _bottomBar->AddSubview(b);
        return b;
    };
    _routeTypePickerBtn = make(Rect(0, 0, third, kBottomBar), "map_bottom_bar_bg", "map_bottom_bar_bg_pressed",
                               kRouteTypes[0].title, [this] { pressRouteTypePickerBtn(); });
    _routeTypePickerBtn->SetTitleColor(kButtonTitle);
    _routeTypePickerBtn->SetImage(qnavi::packageImageNamed("icon_arrow_down"), tamor_platform::kStateNormal);
    _routeTypePickerBtn->SetImage(qnavi::packageImageNamed("icon_arrow_up"), tamor_platform::kStateSelected);
    // The toolkit's insets shrink the rectangle they are given: the image
    // moves right of the title by an inset on the left taken back on the
    // right, and the title starts where the image would have.
    _routeTypePickerBtn->titleInsets.left = -12;
    // Sideways the keys are wider, so the arrow is pushed further to stay beside the title.
    // WillRotate() uses the same two values and has to change together with this line.
    ShiftImage(_routeTypePickerBtn.get(), landscape() ? 120 : 70);
    _simulateNaviBtn = make(Rect(third, 0, third, kBottomBar), "map_bottom_bar_bg", "map_bottom_bar_bg_pressed",
                            "模拟导航", [this] { pressSimulateNaviBtn(); });
    _simulateNaviBtn->SetTitleColor(kButtonTitle);
    _startNaviBtn = make(Rect(2 * third, 0, W - 2 * third + 2, kBottomBar), "navigate_btn", "navigate_btn_pressed",
                         "导航", [this] { pressStartNaviBtn(); });
    _startNaviBtn->SetTitleColor(Color::White());
    _startNaviBtn->titleInsets.left = 20;
    auto icon = View::Make<ImageView>(Rect(15, 10, 24, 24), qnavi::packageImageNamed("icon_navigation_white"));
    icon->SetUserInteractionEnabled(false);
    _startNaviBtn->AddSubview(icon);
    view()->AddSubview(_bottomBar);
}

// ---- the route

void QMapDetailViewController::reloadData() {
    // Takes the current route and brings everything shown in line with it. The count comes first,
    // since the banner and the table ask for pages and rows while they reload. A route without a
    // step list counts 0 steps, which leaves the overview page alone in the banner.
    _routeModel = QRouteDetailModel::currentModel();
    const auto& items = _routeModel->routeDetailInfo ? _routeModel->routeDetailInfo->routeItemList : nullptr;
    _routeCount = items ? static_cast<int>(items->size()) : 0;
    // A height of 0 means not measured yet, so the old route's heights cannot be taken for the new
    // one's.
    _rowHeights.assign(static_cast<size_t>(_routeCount), 0);
    // bannerViewWillShowViewAtIndex() ignores calls in the other states, so the list is collapsed
    // before the banner is turned back to the overview.
    if (_detailListType != kQDetailListCollapsed) setDetailListType(kQDetailListCollapsed);
    if (_bannerView) {
        _bannerView->setCurrentIndex(0);
        _bannerView->reloadData();
        bannerHeightChanged();
    }
    if (_tableView) _tableView->ReloadData();
    updateRouteTypePicker();
}

// The step at a position from 0, or null when there is no route or the position is out of range.
// The pointer leads into the route's own list, so it must not be kept across a change of route.
const QNaviRouteItem* QMapDetailViewController::item(int index) const {
    if (!_routeModel || !_routeModel->routeDetailInfo || !_routeModel->routeDetailInfo->routeItemList) return nullptr;
    const auto& items = *_routeModel->routeDetailInfo->routeItemList;
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[static_cast<size_t>(index)] : nullptr;
}

// The name of the route's first or last node, for the start and destination pages; empty when the
// route has no nodes.
std::string QMapDetailViewController::nodeTitle(bool last) const {
    if (!_routeModel || _routeModel->nodeList.empty()) return {};
    return last ? _routeModel->nodeList.back()->title : _routeModel->nodeList.front()->title;
}

// Turns the route's preference into a position in kRouteTypes. The fastest mode shares the
// recommended entry, and a mode not listed leaves the position as it was.
void QMapDetailViewController::updateRouteTypePicker() {
    switch (_routeModel ? _routeModel->routePlanMode : 0) {
        case kQNaviRouteRecommend:
        case kQNaviRouteFastest:
            _routeTypeIndex = 0;
            break;
        case kQNaviRouteShortest:
            _routeTypeIndex = 1;
            break;
        case kQNaviRouteCheapest:
            _routeTypeIndex = 2;
            break;
        case kQNaviRouteAvoidJam:
            _routeTypeIndex = 3;
            break;
        default:
            break;
    }
    // Position 3 can come from the route while the picker was built with three options, so the
    // size is checked. The button reads the full table and can show the title anyway.
    if (_routeTypePicker && _routeTypeIndex < static_cast<int>(_routeTypePicker->optionList().size()))
        _routeTypePicker->setSelectedIndex(_routeTypeIndex);
    if (_routeTypePickerBtn) _routeTypePickerBtn->SetTitle(kRouteTypes[_routeTypeIndex].title);
}

void QMapDetailViewController::updateSpecLayer() {
    void* map = NL().getMapHandle();
    NL().mapUpdateLayer(map, kRouteLayer);
    // Starts at 0, so a query that writes nothing counts as hidden and the layer is switched on.
    int shown = 0;
    NL().mapIsLayerShow(map, kNodeLayer, &shown);
    if (!shown) NL().mapShowLayer(map, kNodeLayer, 1);
    NL().mapUpdateLayer(map, kNodeLayer);
}

void QMapDetailViewController::routePlanFinished(const QNaviRoutePlanUserInfo&) {
    hideHUD();
    // The old step number means nothing in the new route. Left in place, it would make the next
    // appearance focus an unrelated step.
    _lastIndex = 0;
    reloadData();
    updateSpecLayer();
    if (_showBottomBar) startTimer();
    // The mode is read after reloadData(), which is what puts the new route into _routeModel.
    if (_routeModel && _routeModel->routePlanMode == kQNaviRouteAvoidJam) logEvent(2209);
}

void QMapDetailViewController::routePlanFailed(const QNaviRoutePlanUserInfo&) {
    hideHUD();
    // Shows whatever route is current after the failure and sets the preference key to match it.
    // No count-down follows, so guidance does not start by itself after a failed plan.
    reloadData();
    updateSpecLayer();
}

void QMapDetailViewController::routePlanUserCanceled(const QNaviRoutePlanUserInfo&) {
    hideHUD();
    reloadData();
    updateSpecLayer();
}

// ---- the banner and the list

int QMapDetailViewController::numberOfViewInBannerView(QRouteSegBannerView&) { return _routeCount + 1; }

tamor_platform::ViewRef QMapDetailViewController::bannerViewViewForIndex(QRouteSegBannerView&, int index) {
    return segViewForIndex(index);
}

std::optional<double> QMapDetailViewController::bannerViewHeightForIndex(QRouteSegBannerView&, int index) {
    return pageHeight(index);
}

// The height of a banner page. A step's page is built just to be measured, and a page that cannot
// be built counts as high as the overview.
double QMapDetailViewController::pageHeight(int index) {
    if (index < 1) return kOverviewHeight;
    tamor_platform::ViewRef page = segViewForIndex(index);
    return page ? page->frame().height() : kOverviewHeight;
}

// Page 0 is kept and pointed at the new route when that changes; step pages are made anew on each
// call. With 5 steps, pages 1 and 5 get the start and destination forms and 2 to 4 the plain one.
// In a route of a single step the start form wins, as it is tested first.
tamor_platform::ViewRef QMapDetailViewController::segViewForIndex(int index) {
    if (index < 0 || index > _routeCount) return nullptr;
    if (index == 0) {
        if (!_routeOverviewView)
            _routeOverviewView = View::Make<QRouteOverviewView>(_routeModel);
        else if (_routeOverviewView->routeModel() != _routeModel)
            _routeOverviewView->setRouteModel(_routeModel);
        return _routeOverviewView;
    }
    const QNaviRouteItem* step = item(index - 1);
    if (!step) return nullptr;
    if (index == 1) return View::Make<QRouteSegView>(*step, QRouteSegView::Form::Start, nodeTitle(false));
    if (index == _routeCount)
        return View::Make<QRouteSegView>(*step, QRouteSegView::Form::Destination, nodeTitle(true));
    return View::Make<QRouteSegView>(*step);
}

void QMapDetailViewController::bannerViewWillShowViewAtIndex(QRouteSegBannerView&, int index) {
    // Opening and dragging turn the banner to page 0 themselves, and that must not move the map or
    // shift the list.
    if (_detailListType != kQDetailListCollapsed) return;
    // The height is set first, then the list's top and the map's height that depend on it, then
    // the focus, which fits the map to them. A page 80 points high on a 480 point screen puts the
    // list at 335 and leaves the map 291.
    _bannerHeight = index < 1 ? kOverviewHeight : pageHeight(index);
    const double S = verticalExtent();
    SetTop(_detailList.get(), collapsedListTop());
    setMapHeight(S - kStatusBar - kNavBar - _bannerHeight - _bottomBarHeight);
    updateMapScaleView();
    updateZoomInOutView();
    SetFocusAt(index - 1);
    // Turning to a step ends the count-down; showing the overview leaves it running.
    if (index >= 1) {
        stopTimer();
        logEvent(1632);
    }
}

void QMapDetailViewController::bannerViewDidSelectIndex(QRouteSegBannerView&, int) {
    stopTimer();
    if (_detailListType == kQDetailListDragging) return;
    // In the open list the banner stands for the whole route. Clearing the selected row makes
    // pressPanningBtn() find none and close on page 0.
    if (_detailListType == kQDetailListOpen && _tableView) _tableView->SelectRow(-1);
    pressPanningBtn();
}

void QMapDetailViewController::bannerHeightChanged() {
    // The banner is the table's header: the rows move with its height.
    if (_tableView && _bannerView) _tableView->SetTableHeaderView(_bannerView);
}

// An index outside the route gets an empty cell instead of failing. A single step takes the start
// form and the top picture, because index 0 is tested first.
std::shared_ptr<tamor_platform::TableViewCell> QMapDetailViewController::cellForIndex(int index) {
    const QNaviRouteItem* step = item(index);
    if (!step) return std::make_shared<tamor_platform::TableViewCell>("QRouteSegCell");
    std::shared_ptr<QRouteSegView> seg;
    const char* piece = "search_poi_cell_middle";
    if (index == 0) {
        seg = View::Make<QRouteSegView>(*step, QRouteSegView::Form::Start, nodeTitle(false));
        piece = "search_poi_cell_top";
    } else if (index == _routeCount - 1) {
        seg = View::Make<QRouteSegView>(*step, QRouteSegView::Form::Destination, nodeTitle(true));
        piece = "search_poi_cell_bottom";
    } else {
        seg = View::Make<QRouteSegView>(*step);
    }
    return std::make_shared<QRouteSegCell>(seg, piece, horizontalExtent());
}

double QMapDetailViewController::cellHeightForIndex(int index) {
    constexpr size_t kShortRoad = 6;
    const QNaviRouteItem* step = item(index);
    if (step && index > 0 && index < _routeCount - 1) {
        size_t chars = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
        // skipped. A Chinese name of three characters takes 9 bytes and counts as 3.
        for (unsigned char c : step->nextRoadName) chars += (c & 0xC0) != 0x80;
        // A middle row whose next road name has at most 6 characters gets the overview's height
        // without being built. The first and last rows have other forms, so they are measured.
        if (chars <= kShortRoad) return kOverviewHeight;
    }
    // The table measures every row whenever the banner's height changes:
    // a row's built height is kept for the route (and the orientation).
    const bool kept = index >= 0 && index < static_cast<int>(_rowHeights.size());
    if (kept && _rowHeights[static_cast<size_t>(index)] > 0) return _rowHeights[static_cast<size_t>(index)];
    const double h = cellForIndex(index)->frame().height();
    if (kept) _rowHeights[static_cast<size_t>(index)] = h;
    return h;
}

// A tapped row closes the list on its step: row 2 becomes banner page 3. The state changes first,
// so that the banner's callback is acted on again.
void QMapDetailViewController::selectRow(int row) {
    logEvent(1632);
    setDetailListType(kQDetailListCollapsed);
    _bannerView->setCurrentIndex(row + 1);
    bannerHeightChanged();
    _lastIndex = row + 1;
    // The collapse is already under way with the former height. Its completion reads _bannerHeight
    // again and puts the list and the map's height right.
    _bannerHeight = pageHeight(row + 1);
    SetFocusAt(row);
}

// ---- the list's states

void QMapDetailViewController::setStartButtonsEnabled(bool on) {
    if (_simulateNaviBtn) _simulateNaviBtn->SetEnabled(on);
    if (_startNaviBtn) _startNaviBtn->SetEnabled(on);
}

// The one place that changes the list's state. _detailListType is set before the animations, so
// callbacks during them see the new state, and a completion can tell whether its state still
// holds. Nothing happens before the list is built.
void QMapDetailViewController::setDetailListType(int type) {
    if (!_detailList) return;
    View* bar = _customNavigationBar.get();
    std::weak_ptr<bool> alive = _alive;
    switch (type) {
        case kQDetailListDragging:
            _bannerView->setBannerState(1);
            // Set before the banner is turned to page 0, so that the banner's callback finds a
            // state other than collapsed and leaves the map alone.
            _detailListType = kQDetailListDragging;
            _bannerView->setCurrentIndex(0);
            bannerHeightChanged();
            _blackMaskView->SetHidden(false);
            // The start keys are off during a drag, and both end states switch them on again.
            setStartButtonsEnabled(false);
            View::Animate(kListAnimationMs, [this, bar] {
                // Takes the navigation bar out of sight above the view; collapsing brings it back
                // to 0.
                SetTop(bar, -100);
                _blackMaskView->SetAlpha(1);
            });
            break;
        case kQDetailListOpen:
            _blackMaskView->SetHidden(false);
            _detailListType = kQDetailListOpen;
            _bannerView->setBannerState(1);
            _tableView->scrollEnabled = true;
            setStartButtonsEnabled(true);
            QMapView::getInstance()->setIsBackground(true);
            View::Animate(
                kListAnimationMs,
                [this, bar] {
                    SetTop(_detailList.get(), kOpenListTop);
                    SetTop(bar, -100);
                    _shadowImageView->SetAlpha(1);
                    _blackMaskView->SetAlpha(1);
                },
                [this, alive](bool) {
                    // A new drag or a collapse may have begun within the 300 ms, and then the pull
                    // bar must keep its closed picture.
                    if (!alive.expired() && _detailListType == kQDetailListOpen) _panningBar->SetSelected(true);
                });
            break;
        case kQDetailListCollapsed:
            // The mask stays in place while it fades and is hidden at the end; hiding it at once
            // would leave no fade to see, and leaving it would keep covering the map.
            _blackMaskView->SetHidden(false);
            _detailListType = kQDetailListCollapsed;
            _bannerView->setBannerState(0);
            // Scrolled back to the start, since the collapsed strip shows the table's top and that
            // has to be the banner.
            _tableView->SetContentOffset(_tableView->MinOffset());
            _tableView->scrollEnabled = false;
            setStartButtonsEnabled(true);
            QMapView::getInstance()->setIsBackground(false);
            View::Animate(
                kListAnimationMs,
                [this, bar] {
                    SetTop(_detailList.get(), collapsedListTop());
                    SetTop(bar, 0);
                    _blackMaskView->SetAlpha(0);
                    _shadowImageView->SetAlpha(0.5f);
                },
                [this, alive](bool) {
                    if (alive.expired() || _detailListType != kQDetailListCollapsed) return;
                    _blackMaskView->SetHidden(true);
                    _panningBar->SetSelected(false);
                    // The banner's page may have changed its height meanwhile.
                    SetTop(_detailList.get(), collapsedListTop());
                    // The map's height is settled when the list has come to rest, and the scale
                    // and zoom views are refreshed after it.
                    setMapHeight(verticalExtent() - kStatusBar - kNavBar - _bannerHeight - _bottomBarHeight);
                    updateMapScaleView();
                    updateZoomInOutView();
                });
            break;
        default:
            break;
    }
}

void QMapDetailViewController::openFromCollapsed() {
    // Read before the banner is turned to page 0 below, or the chosen step would be lost.
    _lastIndex = _bannerView->currentIndex();
    // Open before the banner is turned, so that turning it does not move the map to the whole
    // route.
    setDetailListType(kQDetailListOpen);
    _bannerView->setCurrentIndex(0);
    bannerHeightChanged();
    _tableView->ReloadData();
    if (_lastIndex < 1) {
        _tableView->SetContentOffset(_tableView->MinOffset());
    } else {
        // Page n is row n - 1: page 3 selects row 2 and scrolls it to the top, while the overview,
        // page 0, has no row.
        _tableView->SelectRow(_lastIndex - 1);
        _tableView->ScrollToRow({0, _lastIndex - 1}, tamor_platform::ScrollPosition::Top, false);
    }
}

// The list is collapsed before the page is set, so the banner's callback may move the map to the
// step. Callers store the page to return to in _lastIndex first.
void QMapDetailViewController::collapseToLastIndex() {
    setDetailListType(kQDetailListCollapsed);
    _bannerView->setCurrentIndex(_lastIndex);
    bannerHeightChanged();
}

void QMapDetailViewController::pressPanningBtn() {
    stopTimer();
    logEvent(1631);
    if (_detailListType == kQDetailListOpen) {
        const int selected = _tableView->selectedRow();
        // No selected row is -1 and means the overview; row 2 means page 3. During a drag neither
        // branch applies, and the press leaves the list alone.
        _lastIndex = selected >= 0 ? selected + 1 : 0;
        collapseToLastIndex();
    } else if (_detailListType == kQDetailListCollapsed) {
        openFromCollapsed();
    }
}

void QMapDetailViewController::tapGestureReceive() {
    // The mask is visible during a drag as well, so the state is checked. The banner keeps the
    // page it shows; _lastIndex is not used here.
    if (_detailListType == kQDetailListOpen) setDetailListType(kQDetailListCollapsed);
}

// One handler for drags of the pull bar and of the banner. It remembers the page, follows the
// finger and settles open or collapsed by the direction of the whole movement.
void QMapDetailViewController::paningGestureReceive(tamor_platform::PanRecognizer& pan) {
    const double y = pan.LocationIn(view().get()).y;
    switch (pan.state()) {
        case tamor_platform::GestureState::Began: {
            _startPanningY = y;
            // Where the finger holds the panel. Taking this off the finger's position keeps the
            // same spot under it: gripped at 359 with the list at 349, the hold is 10, and a
            // finger at 200 puts the top at 190.
            _startPanningInnerY = pan.LocationIn(_detailList.get()).y;
            if (_detailListType == kQDetailListOpen) {
                const int selected = _tableView->selectedRow();
                _lastIndex = selected >= 0 ? selected + 1 : 0;
            } else if (_detailListType == kQDetailListCollapsed) {
                stopTimer();
                _lastIndex = _bannerView->currentIndex();
                // The chosen row is selected and scrolled to now, so it is already in place when
                // the list comes up.
                if (_lastIndex > 0) {
                    _tableView->SelectRow(_lastIndex - 1);
                    _tableView->ScrollToRow({0, _lastIndex - 1}, tamor_platform::ScrollPosition::Top, false);
                }
            }
            // Comes after _lastIndex is read, because this state turns the banner to page 0.
            setDetailListType(kQDetailListDragging);
            _isPanning = true;
            break;
        }
        case tamor_platform::GestureState::Changed: {
            if (!_isPanning) break;
            const double offset = y - _startPanningInnerY;
            // The list stops following when its top would reach 20 points or less, or when the
            // finger passes the bottom bar's upper edge.
            if (offset > kDragSlack && y < verticalExtent() - kStatusBar - _bottomBarHeight)
                SetTop(_detailList.get(), offset);
            break;
        }
        case tamor_platform::GestureState::Ended:
        case tamor_platform::GestureState::Cancelled:
            if (!_isPanning) break;
            _isPanning = false;
            // Lower than at the start collapses the list; higher, or no change at all, opens it. A
            // cancelled drag is settled the same way.
            if (y > _startPanningY) {
                // The list closes on the page in _lastIndex, so its height is needed before the
                // collapse aims for the list's top.
                _bannerHeight = pageHeight(_lastIndex);
                collapseToLastIndex();
            } else {
                setDetailListType(kQDetailListOpen);
            }
            break;
        default:
            break;
    }
}

void QMapDetailViewController::setMapHeight(double h) {
    _mapHeight = h;
    // What is stored is the part of the screen the map does not get, in whole points: 480 - 305 =
    // 175, which is status bar, navigation bar, banner and bottom bar together.
    Common().setValue(tamor_platform::PlistValue::Integer(static_cast<int64_t>(verticalExtent() - h)),
                      kQMapDetailHeightKey);
}

// ---- the map

void QMapDetailViewController::SetFocusAt(int index) {
    // The single way to move the map to a step, counted from 0, or to the whole route with -1.
    // Callers holding a banner page pass page - 1, so the overview needs no case of its own.
    void* guidance = NL().getGuidanceHandle();
    if (index == -1) {
        NL().guidanceSetFocusStatus(guidance, 0);
        setOverView();
        return;
    }
    NL().guidanceSetFocusStatus(guidance, 1);
    SetCenter(index);
    // The route layer's numbers for steps begin after the step count: with 5 steps, step 0 is item
    // 6 and step 4 is item 10.
    const int focus = index + _routeCount + 1;
    // Coming from the whole route, the mark waits 600 ms while the map moves in. Between steps it
    // is set at once, and a waiting one is cancelled first so that it cannot replace the newer
    // step's mark.
    if (_isViewall) {
        std::weak_ptr<bool> alive = _alive;
        RunLoop::Main().PerformAfter(Key(this, "focus"), kFocusItemDelayMs, [this, alive, focus] {
            if (!alive.expired()) setMapFocusItem(focus);
        });
    } else {
        RunLoop::Main().CancelPerforms(Key(this, "focus"));
        setMapFocusItem(focus);
    }
    // Cleared after the test above, which needs to know what was shown before this step.
    _isViewall = false;
}

void QMapDetailViewController::setMapFocusItem(int item) {
    NL().mapSetFocus(NL().getMapHandle(), kRouteLayer, item, 1);
}

void QMapDetailViewController::SetCenter(int index) {
    const QNaviRouteItem* step = item(index);
    if (!step || !step->crossPos) return;
    void* map = NL().getMapHandle();
    double x = 0, y = 0;
    // Step positions and the map use different coordinate systems. A result other than 0 means no
    // usable position, and the map stays where it is.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", step->crossPos->x, step->crossPos->y, &x, &y) != 0) return;
    _tamor_framework::CMapStatus status;
    // The last step has no following crossing to frame, so the map goes to the point itself at a
    // fixed level.
    if (index == _routeCount - 1) {
        // A coordinate that comes out as 0 in whole units is taken as no position at all.
        if (static_cast<int>(x) == 0 || static_cast<int>(y) == 0) return;
        if (!NL().mapGetMapStatus(map, &status)) return;
        LookStraightDown(&status);
        status._CenterPt.x = x;
        status._CenterPt.y = y;
        status._Level = 19;
        QCommonMapModel::animateMapTo(status);
        return;
    }
    // Other steps are shown together with the next crossing, so the stretch between the two fills
    // the band.
    const QNaviRouteItem* next = item(index + 1);
    if (!next || !next->crossPos) return;
    double x2 = 0, y2 = 0;
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", next->crossPos->x, next->crossPos->y, &x2, &y2) != 0) return;
    const bool land = landscape();
    FitMapTo(
        QMapDetailStepRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x2), static_cast<int>(y2), land),
        mapBand());
}

void QMapDetailViewController::setOverView() {
    // Set before the early return below, so the next step's mark is delayed even when the route's
    // bounds could not be read.
    _isViewall = true;
    void* map = NL().getMapHandle();
    // Item -1 belongs to no step, since steps start at the step count plus 1; a step's mark does
    // not stay on the overview.
    NL().mapSetFocus(map, kRouteLayer, -1, 1);
    navi::_NE_Rect_Ex_t bound{};
    if (NL().guidanceGetRouteBound(NL().getGuidanceHandle(), &bound) != 0) return;
    const bool land = landscape();
    // Grown the same on both sides, computed once.
    const int dx = (bound.right - bound.left) / 6, dy = (bound.top - bound.bottom) / (land ? 4 : 6);
    FitMapTo(QMapDetailRect{bound.left - dx, bound.top + dy, bound.right + dx, bound.bottom - dy}, mapBand());
}

QMapDetailBand QMapDetailViewController::mapBand() const {
    const tamor_platform::Size s = qnavi::QNaviBaseView::portraitScreen();
    QMapDetailBand band;
    band.width = landscape() ? s.height : s.width;
    band.height = verticalExtent() - kStatusBar;
    band.top = kNavBar;
    // What remains under the map once the navigation bar and _mapHeight are taken off: 460 - 44 -
    // 305 = 111, the banner's 66 and the bar's 45. It therefore follows a banner that changes its
    // height.
    band.bottom = band.height - kNavBar - _mapHeight;
    return band;
}

void QMapDetailViewController::resetFocus() {
    if (_bannerView) _bannerView->reloadData();
    // With _lastIndex at 0 this passes -1 and shows the whole route.
    SetFocusAt(_lastIndex - 1);
}

void QMapDetailViewController::updateMapScaleView() { _model->refreshUIViews(std::string("QNaviMapScaleView")); }
void QMapDetailViewController::updateZoomInOutView() { _model->refreshUIViews(std::string("QNaviZoomInOutView")); }
void QMapDetailViewController::updateROuteConditionButton() {
    _model->refreshUIViews(std::string("QNaviRoadConditionView"));
}

// The model asks this before a map touch or button acts. The answer lets the action go on; the use
// of the call here is that any such touch ends the count-down.
bool QMapDetailViewController::checkNeedToResponse() {
    stopTimer();
    return true;
}

// ---- the preference

void QMapDetailViewController::pressRouteTypePickerBtn() {
    stopTimer();
    if (!_routeTypePicker) {
        // Whether avoiding congestion can be offered is decided once.
        if (QNaviRoutePlanManager::getInstance()->checkIfAvoidTrafficJamAvailable())
            _options.emplace_back(kRouteTypes[3].title);
        // A row takes 37 points, so three options give a height of 111 and four give 148;
        // scrolling is off, so the height has to hold them all.
        _routeTypePicker = View::Make<qnavi::QFloatPicker>(Rect(0, 0, 125, 37.0 * _options.size()));
        _routeTypePicker->setOptionList(_options);
        _routeTypePicker->setFontSize(16);
        _routeTypePicker->setDelegate(this);
        _routeTypePicker->setEnableScroll(false);
        std::weak_ptr<bool> alive = _alive;
        _routeTypePicker->AddTarget(this, tamor_platform::kValueChanged,
                                    [this, alive](tamor_platform::Control&, unsigned) {
                                        if (!alive.expired()) routeTypePickerChanged();
                                    });
        // The route's preference may be the one that was not offered, and then no row is
        // preselected.
        if (_routeTypeIndex < static_cast<int>(_options.size())) _routeTypePicker->setSelectedIndex(_routeTypeIndex);
    }
    _routeTypePicker->showInView(view().get(), _routeTypePickerBtn.get(), true);
    // The selected look turns the key's arrow up, and pickerDidCancel() turns it down again.
    if (_routeTypePickerBtn) _routeTypePickerBtn->SetSelected(true);
}

void QMapDetailViewController::pickerDidCancel(qnavi::QFloatPicker&) {
    if (_routeTypePickerBtn) _routeTypePickerBtn->SetSelected(false);
}

void QMapDetailViewController::routeTypePickerChanged() {
    const int index = _routeTypePicker ? _routeTypePicker->selectedIndex() : 0;
    if (index < 0 || index >= static_cast<int>(_options.size())) return;
    // The options keep the table's order, so the picked index leads to the right mode. The result
    // comes back through the routePlan callbacks, as this page is passed as the delegate.
    QNaviRoutePlanProxy::getInstance()->startRoutePlan(kRouteTypes[index].mode, this, nullptr);
    logEvent(kRouteTypes[index].chosenEvent);
    // Works from the route held now, so until the plan has come back the key and the picker show
    // the present route's preference, not the one just picked.
    updateRouteTypePicker();
    _routeTypePicker->dismiss();
}

// ---- the count-down and the start

void QMapDetailViewController::startTimer() {
    // Ends a running count-down first, so that two timers cannot count at the same time.
    stopTimer();
    // Guidance could not start without location services, so there is no count-down towards it and
    // the key keeps its plain title.
    if (QMapLocationManager::getLocationServicesStatus() != 0) return;
    std::weak_ptr<bool> alive = _alive;
    _timer = RunLoop::Main().AddTimer(kCountDownMs, true, [this, alive] {
        if (!alive.expired()) timerFired();
    });
    _countingNum = kCountDownStart;
    // Called at once so the key shows a number without waiting a second. It starts with 9, reaches
    // 0 after nine ticks, and the tenth tick starts guidance, 10 seconds in all.
    timerFired();
}

void QMapDetailViewController::timerFired() {
    --_countingNum;
    if (_countingNum < 0) {
        // The guide lies on the window and would otherwise cover the guidance page that comes
        // next.
        removeGuideView();
        logEvent(1633);
        pressStartNaviBtn();
        stopTimer();
        return;
    }
    char title[32];
    std::snprintf(title, sizeof title, "导航(%d)", _countingNum);
    if (_startNaviBtn) _startNaviBtn->SetTitle(title);
}

// May be called with no timer running, as the touch handlers do: a _timer of 0 means none. The
// plain title is put back either way, so no stale number stays on the key.
void QMapDetailViewController::stopTimer() {
    if (_timer) RunLoop::Main().CancelTimer(_timer);
    _timer = 0;
    if (_startNaviBtn) _startNaviBtn->SetTitle("导航");
}

void QMapDetailViewController::pressStartNaviBtn() {
    stopTimer();
    // Any status but 0 keeps the user on this page with a message, and guidance is not started.
    if (QMapLocationManager::getLocationServicesStatus() != 0) {
        qnavi::QAlertViewManager::getInstance()->showAlertViewWithTag(
            0, "开启定位服务", "定位服务未开启,请到系统设置中打开定位服务。", nullptr, "我知道了", nullptr);
        return;
    }
    logEvent(1626);
    // Real guidance passes 0 here, and the simulated run passes 1.
    QNaviBridge::getInstance().starNavi(0);
    // The position is held within the table's four entries before it is used as an index.
    logEvent(kRouteTypes[std::clamp(_routeTypeIndex, 0, 3)].startEvent);
    // Both start keys are off for a second, so a second tap cannot start guidance twice while the
    // page changes.
    enableButton(false, 1.0);
}

// Unlike pressStartNaviBtn(), this goes ahead without looking at location services. The overlay
// covers the time the start call takes.
void QMapDetailViewController::pressSimulateNaviBtn() {
    showHUD();
    logEvent(1627);
    stopTimer();
    QNaviBridge::getInstance().starNavi(1);
    hideHUD();
    enableButton(false, 1.0);
}

void QMapDetailViewController::enableButton(bool enable, double seconds) {
    if (!_simulateNaviBtn || !_startNaviBtn) return;
    // Read before they are changed: after the delay the keys return to these states, not simply to
    // enabled. With 0 seconds or less the new state stays.
    const bool simulate = _simulateNaviBtn->enabled(), start = _startNaviBtn->enabled();
    _simulateNaviBtn->SetEnabled(enable);
    _startNaviBtn->SetEnabled(enable);
    if (seconds <= 0) return;
    std::weak_ptr<bool> alive = _alive;
    RunLoop::Main().PerformAfter(Key(this, "lock"), static_cast<uint64_t>(seconds * 1000),
                                 [this, alive, simulate, start] {
                                     if (alive.expired()) return;
                                     _simulateNaviBtn->SetEnabled(simulate);
                                     _startNaviBtn->SetEnabled(start);
                                 });
}

// ---- overlays and the guide

void QMapDetailViewController::showHUD() {
    View* host = view()->window();
    // The view may have no window yet, as when the page is still loading, so the key window and
    // then the page's own view take its place.
    if (!host) host = tamor_platform::Screen::Main().keyWindow();
    if (!host) host = view().get();
    // An overlay still up is removed without animation, so two do not lie on each other and none
    // is left behind when the pointer is replaced.
    if (_hud) _hud->Hide(false);
    _hud = qnavi::QNaviProgressOverlay::showHUDAddedTo(host, qnavi::kDefaultHudText, true);
}

void QMapDetailViewController::hideHUD() {
    if (!_hud) return;
    _hud->Hide(true);
    _hud.reset();
}

void QMapDetailViewController::showGuideView() {
    if (Common().boolValueForKey(kQMapDetailFirstShowKey, false)) return;
    // The flag is stored before the guide goes up, so later visits to the page return at the line
    // above.
    Common().setValue(std::string("1"), kQMapDetailFirstShowKey);
    auto guide = View::Make<qnavi::UIGuideView>(tamor_platform::Screen::Main().Bounds(), "poi_detail_guide_new");
    // No pointer to the guide is kept; removeGuideView() finds it by this tag.
    guide->SetTag(kQMapDetailGuideTag);
    if (tamor_platform::Window* w = view()->window())
        w->AddSubview(guide);
    else if (tamor_platform::Window* key = tamor_platform::Screen::Main().keyWindow())
        key->AddSubview(guide);
    else
        view()->AddSubview(guide);
}

void QMapDetailViewController::removeGuideView() {
    tamor_platform::Window* key = tamor_platform::Screen::Main().keyWindow();
    if (!key) return;
    for (const auto& v : key->subviews())
        if (v->tag() == kQMapDetailGuideTag) {
            v->RemoveFromSuperview();
            // Returns right after the removal instead of walking on over views that have just
            // changed.
            return;
        }
}

// ---- life cycle

void QMapDetailViewController::ViewWillAppear(bool animated) {
    QBaseMapViewController::ViewWillAppear(animated);
    // The model sets up the map and its layers before the buttons are refreshed from it.
    _model->onHandleBeforeEnterPage();
    updateMapScaleView();
    updateZoomInOutView();
    updateROuteConditionButton();
    qnavi::WidgetLog("last = " + std::to_string(_lastIndex));
    // Back from a page that moved the map (guidance leaves it on the
    // destination after the arrival): the chosen step again, or the whole
    // route when none is chosen, as it was shown when planned.
    const bool returning = _appeared;
    _appeared = true;
    if (_lastIndex >= 1 || returning) {
        std::weak_ptr<bool> alive = _alive;
        RunLoop::Main().PerformAfter(Key(this, "reset"), kResetFocusDelayMs, [this, alive] {
            if (!alive.expired()) resetFocus();
        });
    }
}

void QMapDetailViewController::ViewWillDisappear(bool animated) {
    QBaseMapViewController::ViewWillDisappear(animated);
    // A count-down left running would start guidance from behind the next page.
    stopTimer();
    // The guide lies on the window, over whatever page comes next.
    removeGuideView();
    if (tamor_platform::Window* w = view()->window()) qnavi::QNaviProgressOverlay::hideAllHUDsForView(w, false);
}

void QMapDetailViewController::ViewDidDisappear(bool animated) {
    QBaseMapViewController::ViewDidDisappear(animated);
    hideHUD();
    // The counterpart of the entry call in ViewWillAppear(), made once the page is out of sight.
    _model->onHandleBeforeExitPage();
}

void QMapDetailViewController::WillRotate(int to, uint64_t durationMs) {
    QBaseMapViewController::WillRotate(to, durationMs);
    const tamor_platform::Size s = qnavi::QNaviBaseView::portraitScreen();
    // The target orientation is taken from the argument, because verticalExtent() goes by the
    // present one and may still give the old side during the turn.
    const bool toLandscape = to == tamor_platform::kLandscapeLeft || to == tamor_platform::kLandscapeRight;
    const double S = toLandscape ? s.width : s.height;
    if (_detailList) {
        // Laid out for the screen it turns to: open at the top, collapsed
        // above the bottom bar.
        const Rect f = _detailList->frame();
        // A list in mid-drag keeps its top; the other two states have a fixed place on the new
        // screen.
        double top = f.y();
        if (_detailListType == kQDetailListOpen)
            top = kOpenListTop;
        else if (_detailListType == kQDetailListCollapsed)
            top = S - kStatusBar - _bottomBarHeight - _bannerHeight;
        // The same sum as in buildList(), for the new height: 320 points sideways with the bar
        // give 320 - 40 - 45 = 235.
        _detailList->SetFrame(Rect(f.x(), top, f.width(), S - 2 * kStatusBar - _bottomBarHeight));
    }
    if (_routeTypePickerBtn) ShiftImage(_routeTypePickerBtn.get(), toLandscape ? 120 : 70);
    if (_detailListType == kQDetailListOpen) {
        // No drawing under the open list while the screen turns.
        QMapView::getInstance()->setIsBackground(true);
        std::weak_ptr<bool> alive = _alive;
        RunLoop::Main().PerformAfter(Key(this, "rotate"), 500, [this, alive] {
            // The state is read when the half second is over, so a list closed in the meantime
            // gets its map drawn again.
            if (!alive.expired()) QMapView::getInstance()->setIsBackground(_detailListType == kQDetailListOpen);
        });
    }
}

void QMapDetailViewController::DidRotate(int from) {
    QBaseMapViewController::DidRotate(from);
    if (_detailList) {
        View::Transition fade;
        fade.type = View::TransitionType::Fade;
        fade.durationMs = kListAnimationMs;
        // Added before the reloads below, so the change to the newly laid out rows is faded.
        _detailList->AddTransition("fade", fade);
    }
    // Rows wrap differently at the new width, so their heights go back to 0 and are measured again
    // on the reload.
    std::fill(_rowHeights.begin(), _rowHeights.end(), 0);
    if (_bannerView) _bannerView->reloadData();
    if (_tableView) _tableView->ReloadData();
}
