/*
 * Prepares the map on entering the page: the shared reset runs first, then the layer and the two
 * views are brought up.
 */
#include "app/commonmap/QMapPickModel.h"

#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"

namespace {
constexpr int kOwnPositionLayer = 14;
}

void QMapPickModel::onHandleBeforeEnterPage() {
    QCommonMapModel::onHandleBeforeEnterPage();
    const NaviLogicCalls& nl = naviLogicCalls();
    nl.mapShowLayer(nl.getMapHandle(), kOwnPositionLayer, 1);
    refreshUIViews(std::vector<std::string>{"QNaviMapScaleView", "QNaviZoomInOutView"});
}
