#pragma once
// The engine's map matcher: for every location result it places the vehicle
// on the current route, judges arrival and leaving the route (with road
// matching against the real road network when the fit is poor), holds
// results back near junctions and against backward jumps, suppresses
// repeated yaws, and produces one match result per fix. Engine thread only.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "vi/vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRoutePlanIF;

#pragma pack(push, 4)

// The map-match result of one fix. Keeps the 4-byte packing of the
// positioning records it travels with (272 bytes).
struct _Match_Result_t {
    int32_t state;    // 0 none, 1 off route (yaw), 2 off route forced, 3 on route
    int32_t arrival;  // 0, 1 near the destination, 2 arrived
    int32_t fixTime[3];  // the first 12 bytes of the fix's item (date, time)
    uint32_t fixTick;
    uint32_t tick;
    _NE_Pos_t vehiclePos;  // fix position
    float speed;           // m/s
    float angle;           // degrees
    int32_t source;
    _NE_Pos_t matchedPos;  // position on the route
    float matchedSpeed;    // speed along the route
    float matchedAngle;    // bearing of the matched segment
    _RP_ShapeIdx_t shapeIdx;
    int32_t absShapeIdx;
    uint16_t roadName[32];  // at most 31 units, zero-terminated
    uint32_t routeDist;     // m from the route start
    double linkLength;       // m
    double shapeStartOffset;  // m, link start to the shape point
    double offsetOnShape;     // whole m, shape point to the matched position
    float projDist;           // vehicle to route, 1e-5 degree units
    float angleDiff;          // -1 when the fix angle is unknown
    double weight;            // smaller is better; 100.0 when matching failed
    int32_t reserved;
    int32_t crossKnown;
    int32_t crossAhead;
    double crossDist;
    double crossOtherDist;
    int32_t crossLinkIdx[4];
    int32_t roadClass;
    int32_t linkBias;
    uint32_t yawTick;  // tick of the last yaw decision
    int32_t held;      // 1 when this result repeats an earlier one
};

#pragma pack(pop)

static_assert(sizeof(_Match_Result_t) == 272, "match result is 272 bytes");

}  // namespace navi
