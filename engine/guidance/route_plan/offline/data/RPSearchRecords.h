#pragma once
// Records that the route database hands to the offline search and that the
// search keeps per reached link: neighbour items, route points with their
// projection onto the network, and search vertices.
#include <cstdint>
#include <type_traits>

#include "engine/guidance/route_plan/offline/data/RPDBTypes.h"

namespace navi {

// One neighbour of a node, as the route database produces them for the
// search (attach, expansion, level promotion).
struct _RP_RelationVertexItem_t {
    uint32_t linkId[3];  // full link id of the link by which the node is reached
    uint32_t nodeId[2];  // the node reached
    uint32_t flags;      // see the kRPItem* bits
    uint32_t turnValue;  // of the turn onto the link, 0 when none
    uint32_t cost;       // metres
};
static_assert(sizeof(_RP_RelationVertexItem_t) == 32, "neighbour item is 32 bytes");

// Bits of _RP_RelationVertexItem_t::flags (and of the search vertices'
// flags, which keep them): what the node reached says (its flags and
// transitions), what the link it is reached by says (its direction code
// and class), and the turn made at the node.
constexpr uint32_t kRPItemEndNode = 1u << 0;          // the node is the link's end node
constexpr uint32_t kRPItemNodeFlag22 = 1u << 1;
constexpr uint32_t kRPItemNodeFlag23 = 1u << 2;
constexpr RPField kRPItemFirstTransition{3, 15};
constexpr RPField kRPItemTransitionCount{18, 7};
constexpr RPField kRPItemDirection{25, 2};
constexpr uint32_t kRPItemNodeFlag31 = 1u << 27;
constexpr uint32_t kRPItemClass7 = 1u << 28;          // the link's road class is 7
constexpr RPField kRPItemTurnKind{29, 3};             // the turn kind at the node, less one
// The bits of the link an item is reached by; the rest are the node's.
constexpr uint32_t kRPItemLinkBits =
    kRPItemEndNode | kRPItemDirection.Put(~0u) | kRPItemClass7 | kRPItemTurnKind.Put(~0u);
constexpr uint32_t kRPItemNodeBits = ~kRPItemLinkBits;

inline uint32_t RPItemFirstTransition(uint32_t flags) { return kRPItemFirstTransition.Get(flags); }
inline uint32_t RPItemTransitionCount(uint32_t flags) { return kRPItemTransitionCount.Get(flags); }
inline uint32_t RPItemDirection(uint32_t flags) { return kRPItemDirection.Get(flags); }
inline int RPItemTurnKind(uint32_t flags) { return static_cast<int>(kRPItemTurnKind.Get(flags)) + 1; }
inline uint32_t RPItemWithTurnKind(uint32_t flags, int turnKind) {
    return (flags & ~kRPItemTurnKind.Put(~0u)) | kRPItemTurnKind.Put(static_cast<uint32_t>(turnKind - 1));
}

// The record at 4-byte packing: the layout puts doubles at offsets 4 and 12,
// as the planner and its builders read them.
#pragma pack(push, 4)

// Where a route point lies on the network: written when a point is attached.
struct _RP_ProjRecord_t {
    uint32_t reserved;        // not written by the route database
    double x;                 // position, degrees
    double y;
    float speed;
    float heading;            // degrees
    float bearing;            // of the link at the foot point, in the chosen direction
    float historicHeading;    // heading match only
    float confidence;         // heading match only, 0 to 1
    int32_t footX;            // 1e-5 degree
    int32_t footY;
    uint32_t distance;        // position to foot point, metres (truncated)
    uint32_t linkId[3];       // full link id
    uint16_t linkLength;      // metres (the region link's length)
    uint16_t distAlong;       // from the link's start to the foot point, at most linkLength
    uint32_t segmentIndex;    // shape segment holding the foot point
    uint32_t direction;       // the link's direction code
};
static_assert(sizeof(_RP_ProjRecord_t) == 76, "projection record is 76 bytes");

// Point data of a plain position (route point kind 0).
struct _RP_RoutePos_t {
    int32_t kind;             // the destination's kind word
    double x;                 // 1e-5 degree (whole numbers)
    double y;
    unsigned char reserved[56];
};
static_assert(sizeof(_RP_RoutePos_t) == 76, "route position is 76 bytes");

// One end of a route section.
struct _RP_RoutePoint_t {
    int32_t kind;             // 0 a position, 1 the vehicle's matched position, 2 a network node
    union {
        _RP_RoutePos_t pos;   // kind 0
        _RP_ProjRecord_t proj;  // kind 1
    };
    uint32_t tail;            // derived from the request by the planner
};
static_assert(sizeof(_RP_RoutePoint_t) == 84, "route point is 84 bytes");

#pragma pack(pop)

constexpr int32_t kRPPointPosition = 0;
constexpr int32_t kRPPointMatched = 1;
constexpr int32_t kRPPointNode = 2;

// A link traversal reached by a search.
struct _RP_Vertex_Ex_t {
    uint32_t linkId[3];       // full link id of the link by which the node is reached
    uint32_t nodeId[2];       // the node reached
    uint32_t flags;           // as the neighbour item gives it; bits 29-31 written by the search
    uint32_t g;               // cost from the search's origin
    uint32_t h;               // estimate to the search's target
    uint32_t heapSlot;        // bit 31 in the heap, bits 0-30 its slot
    _RP_Vertex_Ex_t* prev;    // previous vertex on the search tree, null for a seed
    _RP_Vertex_Ex_t* next;    // next vertex of the same map at the same node
};

// The first six words of a vertex: one element of an assembled path.
struct _RP_Vertex_t {
    uint32_t linkId[3];
    uint32_t nodeId[2];
    uint32_t flags;
};
static_assert(sizeof(_RP_Vertex_t) == 24, "path element is 24 bytes");
static_assert(std::is_trivially_copyable<_RP_Vertex_Ex_t>::value, "vertices are stored in a paged deque");

}  // namespace navi
