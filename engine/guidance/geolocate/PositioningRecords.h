#pragma once
// Records passed between the positioning components: fixes, location
// results, motion-sensor samples, the geolocation configuration and the
// records of road matching.
//
// The fix, the sensor sample and the location result keep the 4-byte packing
// of the phone they were laid out for (68, 52 and 308 bytes): the engine's
// inbound message and the track player carry them by those sizes. Their
// double fields may therefore sit on 4-byte boundaries: read and write them as
// fields, never through a double* to the member.
#include <cstdint>

#include "engine/guidance/navi_control/NaviEngineRecords.h"

namespace navi {

#pragma pack(push, 4)

// One GPS fix or derived position.
struct _GPS_Item_t {
    uint16_t year;  // local date and time of the item
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t pad;       // zero
    int32_t reserved;  // zero
    uint32_t tick;     // NGetTickCount when the item was made
    double x;          // "gcj02ll" longitude
    double y;          // latitude
    float speed;       // m/s
    float angle;       // course, 0 north, clockwise; negative = unknown
    float hPrecision;
    float vPrecision;
    int32_t source;       // 2 GPS fix, 3 dead reckoning, 4 extrapolated along the route
    double segStartDist;  // source 4: link start to the start of the position's segment
    double segOffset;     // source 4: that segment start to the position
};

// One motion-sensor sample.
struct _NE_Sensor_Info_t {
    double yaw;    // device heading, degrees
    double pitch;  // degrees
    double roll;   // degrees
    double ax;     // device-frame acceleration incl. gravity, m/s^2
    double ay;
    double az;
    uint32_t tick;  // ms
};

// The product of one geolocation cycle.
struct _Location_Result_t {
    uint32_t changes;   // bit 0: fixed/drift/lose changed; bit 2: the item changed
    int32_t hasResult;  // 1 GPS or fallbacks, 2 route demo, 3 track replay, 4 line demo, 0 none
    int32_t fixed;
    int32_t drift;
    int32_t lose;
    int32_t driftType;             // reserved, 0
    uint8_t satellites[208];       // last satellite-status record
    _GPS_Item_t item;
    double fixWeight;  // always 1.0
};

#pragma pack(pop)

static_assert(sizeof(_GPS_Item_t) == 68, "GPS item is 68 bytes");
static_assert(sizeof(_NE_Sensor_Info_t) == 52, "sensor sample is 52 bytes");
static_assert(sizeof(_Location_Result_t) == 308, "location result is 308 bytes");

// The geolocation configuration inside the engine configuration record.
struct CGLConfig {
    int32_t demoSpeed = 20;        // m/s of the route demo
    int32_t demoMinSpeed = 1;      // m/s
    int32_t demoMaxSpeed = 100;    // m/s
    int32_t demoStepMs = 200;      // ms one route-demo fetch advances
    int32_t gpsIntervalMs = 1000;  // loop period in modes 1 and 3
    int32_t lineDemoStepMs = 1000; // loop period in mode 4
    int32_t recordResults = 0;     // non-zero: results also go to the track recorder
    int32_t insCalcMaxTime = 10000;
    int32_t aveSpeedCalcMaxTime = 10000;
    int32_t gpsCalcMaxJudgeLinkCnt = 10;
    float gpsPrecision = 101.0f;
};

// The fit of one fix to one link.
struct _MM_MatchLink_Info_t {
    _RP_ShapeIdx_t linkIdx;  // route links: the foot's shape index
    _NE_Pos_t foot;
    double projDist;       // 1e-5 degree units
    double alongDist;      // fast distance, link start to foot
    double segDist;        // fast distance, segment start to foot
    double segBearing;
    double angleDiff;      // -1.0 when the fix angle is unknown
    double lineAngleDiff;
    double weight;         // smaller is better
    int32_t crossKnown;
    int32_t crossAhead;
    double crossDist;
    double crossOtherDist;
    int32_t crossLinkIdx[4];
    int32_t roadClass;
    int32_t linkBias;
    double linkLength;  // metres
};

// The best link of one tree path for one fix.
struct _MM_BranchItem_t {
    int32_t valid;
    int32_t pathIdx;
    int32_t posInPath;
    int32_t treeIdx;
    int32_t reserved;  // zero
    uint32_t segDist;
    uint32_t alongDist;
    uint32_t pathDist;
    float projDist;
    float angleDiff;
    float lineAngleDiff;
    double weight;
    uint32_t tick;
    _NE_Pos_t foot;
};

}  // namespace navi
