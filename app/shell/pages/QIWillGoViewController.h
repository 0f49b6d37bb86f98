#pragma once
// Stand-in for the quick navigation page. In route-editing mode (opened from
// guidance) it starts from the places of the route being driven.
#include <memory>
#include <utility>
#include <vector>

#include "app/search/QMSearchPoiInfo.h"
#include "app/shell/pages/QStandInPage.h"

class QIWillGoViewController : public qnavi::QStandInPage {
    QNAVI_PAGE_CLASS(QIWillGoViewController, qnavi::QStandInPage)
public:
    using Place = std::shared_ptr<QMSearchPoiInfo>;
    QIWillGoViewController() : QStandInPage("我要去") {}

    void setIsCustomRoute(bool on) { isCustomRoute_ = on; }
    bool isCustomRoute() const { return isCustomRoute_; }
    void setStartPoint(Place p) { startPoint_ = std::move(p); }
    void setEndPoint(Place p) { endPoint_ = std::move(p); }
    void setMiddlePoints(std::vector<Place> p) { middlePoints_ = std::move(p); }
    const Place& startPoint() const { return startPoint_; }
    const Place& endPoint() const { return endPoint_; }
    const std::vector<Place>& middlePoints() const { return middlePoints_; }

private:
    bool isCustomRoute_ = false;
    Place startPoint_, endPoint_;
    std::vector<Place> middlePoints_;
};
