/*
 * Turns packed link and node records into the numbers a route search adds up. A mode is first
 * mapped to a rule, and the rule decides whether a link is priced by travel time in hundredths of
 * a second or by weighted length. Turns are priced apart from links: headings unpacked from both
 * links give an angle, the angle a turn kind, and the kind scales a wait looked up by speed
 * columns. The heuristics return estimates in the unit of the matching link cost, so the two can
 * be added. Nothing here keeps state; results depend on the arguments alone.
 */
#pragma once
// The cost rules the search applies at every neighbour, inline: link speed
// and cost per rule, turn kind and junction wait, heuristic. All arithmetic
// is unsigned 32-bit with truncating division, as the tuned constants assume.
#include <cmath>
#include <cstdint>

#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

namespace navi {

namespace rpcost {

// Metres per second by road class (rows 1 to 5) and speed column.
constexpr int32_t kSpeedRows[5][8] = {
    {30, 27, 24, 21, 19, 18, 17, 15}, {23, 21, 20, 18, 15, 13, 12, 11}, {20, 19, 18, 14, 13, 11, 10, 9},
    {17, 16, 14, 13, 11, 10, 6, 3},   {11, 10, 8, 7, 6, 4, 3, 1},
};

// Hundredths of a second by the speed columns of the two links.
constexpr int32_t kWait[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 283, 288, 543, 352, 403, 446, 500},
    {0, 553, 295, 298, 364, 370, 337, 400},
    {0, 479, 358, 408, 461, 499, 545, 455},
    {0, 490, 367, 468, 446, 557, 667, 642},
    {0, 409, 402, 523, 563, 549, 748, 688},
    {0, 411, 373, 480, 662, 743, 739, 1628},
    {200, 300, 400, 579, 746, 792, 1567, 2390},
};

// NE_NormalizeAngleInt, inline: the search turns at every neighbour.
inline int Normalise(int a) {
    int v = a % 360;
    // The remainder keeps the sign of its dividend, so -90 stays -90 and needs the added turn to
    // become 270.
    return v < 0 ? v + 360 : v;
}

inline uint32_t Mul(uint32_t x, uint32_t kind) {
    switch (kind) {
        case 2:
        case 3:
            // One and a half times in whole numbers, the half truncated: 283 becomes 283 + 141 =
            // 424.
            return x + x / 2;
        case 4:
            return x * 3;
        case 5:
            return x * 4;
        case 6:
        case 7:
        case 8:
            return x * 2;
        default:
            return x;
    }
}

// Historical speed of a slot in metres per second, 0 when none is stored.
inline uint32_t HistorySpeed(const _RPDB_CalcLink_t& l, int slot) {
    uint32_t bearing = l.linkId[2];
    if (slot == 0) return ((bearing >> 30) & 3) * 10;
    if (slot == 12) return ((bearing >> 28) & 3) * 10;
    // Eight four-bit fields, slot 1 in the top bits: slot 3 shifts by 20. A step is 3, so the
    // highest speed is 45.
    if (slot >= 1 && slot <= 8) return ((l.history[0] >> (28 - 4 * (slot - 1))) & 0xF) * 3;
    // Slot 12 is absent because its two-bit field was read above; position, not slot number, sets
    // the shift, so slot 13 at index 3 shifts by 16.
    static const int kBSlots[8] = {9, 10, 11, 13, 14, 15, 16, 17};
    for (int i = 0; i < 8; ++i)
        if (kBSlots[i] == slot) return ((l.history[1] >> (28 - 4 * i)) & 0xF) * 3;
    return 0;
}

}  // namespace rpcost

// Rules 1 and 16, which CalcLinkCost also prices, are not produced here. An unlisted mode gives 0,
// for which CalcLinkCost writes no cost.
inline uint32_t CRPRouteCalculate::RuleOfMode(uint32_t mode) {
    switch (mode) {
        case kRPModeFast:
        case kRPModeTimeAlt:
        case kRPModeTime16:
            return 2;
        case kRPModeShort:
            return 4;
        case kRPModeEconomic:
            return 8;
        default:
            return 0;
    }
}

