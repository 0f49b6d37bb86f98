#pragma once
// Records of the route result model and of the route planners: indexes into
// a route, turn-list items, road-condition items, the guide-data block of a
// guide point and the route-plan result record.
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/navi_control/RouteIndexRecords.h"

namespace navi {

// The per-district tables of route planning (file names, missing-data
// flags) hold a slot for every district number 1 to 33 and slot 0, the
// mesh index.
constexpr int kRPDistrictSlots = 34;

// One line of the route's turn list as the model produces it.
struct _RP_RouteInfoItem_t {
    int32_t flags;               // manoeuvre flags
    int32_t turnCode;
    unsigned short roadName[32];  // at most 31 used, zero-terminated
    uint32_t heading;            // degrees
    int32_t fastMainRoad;        // 1 on the main carriageway of a fast road
    int32_t addDist;             // metres from the route start, truncated
    int32_t length;              // metres, truncated
    double duration;             // seconds
    _NE_Pos_t pos;
    int32_t absShapeIdx;         // running shape index of pos
};

// Where a stretch of equal traffic state ends (a running shape index) and the
// state of that stretch as the service reports it.
struct _NE_RoadCondition_Item_t {
    int32_t endPos;
    int32_t status;
};
static_assert(sizeof(_NE_RoadCondition_Item_t) == 8, "road-condition item is two words");

// Kind bits of a guide point. A guide carries one record per kind, all side
// by side in its guide-data block.
enum : uint32_t {
    kGuideManeuver = 0x1,
    kGuidePointSpeed = 0x2,
    kGuideSpeedLimit = 0x4,
    kGuideSidePoint = 0x8,
    kGuideNamedPoint = 0x20,
    kGuideSpecialAttr = 0x40,
    kGuideNamedLink = 0x80,
    kGuidePointSubtype = 0x100,
    kGuidePoi = 0x200,
    kGuideLane = 0x400,
    kGuideServiceArea = 0x800,
    kGuideRoadName = 0x1000,
    kGuideAssistTurn = 0x2000,
};

// Manoeuvre flags of the kind-0x1 record.
enum : int32_t {
    kManeuverTurn = 0x1,
    kManeuverNameChange = 0x2,
    kManeuverDest = 0x8,
    kManeuverViaLeg0 = 0x10,  // 0x10 << leg for legs 0 to 3
    kManeuverTurn15 = 0x100,
    kManeuverTurn16 = 0x200,
    kManeuverTurn17 = 0x400,
};

// The guide-data block keeps the 4-byte packing it was laid out with, which
// makes it exactly 1,400 bytes. Its doubles and positions may therefore sit
// on 4-byte boundaries: read and write them as fields, never through a
// pointer to the member.
#pragma pack(push, 4)

// One direction-board graph of a manoeuvre.
struct _RP_GuideGraph_t {
    int32_t type;
    char district[32];
    char pattern[36];
    char arrow[36];
};

// 0x1: the manoeuvre at the end of the step.
struct _RP_GuideManeuver_t {
    int32_t linkNo;
    int32_t shapeIdx;       // the manoeuvre point, a shape point of that link
    int32_t flags;          // kManeuver* bits
    double virtualLinkLen;  // junction virtual links after the manoeuvre point
    int32_t turnCode;       // RPTurnCodeText
    int32_t endDirection;
    int32_t endDist;
    int32_t virtualLinkCount;
    int32_t mainSide;  // 0 to 6
    int32_t reserved0;
    int32_t ring;
    int32_t outDist;
    _RP_GuideGraph_t graphs[3];
    int32_t graphCount;
    unsigned short junctionName[32];
    unsigned short directionName[32];
    unsigned short destText[128];  // from the leg's end node at a via point or destination
    int32_t reserved1;
    int32_t dirValue;
};

// 0x2: a point with subtype and speed.
struct _RP_GuidePointSpeed_t {
    int32_t linkNo;
    int32_t shapeIdx;
    int32_t offset;  // metres along the link, -1 = compute from the shape
    int32_t subtype;
    int32_t speed;
    _NE_Pos_t pos;
};

// 0x4: a stretch with a speed limit.
struct _RP_GuideSpeedLimit_t {
    int32_t linkNo;  // first link
    int32_t shapeIdx;
    int32_t speed;  // km/h
    int32_t linkCount;
    double coveredLen;
};

// 0x8: a point at a side.
struct _RP_GuideSidePoint_t {
    int32_t linkNo;
    int32_t shapeIdx;
    int32_t side;
};

// 0x20: a named point.
struct _RP_GuideNamedPoint_t {
    int32_t linkNo;
    int32_t shapeIdx;
    unsigned short name[32];
    _NE_Pos_t pos;
};

// 0x40: a stretch with a special attribute.
struct _RP_GuideSpecialAttr_t {
    int32_t linkNo;  // first link
    int32_t shapeIdx;
    int32_t attr;
    int32_t linkCount;
    double coveredLen;
};

// 0x80: a named link (entering another area).
struct _RP_GuideNamedLink_t {
    int32_t linkNo;
    int32_t shapeIdx;
    unsigned short name[32];
};

// 0x100: a point with subtype.
struct _RP_GuidePointSubtype_t {
    int32_t linkNo;
    int32_t shapeIdx;
    int32_t subtype;
    int32_t value;  // further value of the offline builder
};

// 0x200: a point of interest.
struct _RP_GuidePoi_t {
    int32_t linkNo;
    int32_t shapeIdx;
    _NE_Pos_t pos;
    unsigned short name[32];
    char identifier[32];
    int32_t distance;
    int32_t sideFlag;  // 1 = side value 0
};

// 0x400: lanes.
struct _RP_GuideLane_t {
    int32_t linkNo;
    int32_t shapeIdx;
    int32_t laneCount;
    uint32_t laneBitsHigh;
    uint32_t laneBitsLow;
    int32_t laneTurn;  // service value + 1
    int16_t laneAttr;
    int32_t lanesLeft;
    int32_t lanesRight;
};

// 0x800: a service area.
struct _RP_GuideServiceArea_t {
    int32_t linkNo;
    int32_t shapeIdx;
    unsigned short name[32];
    _NE_Pos_t pos;
    int32_t distance;
};

// 0x1000: a road name.
struct _RP_GuideRoadName_t {
    int32_t linkNo;
    int32_t shapeIdx;
    unsigned short name[32];
    int32_t reserved;
    uint32_t distToNext;  // to the next road-name guide
};

// 0x2000: an assisting turn.
struct _RP_GuideAssistTurn_t {
    int32_t linkNo;
    int32_t shapeIdx;
    int32_t turn;  // direction bits
    int32_t flag;  // 1 when the service's subtype is 0
};

// The guide-data block: the kind word and one record per kind.
struct _RP_GuideData_t {
    uint32_t kind;
    _RP_GuideManeuver_t maneuver;
    _RP_GuidePointSpeed_t pointSpeed;
    _RP_GuideSpeedLimit_t speedLimit;
    _RP_GuideSidePoint_t sidePoint;
    _RP_GuideNamedPoint_t namedPoint;
    _RP_GuideSpecialAttr_t specialAttr;
    _RP_GuideNamedLink_t namedLink;
    _RP_GuidePointSubtype_t pointSubtype;
    _RP_GuidePoi_t poi;
    _RP_GuideLane_t lane;
    _RP_GuideServiceArea_t serviceArea;
    _RP_GuideRoadName_t roadName;
    _RP_GuideAssistTurn_t assistTurn;
};

#pragma pack(pop)

static_assert(sizeof(_RP_GuideManeuver_t) == 772, "manoeuvre record layout");
static_assert(sizeof(_RP_GuideData_t) == 1400, "the guide-data block is 1,400 bytes");
static_assert(std::is_trivially_copyable<_RP_GuideData_t>::value, "guide data is copied as bytes");

// The result of one route preference, handed to the caller of CalcRoute and
// to the result callback, and posted by the engine as a message.
struct _RP_RouteResult_t {
    uint32_t calcMode;  // the route's calc-mode bit
    uint32_t status;    // kRouteStatus* or the service's or offline planner's code
    int32_t async;      // the factory's asynchronous flag at the time of the result
    uint32_t missingDistricts[kRPDistrictSlots];  // offline: missing-district flags by district number
    int32_t trafficRefresh;         // non-zero when answering a road-condition refresh
    int32_t reserved[2];
    // Overwritten by the engine control before posting.
    uint32_t yawJudgeTime;
    uint32_t distFromLastBranch;
    uint32_t elapsedMs;
};
static_assert(sizeof(_RP_RouteResult_t) == 172, "route-plan result record is 172 bytes");
static_assert(std::is_trivially_copyable<_RP_RouteResult_t>::value, "result records are copied whole");

// Statuses of route-plan results shared by the planners (the service's own
// codes 1 to 6 and the offline planner's codes come from them).
enum : uint32_t {
    kRouteStatusOk = 0,
    kRouteStatusEmptyReply = 0x1000000,
    kRouteStatusBadJson = 0x10000000,
    kRouteStatusChoose = 0x20000000,
    kRouteStatusNetwork = 0x30000000,
    kRouteStatusNoShape = 0x40000000,
    kRouteStatusCancelled = 0x50000000,
};

// The words of a result status. Code 6 is the offline planner's failure but
// the online service's error 6, so the planner that gave it is named.
enum class RPPlanner { Offline, Online };
std::string RouteStatusText(uint32_t status, RPPlanner planner);

// The words of a manoeuvre's turn code (0 to 28; codes without a meaning
// read "turn code N").
std::string RPTurnCodeText(int code);

}  // namespace navi
