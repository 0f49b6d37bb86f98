#pragma once
// The protocol side of the online route factory: the query text of one
// direction request for a prepared route (start node and one leg per
// destination), and the service's JSON reply turned into that route: legs,
// steps, links with their shape points, guide points, the traffic state and
// where the service placed nodes given by name.
//
// Everything read from a reply is checked against what is really there:
// shape indexes against the decoded shape, counts against the arrays, texts
// against their fields. A reply that does not fit is a parse failure, never a
// read past an array.
#include <cstdint>

#include "engine/guidance/route_plan/RouteFactory.h"
#include "engine/guidance/util/NaviAString.h"
#include "engine/guidance/util/NaviUtility.h"
#include "vi/vos/vbase/VString.h"

struct cJSON;

namespace _tamor_vi {
union tagVTime;
}

namespace navi {

// One link of a step while the step is parsed. Shape indexes count points of
// the route's whole "shape".
struct _RP_DataLinkInfo_t {
    int32_t startShapeIdx;
    int32_t endShapeIdx;  // "link_shape_idx"
    uint32_t length;      // "link_length", metres
    int32_t outLinkNum;   // "link_out"
    int32_t bias;         // "link_bias"
};

class CRoutePlan {
public:
    // The path and the fixed parts of the query.
    static const char kRequestPath[];

    // dests: the factory's destinations (via points first), read for the
    // texts of destination manoeuvres; may be null.
    explicit CRoutePlan(const CRouteNodeArray* dests = nullptr) : m_dests(dests) {}
    void SetContext(const CRouteNodeArray* dests) { m_dests = dests; }

    // Appends the request path and query for route to out. trafficMode is 1,
    // 2 or 3. now is the local date the weekday is taken from (null: the
    // clock). Returns 1.
    static int BuildRequestParams(const CRoute& route, CNaviAString& out, int async,
                                  const _RP_VehicleInfo_t& vehicle, const _NE_CalcRouteTime_t& time,
                                  int trafficMode, const _tamor_vi::tagVTime* now = nullptr);

    // Parses a reply (UTF-8 JSON) into route and sets status (a status word
    // of _RP_RouteResult_t, or -1 for a reply that is no answer at all).
    // 1 when the reply was understood, error and candidate replies included;
    // 2 otherwise.
    int ParserRoute(const char* text, int& status, CRoute* route);

    // Shortens a junction or direction name for display (see the .cpp).
    static void NormalizeJunctionName(_tamor_vi::CVString& name, int roadClass);
    // 1-based number of the district whose name begins with text; 0 when
    // none does (and for an empty text).
    static int GetDistrictNo(const char* text);

private:
    using ShapeArray = _tamor_vi::CVArray<_VDPoint>;

    int ParserRouteReply(cJSON* root, cJSON* result, int& status, CRoute* route);
    // 1, or 0 on failure. hasShape tells whether the object had a "shape".
    int ParserRouteObject(cJSON* obj, CRoute* route, bool& hasShape);
    int ParserLeg(cJSON* obj, CRoute* route, int legNo, int legCount, const ShapeArray& shape);
    int ParserStep(cJSON* obj, CRouteStep* step, const ShapeArray& shape, int32_t destFlags, int32_t endDirection,
                   int32_t endDist, bool lastStepOfRoute);
    static int ParserGuide(cJSON* obj, CGuideInfo* guide);
    static void ParserTraffic(cJSON* obj, CRoute* route);
    static int ParserCandidates(cJSON* root, int& status);

    const CRouteNodeArray* m_dests;
};

}  // namespace navi