// Writes at least 1 whenever it returns 1, since the smallest table entry is 1; CalcLinkCost
// relies on that to divide.
inline int CRPRouteCalculate::GetLinkSpeed(const _RPDB_CalcLink_t* link, int* speed) {
    if (!speed) return 3;
    if (!link) {
        *speed = 1;
        return 1;
    }
    uint32_t cls = RPLinkRoadClass(*link);
    uint32_t kind = RPLinkKind(*link);
    if (cls == 0 || cls == 7 || kind == 7 || kind == 8 || kind == 9) {
        *speed = 1;
    } else if (cls == 6) {
        // No row is tuned for class 6; it is treated like the slowest class.
        *speed = rpcost::kSpeedRows[4][RPLinkSpeedColumn(*link)];
    } else {
        *speed = rpcost::kSpeedRows[cls - 1][RPLinkSpeedColumn(*link)];
    }
    return 1;
}

inline int CRPRouteCalculate::CalcLinkCost(uint32_t D, uint32_t rule, int useTime, int timeSlot,
                                           const _RPDB_CalcLink_t* link, uint32_t lengthOverride, uint32_t* cost) {
    if (!link || !cost) return 3;
    uint32_t L = lengthOverride ? lengthOverride : RPLinkLength(*link);
    int s = 1;
    GetLinkSpeed(link, &s);
    if (useTime && (rule == 1 || rule == 2 || rule == 8) && (link->linkId[2] & (1u << 15)) && timeSlot >= 0 &&
        timeSlot <= 17) {
        // Zero means no stored speed, so the table speed stays and the divisor below cannot become
        // 0.
        uint32_t h = rpcost::HistorySpeed(*link, timeSlot);
        if (h) s = static_cast<int>(h);
    }
    uint32_t cls = RPLinkRoadClass(*link);
    uint32_t kind = RPLinkKind(*link);
    // Length 150 at speed 17 gives 15000 / 17 = 882. The product wraps for lengths above 42949672.
    uint32_t t = L * 100u / static_cast<uint32_t>(s);
    if (cls != 0) {
        // The conditions share one doubling, however many of them hold.
        if ((link->attr & (1u << 13)) || (link->attr & (1u << 15)) || kind == 8) t *= 2;
    } else {
        t *= 10;
    }
    switch (rule) {
        case 1:
        case 2:
        case 16:
            *cost = (cls == 5 && kind > 4) ? 2 * t : t;
            break;
        case 4:
            if (cls == 5 && D >= 10001) {
                *cost = 2 * L;
            } else if (kind >= 6) {
                *cost = L + L / 5;
            } else {
                *cost = L;
            }
            break;
        // Priced by length; the first matching branch alone sets the weight, then the attribute
        // bits multiply it by five. With D at 60000, length 100 and bit 0 set cost 200, or 1000 if
        // bit 14 is set too.
        case 8: {
            uint32_t c = L;
            if (kind == 8) {
                c = L + L / 2;
            } else if (link->attr & 1u) {
                c = D <= 49999 ? 3 * L : 2 * L;
            } else if (cls == 4 && D >= 10001) {
                c = 3 * L;
            } else if (cls == 5 && D >= 10001) {
                c = 5 * L;
            }
            if (link->attr & ((1u << 14) | (1u << 15))) c *= 5;
            *cost = c;
            break;
        }
        default:
            break;
    }
    return 1;
}

inline int CRPRouteCalculate::TurnKindOf(int d) {
    d = rpcost::Normalise(d);
    // The straight range wraps through zero, hence the "or": 350 and 10 both land here.
    if (d < 24 || d >= 338) return kRPTurnStraight;
    if (d <= 45) return kRPTurnSlightRight;
    if (d <= 135) return kRPTurnRight;
    if (d <= 157) return kRPTurnSharpRight;
    if (d <= 203) return kRPTurnUTurn;
    if (d <= 225) return kRPTurnSharpLeft;
    if (d <= 315) return kRPTurnLeft;
    return kRPTurnSlightLeft;
}

// Two six-bit headings in steps of ten degrees, one for each end of the link. Travel against the
// link uses the other end's field turned by 180.
inline int CRPRouteCalculate::LeavingHeading(const _RPDB_CalcLink_t& link, uint32_t flag) {
    uint32_t b = link.linkId[2];
    if (flag & 1u) return rpcost::Normalise(static_cast<int>(b & 0x3F) * 10);
    return rpcost::Normalise(static_cast<int>((b >> 6) & 0x3F) * 10 + 180);
}

