// libFuzzer target: replies of the online route service. The first byte
// shapes the route the request was made for (one to three legs; the last
// destination a position or a place given by name); the rest is the reply
// text. A reply that parses is then used as guidance uses a route: walked
// shape point by shape point, its turn list and road conditions read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/guidance/route_plan/Route.h"
#include "engine/guidance/route_plan/RouteLeg.h"
#include "engine/guidance/route_plan/online/RoutePlan.h"
#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/VOS.h"

using namespace navi;

namespace {

_NE_RouteNode_t Node(double x, double y, bool named) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    if (named) {
        n.type = 2;
        const char* name = "Place";
        for (int i = 0; name[i]; ++i) n.name[i] = static_cast<unsigned short>(name[i]);
        n.areaId = 1;
    } else {
        n.type = 1;
        n.wayPos.pos = _NE_Pos_t{x, y};
    }
    return n;
}

void Use(CRoute& route) {
    _RP_ShapeIdx_t idx{0, 0, 0, 0, 0};
    _NE_Pos_t pos;
    for (int n = 0; n < 100000 && route.IsShapeIdxValid(idx); ++n) {
        route.GetShapePointByIdx(idx, pos);
        route.GetLinkAddDistByShapeIdx(idx);
        if (route.GetNextShapeIdx(idx) != 1) break;
    }
    uint32_t count = 0;
    route.GetRouteInfoCount(count);
    for (uint32_t i = 0; i < count && i < 10000; ++i) {
        _RP_RouteInfoItem_t item;
        route.GetRouteInfoItem(static_cast<int>(i), item);
    }
    CNaviAString digest;
    uint32_t items = 0;
    _NE_RoadCondition_Item_t* conditions = nullptr;
    if (route.GetRoadCondition(digest, items, &conditions) == 1) NFree(conditions);
    CRoute copy;
    copy = route;
}

}  // namespace

// The code-page tables and the rest of the base library, as the program
// starts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    _tamor_vi::VOSInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int legs = data[0] % 3 + 1;
    const bool named = data[0] & 4;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CRoute* route = NNew(CRoute, 1);
    if (!route) return 0;
    route->SetCalcMode(1);
    route->SetStartNode(Node(116.30, 39.90, false));
    CRouteNodeArray dests;
    for (int l = 0; l < legs; ++l) {
        _NE_RouteNode_t d = Node(116.31 + 0.01 * l, 39.91, named && l == legs - 1);
        dests.Add(d);
        CRouteLeg* leg = NNew(CRouteLeg, 1);
        if (!leg) break;
        leg->SetDestNode(d);
        route->AddLeg(leg);
    }
    CRoutePlan plan(&dests);
    int status = 0;
    if (plan.ParserRoute(text.c_str(), status, route) == 1) Use(*route);
    NDelete(route);
    return 0;
}
