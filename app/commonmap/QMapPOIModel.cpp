/*
 * Moves a selection round the place list as a ring and hands the same list to the engine as
 * background marks. The index is stored unchecked, so reading and stepping each deal with one
 * outside the list. Entering the page sends the marks after the shared reset, and a list changed
 * later needs another update call.
 */
#include "app/commonmap/QMapPOIModel.h"

#include <cstdint>

#include "app/logiccalls/NaviLogicCalls.h"

QFavoriteItemPtr QMapPOIModel::getSelectedPoi() const {
    return selectedIndex_ < poiArray_.size() ? poiArray_[selectedIndex_] : nullptr;
}

QFavoriteItemPtr QMapPOIModel::getNextPoi() {
    if (poiArray_.empty()) return nullptr;
    selectedIndex_ = selectedIndex_ + 1 >= poiArray_.size() ? 0 : selectedIndex_ + 1;
    return poiArray_[selectedIndex_];
}

QFavoriteItemPtr QMapPOIModel::getLastPoi() {
    if (poiArray_.empty()) return nullptr;
    // An index past the end goes to the last place: 5 in a list of one gives 0. One equal to the
    // size gets there by the plain subtraction.
    selectedIndex_ = selectedIndex_ == 0 || selectedIndex_ > poiArray_.size()
                         ? static_cast<unsigned>(poiArray_.size() - 1)
                         : selectedIndex_ - 1;
    return poiArray_[selectedIndex_];
}

void QMapPOIModel::updateMapBkgLayerDataCache() const {
    const NaviLogicCalls& nl = naviLogicCalls();
    void* search = nl.getSearchHandle();
    if (poiArray_.empty()) {
        nl.searchSetBkgLayerItems(search, nullptr, 0);
        return;
    }
    // The mark's id rides in the record's reference slot.
    std::vector<_NE_Search_PointInfo_t> marks;
    marks.reserve(poiArray_.size());
    for (const QFavoriteItemPtr& p : poiArray_) {
        // A null place keeps its zeroed record, so the marks stay in step with the list.
        _NE_Search_PointInfo_t m{};
        if (p) {
            m.point.iLongitude = static_cast<int>(p->poiLocation.unLongitude);
            m.point.iLatitude = static_cast<int>(p->poiLocation.unLatitude);
            m.poiHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(p->poiID));
        }
        marks.push_back(m);
    }
    nl.searchSetBkgLayerItems(search, marks.data(), static_cast<int>(marks.size()));
}

void QMapPOIModel::onHandleBeforeEnterPage() {
    QCommonMapModel::onHandleBeforeEnterPage();
    updateMapBkgLayerDataCache();
    const NaviLogicCalls& nl = naviLogicCalls();
    nl.mapShowLayer(nl.getMapHandle(), 14, 1);
}
