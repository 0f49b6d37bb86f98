#pragma once
// Records of the offline two-ended search beside the search records of the
// route database: modes, meeting records and the calculation request the
// offline factory fills.
#include <cstdint>
#include <type_traits>


namespace navi {

// Records the route database hands to the search.
struct _RP_Vertex_Ex_t;
struct _RP_Vertex_t;
struct _RP_RelationVertexItem_t;
struct _RP_ProjRecord_t;
struct _RP_RoutePoint_t;

// Calculation modes (route preferences) of the offline search.
enum : uint32_t {
    kRPModeFast = 1,       // time
    kRPModeTimeAlt = 2,    // time
    kRPModeShort = 4,      // distance
    kRPModeEconomic = 8,   // distance with penalties
    kRPModeTime16 = 16,    // time
    kRPModeOnlineOnly = 32,  // no offline cost rule
};
constexpr int kRPMaxModes = 5;
constexpr int kRPMaxMeetings = 12;

// Result codes of the offline calculation beyond the route database's.
enum : int {
    kRPCalcNoStartData = 9,
    kRPCalcNoLaterDestData = 10,
    kRPCalcNoDestData1 = 11,  // 11 + i for destinations 0 to 4
    kRPCalcSameLink = 16,
};

// Where the two searches of a mode met.
struct _RP_MeetRecord_t {
    _RP_Vertex_Ex_t* forward;
    _RP_Vertex_Ex_t* backward;
    uint32_t cost;  // g of both sides plus the junction between them
    int32_t turnKind;
};

// Vertex word helpers.
inline uint32_t RPVertexNodeLevel(const uint32_t nodeId[2]) { return (nodeId[0] >> 24) & 3; }
inline uint32_t RPVertexLinkNumber(const uint32_t linkId[3]) { return linkId[0] & 0x0FFFFFFF; }
constexpr uint32_t kRPVertexInHeap = 0x80000000u;

constexpr int kRPMaxDestinations = 32;
constexpr int kRPMaxAvoidLinks = 64;

// What the offline factory asks of one calculation.
struct _RP_CalcRequest_t {
    int32_t useTime;    // non-zero: historical speeds apply
    uint8_t hour;       // departure
    uint8_t minute;
    int32_t startKind;  // non-zero: the start is the vehicle's matched position
    unsigned char startData[76];  // projection record when startKind is set
    double startX;      // degrees
    double startY;
    // Vehicle state at the start, handed to the start-link lookup of the
    // first section.
    int32_t speed;
    int32_t heading;
    float histHeading;
    float confidence;
    int32_t word80;     // give the route point record's final word
    int32_t word84;
    int32_t destCount;
    struct {
        int32_t kind;
        double x;  // degrees
        double y;
    } dests[kRPMaxDestinations];
    uint32_t modeBits;
    int32_t avoidCount;
    uint32_t avoid[kRPMaxAvoidLinks][3];
};

}  // namespace navi
