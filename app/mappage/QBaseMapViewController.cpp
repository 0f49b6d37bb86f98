#include "app/mappage/QBaseMapViewController.h"

#include "app/base/QSharedMapViewHooks.h"
#include "app/common/QNLayout.h"
#include "app/common/QNaviStyle.h"
#include "app/mapview/QMapModel.h"
#include "logic/src/AppMan.h"
#include "logic/src/navi_logic_map_if.h"

using tamor_platform::Rect;

namespace {

constexpr int kStyleDay = 2;
constexpr int kStyleNight = 3;

// The page bases tell the map view through these; made with the first map
// page, before which no page has the map view to tell.
void InstallMapViewHooks() {
    static const bool installed = [] {
        qnavi::QSharedMapViewHooks hooks;
        hooks.setIsBackground = [](bool background) { QMapView::getInstance()->setIsBackground(background); };
        hooks.clearDelegate = [] { QMapView::getInstance()->setDelegate(nullptr); };
        qnavi::installSharedMapViewHooks(std::move(hooks));
        return true;
    }();
    (void)installed;
}

}  // namespace

QBaseMapViewController::QBaseMapViewController() {
    InstallMapViewHooks();
    setIsNeedMapRefresh(true);
}

QBaseMapViewController::~QBaseMapViewController() {
    // The map view may still hold this page's delegate when the page goes
    // without a pop (a stack replaced at once).
    if (_mapView && _delegate && _mapView->delegate() == _delegate.get()) _mapView->setDelegate(nullptr);
    _mapView.reset();
    _delegate.reset();
    lateDealloc();
}

void QBaseMapViewController::ViewDidLoad() {
    QBaseViewController::ViewDidLoad();
    view()->SetBackgroundColor(tamor_platform::Color::Clear());
    if (_customNavigationBar) _customNavigationBar->SetHidden(true);
    _mapView = QMapView::sharedView();
    _mapView->setFrame(Rect(0, 0, view()->bounds().width(), view()->bounds().height()));
    view()->AddSubview(_mapView);
    qnavi::QNLayout fill;
    fill.top = fill.left = fill.bottom = fill.right = 0;
    qnavi::setLayout(_mapView.get(), fill);
    _mapView->startAnimation();
}

void QBaseMapViewController::ViewWillAppear(bool animated) {
    QBaseViewController::ViewWillAppear(animated);
    _mapView->RemoveFromSuperview();
    if (_delegate) _mapView->setDelegate(_delegate.get());
    view()->AddSubview(_mapView);
    view()->SendSubviewToBack(_mapView.get());
    if (tamor_platform::Application::Shared().active()) _mapView->setIsBackground(false);
    navi::NL_Map_SetStyleMode(QMapModel::mapHandle(), QNaviStyle::isNightMode() ? kStyleNight : kStyleDay);
    CAppMan::SetLocationRefresh();
}
