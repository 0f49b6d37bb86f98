#pragma once
// The page model of the route result page: the common map page model that
// also shows the route's layers when the page appears and asks the page
// before any map touch or button is acted on (the page stops its
// count-down there). Its event delegate is the common one.
#include "app/commonmap/QCommonMapModel.h"
#include "app/commonmap/QCommonMapViewControllerDelegate.h"

// The page, asked before the map's touches and buttons act.
class QMapDetailModelDelegate {
public:
    virtual ~QMapDetailModelDelegate() = default;
    virtual bool checkNeedToResponse() = 0;
};

// The map layers of a route: the navigation specials (the route line and
// its manoeuvre marks) and the route's nodes.
enum QMapDetailLayer { kQMapDetailLayerNodes = 8, kQMapDetailLayerRoute = 13 };

class QMapDetailModel : public QCommonMapModel {
public:
    explicit QMapDetailModel(QMapDetailModelDelegate* delegate = nullptr) : _delegate(delegate) {}
    const char* ClassName() const override { return "QMapDetailModel"; }

    // The shared reset, then out of the guidance page's state and the
    // route's layers shown (the nodes' marked for update).
    void onHandleBeforeEnterPage() override;
    // The page's answer, else the common one.
    bool checkNeedToResponse() override;

    QMapDetailModelDelegate* delegate() const { return _delegate; }
    void setDelegate(QMapDetailModelDelegate* d) { _delegate = d; }

private:
    QMapDetailModelDelegate* _delegate;  // not owned
};

// The route result page's event delegate: the common one, nothing of its own.
class QMapDetailViewControllerDelegate : public QCommonMapViewControllerDelegate {
public:
    using QCommonMapViewControllerDelegate::QCommonMapViewControllerDelegate;
};
