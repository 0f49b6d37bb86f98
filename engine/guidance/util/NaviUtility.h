#pragma once
// Stateless helpers shared by route planning, guidance and positioning: road
// class and attribute predicates, turn codes, encoded shapes, text helpers,
// display rounding and the day of the week.
#include <cstdint>

struct cJSON;

namespace navi {

class CNaviUtility {
public:
    // Road classes: 0 highway, 1 urban expressway, larger values other roads.
    static bool IsHighway(const int* roadClass);
    static bool IsUrbanExpressway(const int* roadClass);
    static bool IsFastRoad(const int* roadClass);
    // The class test and the main-carriageway rule: attribute bit 0x4 set, or
    // none of 0x8, 0x20, 0x40, 0x80.
    static bool IsHighwayMainRoad(const int* roadClass, const unsigned* attr);
    static bool IsUrbanExpresswayMainRoad(const int* roadClass, const unsigned* attr);
    static bool IsFastRoadMainRoad(const int* roadClass, const unsigned* attr);
    static bool IsMainCarriageway(const unsigned* attr);

    static bool HasAttr0x1(const unsigned* attr);
    static bool HasAttr0x4(const unsigned* attr);
    static bool HasAttr0x8(const unsigned* attr);
    static bool HasAttr0x10(const unsigned* attr);
    static bool HasAttr0x20(const unsigned* attr);
    static bool HasAttr0xC0(const unsigned* attr);
    static bool HasAttr0x400(const unsigned* attr);
    static bool HasAttr0x800(const unsigned* attr);
    static bool HasAttr0x800000(const unsigned* attr);

    // Manoeuvre kind of turn codes 1..34; other codes leave kind unchanged.
    static void TurnKindToManeuverKind(const unsigned* turn, unsigned* kind);

    // Decimal value of s, every character taken as a digit; 0 for null, empty
    // or a text that does not begin with a digit. Wraps like 32-bit unsigned
    // arithmetic on very long texts.
    static int StrToInt(const char* s);

    static cJSON* GetJsonChild(cJSON* node);
    static cJSON* GetJsonNext(cJSON* node);

    // Metres rounded for display: <10 as is, <100 to 10, <500 to 50, <5,000 to
    // 100, <10,000 to 200, else to 1,000; halves round up.
    static void RoundDistance(unsigned distance, int* out);
    // Seconds cut to whole minutes below one day, to whole hours from then on.
    static void RoundDuration(int seconds, int* out);
    // 0 Sunday .. 6 Saturday of a Gregorian date.
    static uint32_t GetWeekday(unsigned year, unsigned month, unsigned day);
};

}  // namespace navi
