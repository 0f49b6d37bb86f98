// Cost model of the offline search: time slots, link speeds and costs per
// rule, turn kinds and junction waits, and the heuristic. All arithmetic is
// unsigned 32-bit with truncating division, as the tuned constants assume.
#include "engine/guidance/route_plan/offline/search/RPRouteCalculateCost.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

namespace navi {

int CRPRouteCalculate::TimeSlotOf(int weekday, int hour, int minute) {
    if (hour > 23 || hour < 0) hour = 0;
    int m = hour * 60 + minute;
    bool weekend = weekday == 0 || weekday == 6;
    if (weekend) {
        if (m < 360) return 12;
        if (m < 480) return 13;
        if (m < 720) return 14;
        if (m < 1080) return 15;
        if (m < 1200) return 16;
        if (m < 1320) return 17;
        return 0;
    }
    if (m < 360 || m >= 1380) return 0;
    static const int kBounds[11] = {390, 420, 450, 480, 600, 900, 1020, 1140, 1200, 1320, 1380};
    for (int i = 0; i < 11; ++i)
        if (m < kBounds[i]) return i + 1;
    return 0;
}

uint32_t CRPRouteCalculate::LevelRiseThreshold(uint32_t D, uint32_t profile, uint32_t cur) {
    static const uint32_t kTable[6] = {250, 950, 250, 100, 200, 100};
    uint32_t i = D > 49999 ? 2 * profile + cur : 2 + cur;
    // A profile beyond the table never rises rather than reading past it.
    return (profile < 3 && i < 6) ? kTable[i] : 0xFFFFFFFFu;
}

int CRPRouteCalculate::ModeTable(unsigned modeBits, uint32_t out[kRPMaxModes]) {
    static const uint32_t kOrder[6] = {1, 4, 2, 8, 16, 32};
    int n = 0;
    for (uint32_t b : kOrder) {
        if (!(modeBits & b)) continue;
        // Mode 32 has no offline cost rule: it is planned online only.
        if (b == kRPModeOnlineOnly) continue;
        if (n == kRPMaxModes) break;
        out[n++] = b;
    }
    return n;
}

}  // namespace navi
