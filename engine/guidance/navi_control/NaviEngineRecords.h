#pragma once
// Plain records the engine exchanges with the logic layer, carries in its
// messages and keeps in its control object. They are copied, compared and
// zeroed as raw memory, so every field has a fixed width and, except for
// _NE_RouteInfo_t::items, none owns a pointer.
//
// Units: positions are "gcj02ll" degrees (x longitude, y latitude), distances
// metres, times engine ticks (ms) unless stated, angles degrees, texts UTF-16
// units zero-terminated inside their arrays.
#include <cstdint>
#include <type_traits>

namespace navi {

// A position; (0, 0) means none. Usable only when both coordinates exceed 1e-8.
struct _NE_Pos_t {
    double x;
    double y;
};

// An integer position (unit stated where it is used).
struct _NE_Pos_Ex_t {
    int32_t x;
    int32_t y;
};

struct _NE_Rect_t {
    double left;
    double top;
    double right;
    double bottom;
};

struct _NE_Rect_Ex_t {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct _RP_WayPos_t {
    int32_t kind;  // 0 from the engine core
    _NE_Pos_t pos;
};

// A start point, via point or destination.
struct _NE_RouteNode_t {
    int32_t type;  // 1 a position; 2 a named place the online planner resolves
    char id[32];
    _RP_WayPos_t wayPos;
    unsigned short name[128];
    unsigned short description[128];
    _NE_Rect_t rect;
    int32_t areaId;
    int32_t passed;  // 1 once guidance passed this via point
};

// One line of a route's turn list.
struct _NE_RouteInfoItem_t {
    int32_t kind;
    unsigned short roadName[32];
    int32_t length;    // metres of the step starting here
    int32_t duration;  // seconds of that step
    _NE_Pos_t pos;
    int32_t shapeIndex;  // over the whole route
    uint32_t heading;
};

// The turn list of one route. The record owns items (engine allocator).
struct _NE_RouteInfo_t {
    uint32_t totalLength;  // rounded for display
    uint32_t totalTime;    // seconds, rounded for display
    uint32_t count;
    _NE_RouteInfoItem_t* items;
};

struct _NE_VehicleInfo_t {
    float gpsAngle;
    float gpsSpeed;
    _NE_Pos_t gpsPos;
    float angle;
    float speed;
    _NE_Pos_t pos;
    unsigned short roadName[32];
    int32_t onRoute;
    int32_t routeDist;
};

struct _NE_NaviStatus_t {
    int32_t browseStatus;
    int32_t paused;
    int32_t guideState;
    int32_t guideSubState;
};

struct _NE_CalcRouteTime_t {
    int32_t valid;
    uint8_t hour;
    uint8_t minute;
};

// A position inside the route model: leg, step, link, shape point, is-last.
struct _RP_ShapeIdx_t {
    int32_t leg;
    int32_t step;
    int32_t link;
    int32_t shape;
    int32_t isLast;
};

// The vehicle state at the start of a reroute; kind selects the body and the
// bytes a kind does not use are zero.
struct _RP_VehicleInfo_t {
    int32_t kind;  // 0 none, 1 online planner, 2 offline planner
    union {
        struct {
            _NE_Pos_t pos;
            int32_t speed;
            int32_t heading;
            _NE_Pos_t yawPos1;
            _NE_Pos_t yawPos2;
            double yawDist;
        } online;
        struct {
            int32_t onRoute;
            _NE_Pos_t pos;
            float speed;
            float angle;
            _NE_Pos_t matchedPos;
            float matchedSpeed;
            float matchedAngle;
            float startHeading;
            float startWeight;
            _RP_ShapeIdx_t shapeIdx;
            int32_t routeDist;
            uint32_t linkLength;
            int32_t reserved;
            double shapeStartOffset;
            double offsetOnShape;
        } offline;
    };
};

static_assert(sizeof(_NE_Pos_t) == 16 && sizeof(_NE_Pos_Ex_t) == 8, "position layout");
static_assert(sizeof(_NE_Rect_t) == 32 && sizeof(_NE_Rect_Ex_t) == 16, "rectangle layout");
static_assert(sizeof(_NE_RouteNode_t) == 616, "route node layout");
static_assert(sizeof(_NE_RouteInfoItem_t) == 104, "turn list item layout");
static_assert(sizeof(_NE_VehicleInfo_t) == 120, "vehicle info layout");
static_assert(sizeof(_NE_NaviStatus_t) == 16 && sizeof(_NE_CalcRouteTime_t) == 8, "status layout");
static_assert(sizeof(_RP_ShapeIdx_t) == 20, "shape index layout");
static_assert(sizeof(_RP_VehicleInfo_t) == 120, "reroute vehicle layout");
static_assert(std::is_trivially_copyable<_NE_RouteNode_t>::value && std::is_trivially_copyable<_RP_VehicleInfo_t>::value,
              "records are copied as memory");

}  // namespace navi
