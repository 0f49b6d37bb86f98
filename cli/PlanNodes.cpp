/*
 * Builds a route node from a longitude and latitude and gives it a title, through one blocking
 * reverse geocoding search when that is asked for.
 */
#include "cli/PlanNodes.h"

#include <cstdio>
#include <string>

#include "app/routeplan/QNaviRoutePlanNode.h"
#include "app/search/QNaviSearchOperation.h"

namespace tamor_cli {

std::shared_ptr<QNaviRoutePlanNode> MapPointNode(double lon, double lat, bool geocode) {
    auto node = std::make_shared<QNaviRoutePlanNode>();
    node->pos = std::make_shared<QNaviPoint>(lon, lat);
    node->sourceType = kQNaviNodeMapPoint;
    std::shared_ptr<QNaviSearchReverseGeoOutParam> out;
    if (geocode) {
        auto in = std::make_shared<QNaviSearchReverseGeoInParam>();
        const navi::_NE_Pos_t p = node->getNEPos();
        in->point = std::make_shared<QMSearchPoint>(&p);
        auto op = std::make_shared<QNaviSearchOperation>(in, nullptr);
        op->startSearchSync();
        out = op->result<QNaviSearchReverseGeoOutParam>();
    }
    // The else branch serves geocoding switched off, no result, a failed search and a nameless POI
    // alike, so the title is set on both paths; the address is filled only from a POI.
    if (out && out->resultCode == kQNaviSearchSucceeded && out->poiInfo && !out->poiInfo->strName.empty()) {
        node->title = out->poiInfo->strName;
        node->address = out->poiInfo->strDiscription;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.5f,%.5f", lon, lat);
        node->title = text;
    }
    return node;
}

}  // namespace tamor_cli
