#pragma once
// The base of every page that shows the map. There is one map view; each
// map page borrows it when it is about to appear: puts it at the back of
// its own view, hands it the page's gesture delegate and brings the map's
// day or night style up to date.
#include <memory>

#include "app/base/QBaseViewController.h"
#include "app/mapview/QBaseMapViewDelegate.h"
#include "app/mapview/QMapView.h"

class QBaseMapViewController : public qnavi::QBaseViewController {
    QNAVI_PAGE_CLASS(QBaseMapViewController, qnavi::QBaseViewController)
public:
    // Sets isNeedMapRefresh for subclasses.
    QBaseMapViewController();
    ~QBaseMapViewController() override;

    const std::shared_ptr<QMapView>& mapView() const { return _mapView; }
    QBaseMapViewDelegate* delegate() const { return _delegate.get(); }
    // The page's gesture delegate (owned); subclasses set it.
    void setDelegate(std::unique_ptr<QBaseMapViewDelegate> delegate) { _delegate = std::move(delegate); }

    void ViewWillAppear(bool animated) override;
    // An empty hook called while the page goes, after the map view and the
    // delegate were let go (a subclass's own destructor has run by then).
    virtual void lateDealloc() {}

protected:
    // Takes the shared map view, fills the page with it and starts its
    // display link.
    void ViewDidLoad() override;

    std::shared_ptr<QMapView> _mapView;
    std::unique_ptr<QBaseMapViewDelegate> _delegate;
};
