/*
 * Lets the user choose a point on the map and reports it to pickDelegate_. The constructor makes
 * the model; ViewDidLoad lends it to a map delegate that the base class owns and pageDelegate_
 * merely points to. Each appearance moves the map back to the current position or a default
 * centre. Confirm passes on the place taken from pageDelegate_, and the return button passes null,
 * so the receiver also learns of a pick that was given up.
 */
#include "app/routeplan/pages/QMapPickViewController.h"

#include "app/base/QBaseNavigationController.h"
#include "app/common/QNaviStyle.h"
#include "app/commonmap/QMapSearchModel.h"
#include "app/location/QMapLocationManager.h"
#include "app/logiccalls/NaviLogicCalls.h"
#include "app/widgets/NaviTKAlertCenter.h"
#include "engine/guidance/util/CoordTransform.h"

using tamor_platform::Button;
using tamor_platform::Rect;
using tamor_platform::View;

namespace {

constexpr float kPickLevel = 17;
constexpr unsigned kMoveMs = 300;

}  // namespace

QMapPickViewController::QMapPickViewController() : model_(std::make_unique<QMapPickModel>()) {}

QMapPickViewController::~QMapPickViewController() {
    // The buttons were built with pageDelegate_, so they let go of it before it is destroyed
    // below.
    buttons_.clearDelegates();
    // The delegate (with its pin and request) goes before the model it
    // points to.
    if (_mapView && _delegate && _mapView->delegate() == _delegate.get()) _mapView->setDelegate(nullptr);
    _delegate.reset();
}

void QMapPickViewController::ViewDidLoad() {
    QBaseMapViewController::ViewDidLoad();
    SetTitle("地图选点");
    view()->SetAutoresizingMask(tamor_platform::kFlexibleWidth);
    if (_customNavigationBar) {
        _customNavigationBar->SetHidden(false);
        // At the bar's right end, however wide the bar is when the page is
        // made (the page may be made with the phone held sideways).
        const double w = _customNavigationBar->bounds().width();
        // On a bar 320 wide this gives x = 264, so the button ends at 309 with 11 to spare; the
        // flexible left margin keeps that gap when the bar widens.
        confirmBtn_ = View::Make<Button>(Rect(w - 11 - 45, 5, 45, 34));
        confirmBtn_->SetTitle("确定", tamor_platform::kStateNormal);
        confirmBtn_->SetFont("", 14);
        confirmBtn_->SetTitleColor(tamor_platform::Color::White(), tamor_platform::kStateNormal);
        confirmBtn_->SetBackgroundImage(qnavi::loadImageStretch("navigation_btn", {5, 5}, {1, 1}),
                                        tamor_platform::kStateNormal);
        confirmBtn_->SetBackgroundImage(qnavi::loadImageStretch("navigation_btn_pressed", {5, 5}, {1, 1}),
                                        tamor_platform::kStateHighlighted);
        confirmBtn_->SetAutoresizingMask(tamor_platform::kFlexibleLeftMargin);
        confirmBtn_->AddTarget(this, tamor_platform::kTouchUpInside,
                               [this](tamor_platform::Control&, unsigned) { handleConformBtn(); });
        _customNavigationBar->AddSubview(confirmBtn_);
    }
    auto delegate = std::make_unique<QMapPickViewControllerDelegate>(model_.get());
    // The plain pointer is taken before the move, which leaves the local one empty.
    pageDelegate_ = delegate.get();
    setDelegate(std::move(delegate));
    pageDelegate_->addDefaultOverlay();
    buttons_.build(kHostMapPick, pageDelegate_, view().get());
    // The buttons were just added to the same view, so the bar is raised above them again.
    if (_customNavigationBar) view()->BringSubviewToFront(_customNavigationBar.get());
}

void QMapPickViewController::ViewWillAppear(bool animated) {
    QBaseMapViewController::ViewWillAppear(animated);
    model_->onHandleBeforeEnterPage();
    const NaviLogicCalls& nl = naviLogicCalls();
    _tamor_framework::CMapStatus status;
    // Starts from the map's present status, so that fields not set below keep their values.
    nl.mapGetMapStatus(nl.getMapHandle(), &status);
    const std::optional<tamor_platform::LocationFix> fix = QMapLocationManager::getInstance()->lastLocation();
    double x = 0, y = 0;
    // The conversion reports success with 0. A missing fix, an invalid one and a failed conversion
    // all lead to the default centre and the message.
    if (fix && QMapSearchLocationValid(*fix) &&
        navi::NE_CoordTransform("wgs84ll", "wz09mc", fix->longitude, fix->latitude, &x, &y) == 0) {
        status._CenterPt.x = x;
        status._CenterPt.y = y;
    } else {
        status._CenterPt.x = kDefaultCentreX;
        status._CenterPt.y = kDefaultCentreY;
        qnavi::NaviTKAlertCenter::defaultCenter()->postAlertWithMessage(std::string("无法获取当前位置"));
    }
    // Runs at each appearance, so an earlier zoom, turn or tilt is not kept.
    status._Level = kPickLevel;
    status._ptOffset.x = 0;
    status._ptOffset.y = 0;
    status._Rotation = 0;
    status._Overlooking = 0;
    QCommonMapModel::animateMapTo(status, kMoveMs);
}

void QMapPickViewController::ViewDidDisappear(bool animated) {
    QBaseMapViewController::ViewDidDisappear(animated);
    // Counterpart of onHandleBeforeEnterPage in ViewWillAppear; the two calls belong together.
    model_->onHandleBeforeExitPage();
}

void QMapPickViewController::handleConformBtn() {
    if (!pageDelegate_) return;
    // The receiver may pop the page while it is told.
    const std::shared_ptr<tamor_platform::ViewController> keep = shared_from_this();
    const std::shared_ptr<QMSearchPoiInfo> place = pageDelegate_->takePickedPlace();
    // Without a picked place nothing is sent and the page stays open; closing it after a pick is
    // up to the receiver.
    if (place && pickDelegate_) pickDelegate_->locationPicked(place);
}

void QMapPickViewController::handleReturnBtnPress() {
    const std::shared_ptr<tamor_platform::ViewController> keep = shared_from_this();
    // Null means left without a pick. The route editor then hides its menu and forgets the waiting
    // row, before the base class handles the return.
    if (pickDelegate_) pickDelegate_->locationPicked(nullptr);
    QBaseMapViewController::handleReturnBtnPress();
}