inline int CRPRouteCalculate::ArrivingHeading(const _RPDB_CalcLink_t& link, uint32_t flag) {
    uint32_t b = link.linkId[2];
    if (flag & 1u) return rpcost::Normalise(static_cast<int>((b >> 6) & 0x3F) * 10);
    return rpcost::Normalise(static_cast<int>(b & 0x3F) * 10 + 180);
}

inline int CRPRouteCalculate::CalcTurn(int direction, const _RPDB_CalcNode_t& node, const _RPDB_CalcLink_t& linkA,
                                       uint32_t flagA, const _RPDB_CalcLink_t& linkB, uint32_t flagB, int* turnKind,
                                       uint32_t* junctionCost) {
    if (!turnKind || !junctionCost) return 3;
    // The backward search walks against the traffic: B is arrived on, A left.
    const _RPDB_CalcLink_t& arrived = direction == kRPForward ? linkA : linkB;
    // Walking backward, both flags are flipped so that the headings describe real travel from B to
    // A.
    int arriving = direction == kRPForward ? ArrivingHeading(linkA, flagA) : ArrivingHeading(linkB, flagB ^ 1u);
    int leaving = direction == kRPForward ? LeavingHeading(linkB, flagB) : LeavingHeading(linkA, flagA ^ 1u);
    int kind = TurnKindOf(leaving - arriving);
    *turnKind = kind;
    uint32_t outs = RPNodeOutCount(node);
    uint32_t ins = RPNodeInCount(node);
    // Columns 3 and 4 give 461; turn kind 4 triples it to 1383, and a charged junction with two or
    // more ins ends at 1383 + 691 = 2074.
    uint32_t w =
        outs >= 2 ? static_cast<uint32_t>(rpcost::kWait[RPLinkSpeedColumn(linkA)][RPLinkSpeedColumn(linkB)]) : 0;
    w = rpcost::Mul(w, static_cast<uint32_t>(kind));
    // This exit skips the test below, so the doubled wait applies whatever the arrived link's kind
    // or direction.
    if (RPNodeFlag23(node)) {
        *junctionCost = 2 * w;
        return 1;
    }
    uint32_t k = RPLinkKind(arrived);
    uint32_t j = RPLinkDirection(arrived);
    // With exactly two outs, only directions 2 and 3 are charged; directions 0 and 1 need a third.
    bool charged = k >= 2 && ((j <= 1 && outs > 2) || ((j == 2 || j == 3) && outs >= 2));
    *junctionCost = charged ? (ins >= 2 ? w + w / 2 : w) : 0;
    return 1;
}

inline uint32_t CRPRouteCalculate::Heuristic(uint32_t mode, uint32_t D, uint32_t x) {
    if (D <= 1999) return 0;
    switch (mode) {
        case kRPModeFast:
        case kRPModeTimeAlt:
        case kRPModeTime16: {
            uint32_t v = 13;
            // The bands exclude their lower bound: D of 50000 still divides by 13, 50001 by 27.
            // Beyond 1900000 the divisor is 13 again.
            if (D > 50000 && D <= 1000000) {
                v = 27;
            } else if (D > 1000000 && D <= 1900000) {
                v = 8;
            }
            return x * 100u / v;
        }
        case kRPModeShort:
            // The doubled estimate can exceed the true remaining length, which favours progress to
            // the goal over a proven shortest path.
            return D <= 2999999 ? x : 2 * x;
        case kRPModeEconomic:
            return D <= 1499999 ? x : 2 * x;
        default:
            return 0;
    }
}

inline uint32_t CRPRouteCalculate::ShortHeuristic(uint32_t D, int64_t dx, int64_t dy, uint32_t eastMilli,
                                                  uint32_t northMilli) {
    if (D <= 1999) return 0;
    // Scales are in thousandths, removed after the root: 300 and 400 at scale 1000 give 500.
    // Doubles keep the squares from overflowing.
    const double east = static_cast<double>(dx) * eastMilli, north = static_cast<double>(dy) * northMilli;
    return static_cast<uint32_t>(std::sqrt(east * east + north * north) / 1000.0);
}

inline uint32_t CRPRouteCalculate::MeetingLimit(uint32_t mode) {
    return (mode == kRPModeShort || mode == kRPModeEconomic) ? 3 : kRPMaxMeetings;
}

}  // namespace navi
