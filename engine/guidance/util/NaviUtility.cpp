#include "engine/guidance/util/NaviUtility.h"

#include <cJSON.h>

namespace navi {

bool CNaviUtility::IsHighway(const int* c) { return c && *c == 0; }
bool CNaviUtility::IsUrbanExpressway(const int* c) { return c && *c == 1; }
bool CNaviUtility::IsFastRoad(const int* c) { return c && (*c == 0 || *c == 1); }

bool CNaviUtility::IsMainCarriageway(const unsigned* a) {
    return a && ((*a & 0x4u) != 0 || (*a & (0x8u | 0x20u | 0x40u | 0x80u)) == 0);
}

bool CNaviUtility::IsHighwayMainRoad(const int* c, const unsigned* a) { return IsHighway(c) && IsMainCarriageway(a); }
bool CNaviUtility::IsUrbanExpresswayMainRoad(const int* c, const unsigned* a) {
    return IsUrbanExpressway(c) && IsMainCarriageway(a);
}
bool CNaviUtility::IsFastRoadMainRoad(const int* c, const unsigned* a) { return IsFastRoad(c) && IsMainCarriageway(a); }

bool CNaviUtility::HasAttr0x1(const unsigned* a) { return a && (*a & 0x1u); }
bool CNaviUtility::HasAttr0x4(const unsigned* a) { return a && (*a & 0x4u); }
bool CNaviUtility::HasAttr0x8(const unsigned* a) { return a && (*a & 0x8u); }
bool CNaviUtility::HasAttr0x10(const unsigned* a) { return a && (*a & 0x10u); }
bool CNaviUtility::HasAttr0x20(const unsigned* a) { return a && (*a & 0x20u); }
bool CNaviUtility::HasAttr0xC0(const unsigned* a) { return a && (*a & 0xC0u); }
bool CNaviUtility::HasAttr0x400(const unsigned* a) { return a && (*a & 0x400u); }
bool CNaviUtility::HasAttr0x800(const unsigned* a) { return a && (*a & 0x800u); }
bool CNaviUtility::HasAttr0x800000(const unsigned* a) { return a && (*a & 0x800000u); }

void CNaviUtility::TurnKindToManeuverKind(const unsigned* turn, unsigned* kind) {
    if (!turn || !kind) return;
    // Kinds of turn codes 9..34; codes 1..8 keep their value.
    static const unsigned kFrom9[] = {11, 12, 20, 22, 21, 9,  29, 30, 31, 13, 15, 18, 19,
                                      18, 19, 34, 35, 36, 37, 38, 39, 40, 41, 42, 38, 44};
    unsigned t = *turn;
    if (t >= 1 && t <= 8)
        *kind = t;
    else if (t >= 9 && t <= 34)
        *kind = kFrom9[t - 9];
}

int CNaviUtility::StrToInt(const char* s) {
    if (!s || *s < '0' || *s > '9') return 0;
    uint32_t v = 0;
    for (; *s; ++s) v = v * 10u + static_cast<uint32_t>(static_cast<int>(*s) - '0');
    return static_cast<int>(v);
}

cJSON* CNaviUtility::GetJsonChild(cJSON* node) { return node ? node->child : nullptr; }
cJSON* CNaviUtility::GetJsonNext(cJSON* node) { return node ? node->next : nullptr; }

void CNaviUtility::RoundDistance(unsigned distance, int* out) {
    if (!out) return;
    uint64_t d = distance, step;
    if (d < 10)
        step = 1;
    else if (d < 100)
        step = 10;
    else if (d < 500)
        step = 50;
    else if (d < 5000)
        step = 100;
    else if (d < 10000)
        step = 200;
    else
        step = 1000;
    uint64_t r = (d + step / 2) / step * step;
    *out = static_cast<int>(r > 0x7fffffffu ? 0x7fffffffu : r);
}

void CNaviUtility::RoundDuration(int seconds, int* out) {
    if (!out) return;
    *out = seconds < 86400 ? seconds - seconds % 60 : seconds - seconds % 3600;
}

static bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t CNaviUtility::GetWeekday(unsigned year, unsigned month, unsigned day) {
    static const int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int64_t y = static_cast<int64_t>(year) - 1;
    int64_t days = 365 * y + y / 4 - y / 100 + y / 400;
    if (month >= 1 && month <= 12)
        days += kDaysBefore[month];
    else if (month > 12)
        days += 365 + static_cast<int64_t>(month - 13) * 30;
    if (month > 2 && IsLeapYear(year)) days += 1;
    days += static_cast<int64_t>(day) - 1;
    // 1 January of year 1 was a Monday.
    int64_t w = (days + 1) % 7;
    return static_cast<uint32_t>(w < 0 ? w + 7 : w);
}

}  // namespace navi
