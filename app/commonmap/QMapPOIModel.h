#pragma once
// The model of the POI map page: the list of places the opener gave, the
// selected one, and a place from a map tap or long press shown instead of
// it until the next swipe. It feeds the map's background POI layer with
// the list.
#include <vector>

#include "app/commonmap/QCommonMapModel.h"
#include "app/search/QFavoriteModel.h"

class QMapPOIModel : public QCommonMapModel {
public:
    const char* ClassName() const override { return "QMapPOIModel"; }

    void initPoiArray(std::vector<QFavoriteItemPtr> list) { poiArray_ = std::move(list); }
    void initSelectedIndex(unsigned index) { selectedIndex_ = index; }
    const std::vector<QFavoriteItemPtr>& poiArray() const { return poiArray_; }
    unsigned selectedIndex() const { return selectedIndex_; }

    // The place at the selected index; null outside the list.
    QFavoriteItemPtr getSelectedPoi() const;
    // The next place (the first after the last), the previous one (the
    // last before the first); each keeps its index. Null, nothing changed,
    // with an empty list.
    QFavoriteItemPtr getNextPoi();
    QFavoriteItemPtr getLastPoi();

    void setUsingGEO(bool on) { isUsingGEO_ = on; }
    bool getUsingGEO() const { return isUsingGEO_; }
    void setGeoPoiItem(QFavoriteItemPtr item) { geoPOI_ = std::move(item); }
    const QFavoriteItemPtr& getGeoPoiItem() const { return geoPOI_; }

    // The list's places as the background layer's marks, in list order (the
    // logic layer keeps the first 100); none with an empty list.
    void updateMapBkgLayerDataCache() const;
    // The shared reset, the background marks, the own position's layer.
    void onHandleBeforeEnterPage() override;

private:
    std::vector<QFavoriteItemPtr> poiArray_;
    unsigned selectedIndex_ = 0;
    bool isUsingGEO_ = false;
    QFavoriteItemPtr geoPOI_;
};
