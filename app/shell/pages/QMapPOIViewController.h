#pragma once
// Stand-in for the POI map page: the map with its gestures, centred on the
// chosen place of the opener's list (at level 17 when the opener asks for
// the scale), the place's name as the title and every place of the list
// named in a strip over the map.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/pages/QStandInPage.h"

// A place of the list: its name and position (GCJ-02 degrees x 100000, as
// the favourites keep it).
struct QMapPOIPlace {
    std::string poiName;
    uint32_t unLongitude = 0;
    uint32_t unLatitude = 0;
};

class QMapPOIViewController : public qnavi::QStandInMapPage {
    QNAVI_PAGE_CLASS(QMapPOIViewController, qnavi::QStandInMapPage)
public:
    QMapPOIViewController() : QStandInMapPage("") {}

    // Set by the opener, in this order, before the push.
    void setControllerFrom(int from) { controllerFrom_ = from; }
    void setNeedChangeScale(bool change) { needChangeScale_ = change; }
    void initPoiArray(std::vector<QMapPOIPlace> list) { list_ = std::move(list); }
    void initSelectedPoiIndex(int index) { index_ = index; }

    int controllerFrom() const { return controllerFrom_; }
    const std::vector<QMapPOIPlace>& list() const { return list_; }
    int index() const { return index_; }
    // The strip naming the places.
    tamor_platform::Label* placesLabel() const { return placesLabel_.get(); }

    void ViewWillAppear(bool animated) override;

protected:
    void ViewDidLoad() override;

private:
    const QMapPOIPlace* selected() const;
    int controllerFrom_ = 0;
    bool needChangeScale_ = false;
    std::vector<QMapPOIPlace> list_;
    int index_ = 0;
    std::shared_ptr<tamor_platform::Label> placesLabel_;
};
