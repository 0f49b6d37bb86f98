#pragma once
// The engine's two message records. Inbound messages drive the engine
// thread: the guidance interface, the geolocation thread and the route-plan
// result callback post them. Outbound messages carry everything the user
// interface must know; the engine announces each to the logic layer's
// callback by id and type, and the callback fetches it by id.
//
// Both records are passed between threads as memory copies, zero-filled
// before they are written; fields keep their order and fixed widths.
#include <cstdint>

#include "engine/guidance/geolocate/PositioningRecords.h"
#include "engine/guidance/navi_control/NaviEngineRecords.h"
#include "engine/guidance/route_plan/RPDefine.h"

namespace navi {

// Inbound message types.
enum : int32_t {
    kInSetCalcMode = 1,
    kInCalcRoute = 2,
    kInRemoveRoute = 3,
    kInSelectRoute = 4,
    kInStartRouteGuide = 5,
    kInStopRouteGuide = 6,
    kInLocation = 7,
    kInRouteResult = 8,
    kInManualPlaySound = 9,
    kInGPSFixState = 10,
};

// Kinds of an inbound GPS fix-state message.
enum : int32_t { kGPSFirstFix = 2, kGPSFixRegained = 3, kGPSFixLost = 4 };

#pragma pack(push, 4)

struct _Navi_Message_t {
    int32_t type;  // 1..10; 0 is taken from the queue and dropped
    int32_t word;  // the calculation id of type 2, else 0
    union {
        int32_t calcModeBits;  // type 1
        struct {
            _NE_CalcRouteTime_t time;
            int32_t fromVehicle;
        } calc;                       // type 2
        int32_t routeBit;             // type 4
        _Location_Result_t location;  // type 7
        _RP_RouteResult_t result;     // type 8
        struct {
            int32_t kind;  // kGPSFirstFix, kGPSFixRegained, kGPSFixLost
            int32_t hasResult;
        } gpsState;  // type 10
    } payload;
};

#pragma pack(pop)

static_assert(sizeof(_Navi_Message_t) == 316, "inbound message is 316 bytes");

// Outbound message types.
enum : int32_t {
    kOutEvent = 1,
    kOutVoice = 2,
    kOutNaviStatus = 3,
    kOutMapRefresh = 4,
    kOutGPSState = 5,
    kOutRouteResult = 6,
    kOutRoadName = 7,
    kOutSimpleMap = 8,
    kOutRasterExpandMap = 9,
    kOutGuideBlock = 11,
    kOutDirectBoard = 12,
    kOutAssistantMap = 13,
    kOutRemainInfo = 14,
};

// Kinds of a map refresh (type 4).
enum : int32_t {
    kRefreshRouteLine = 1,
    kRefreshStart = 2,
    kRefreshVia1 = 3,  // 3..6 via points 1..4
    kRefreshDest = 7,
    kRefreshVehicle = 8,
    kRefreshRouteCleared = 11,
    kRefreshRoadCondition = 12,
};

// Type 1.
struct _NE_Event_MessageContent_t {
    int32_t event;  // 1 preferences set, 2 calculated, 3 removed, 4 selected, 5 guidance started, 6 stopped
    int32_t one;    // always 1
};

// Type 2. attributes[0..3] hold the matched position's two doubles for the
// engine's own prompts; read them by copying.
struct _NE_Voice_MessageContent_t {
    int32_t voiceType;
    int32_t voiceMode;
    int32_t attributes[7];
    uint32_t tick;
    unsigned short* text;  // engine allocator, owned by the message; null without text
    int32_t textLength;    // UTF-16 units
};

// Type 4.
struct _NE_VehicleLine_MessageContent_t {
    float angle;  // vehicle heading for kind 8, else -1
    int32_t kind;
    _NE_Pos_t* points;  // owned by the message
    int32_t pointCount;
    _NE_RoadCondition_Item_t* items;  // owned by the message
    int32_t itemCount;
    int32_t route;
    int32_t absShapeIdx;
    double matchedPos[2];
    int32_t jumpCount;
    int32_t routeDist;
    int32_t speed;
};

// Type 5.
struct _NE_GPSState_MessageContent_t {
    int32_t one;  // always 1
    int32_t hasResult;
    int32_t fixed;
    int32_t zero;
    int32_t lost;
};

// Type 8.
struct _NE_SimpleMap_MessageContent_t {
    int32_t action;  // 1 show, 2 update, 3 hide
    uint8_t block[1612];
    int32_t remainingDist;
    int32_t refValue;
    int32_t extraValue;
    unsigned short picture[32];
    unsigned short text[32];
};

// Types 9 and 12 share one layout.
struct _NE_RasterExpandMap_MessageContent_t {
    int32_t action;
    unsigned short names[3][32];
    unsigned short text[32];
    int32_t remainingDist;
    int32_t refValue;
    int32_t extraValue;
};
using _NE_DirectBoard_MessageContent_t = _NE_RasterExpandMap_MessageContent_t;

// Type 11.
struct _NE_GuideBlock_MessageContent_t {
    int32_t action;
    uint8_t block[368];
};

// Type 13.
struct _NE_AssistantMap_MessageContent_t {
    int32_t action;
    int32_t signKind;  // 0..9
    unsigned short icon[32];
    int32_t signValue;
    int32_t subKind;
    int32_t variant;
    int32_t remainingDist;
    int32_t refValue;
};

// Type 14.
struct _NE_RemainInfo_MessageContent_t {
    int32_t action;
    int32_t refValue;
    int32_t extraValue;
};

struct _NE_OutMessage_t {
    int32_t id;
    int32_t type;  // 1..14
    union {
        _NE_Event_MessageContent_t event;
        _NE_Voice_MessageContent_t voice;
        _NE_NaviStatus_t status;
        _NE_VehicleLine_MessageContent_t refresh;
        _NE_GPSState_MessageContent_t gps;
        _RP_RouteResult_t result;
        unsigned short roadName[32];
        _NE_SimpleMap_MessageContent_t simpleMap;
        _NE_RasterExpandMap_MessageContent_t rasterMap;
        _NE_DirectBoard_MessageContent_t directBoard;
        _NE_GuideBlock_MessageContent_t guideBlock;
        _NE_AssistantMap_MessageContent_t assistant;
        _NE_RemainInfo_MessageContent_t remain;
    } content;
};

static_assert(sizeof(_NE_SimpleMap_MessageContent_t) == 1756, "the simple map is the largest content");
static_assert(std::is_trivially_copyable<_NE_OutMessage_t>::value, "outbound messages are copied as memory");

// The outbound id after id: one up, and -1 is skipped.
inline int32_t NextOutMessageId(int32_t id) {
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    return next == -1 ? 0 : next;
}

}  // namespace navi
