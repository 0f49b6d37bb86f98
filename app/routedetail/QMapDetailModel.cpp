/*
 * On entry, runs the common map reset, then sets guidance's page flag to 0 and shows the route and
 * node layers; a page delegate, when set, answers touch checks instead of the common model.
 */
#include "app/routedetail/QMapDetailModel.h"

#include "app/logiccalls/NaviLogicCalls.h"

void QMapDetailModel::onHandleBeforeEnterPage() {
    QCommonMapModel::onHandleBeforeEnterPage();
    const NaviLogicCalls& nl = naviLogicCalls();
    nl.guidanceSetInNaviPage(nl.getGuidanceHandle(), 0);
    void* map = nl.getMapHandle();
    nl.mapShowLayer(map, kQMapDetailLayerRoute, 1);
    nl.mapShowLayer(map, kQMapDetailLayerNodes, 1);
    nl.mapUpdateLayer(map, kQMapDetailLayerNodes);
}

bool QMapDetailModel::checkNeedToResponse() {
    return _delegate ? _delegate->checkNeedToResponse() : QCommonMapModel::checkNeedToResponse();
}
