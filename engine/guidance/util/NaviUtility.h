#pragma once
// Stateless helpers shared by route planning, guidance and positioning: road
// class and attribute predicates, turn codes, encoded shapes, text helpers,
// display rounding and the day of the week.
#include <cstdint>

#include "engine/guidance/util/NaviAString.h"
#include "vi/vos/VTempl.h"

struct cJSON;

namespace navi {

class CRoute;
class CRPLink;

// A point in degrees (x longitude, y latitude).
struct _VDPoint {
    double x;
    double y;
};

using CNaviAStringArray = _tamor_vi::CVArray<CNaviAString, CNaviAString&>;

// A figure of route data as a whole int32, cut to the range (NaN as 0): a
// damaged file can hold any double, and converting one outside the range
// is undefined.
int32_t TruncI32(double v);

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

    // True when link carries attribute bit 0x8000, or a route link with it
    // lies within 30 m along the route of the position offset metres along
    // link. False for a missing or invalid route or a null link. It walks a
    // route, so it is built with the route model (route planning library).
    static bool IsNearAttr0x8000Link(const CRoute* route, const CRPLink* link, unsigned offset);

    // Manoeuvre kind of turn codes 1..34; other codes leave kind unchanged.
    static void TurnKindToManeuverKind(const unsigned* turn, unsigned* kind);

    // Decodes an encoded shape of the online route service: a lead character
    // ("*", "-" or "."), parts ending in ";", each part a run of pairs (the
    // first absolute, the others differences) in 1e-5 degree units. 1, 2 when
    // a part is malformed (points of earlier parts stay), 3 for an invalid
    // argument. A part is malformed when it holds a character outside the 64
    // digits "?".."~", a value wider than 32 bits, an odd number of integers,
    // or, after the lead ".", more than two.
    static int ParserShapePoints(const char* text, _tamor_vi::CVArray<_VDPoint>* out);

    // Cuts text at each sep; an empty piece (between two seps or before the
    // first) becomes "null"; a sep at the very end adds nothing. Always 1.
    static int SplitString(const char* text, CNaviAStringArray* out, char sep);

    // length bytes of UTF-8 (up to the zero byte when negative) as a new GBK
    // text from the engine allocator; *size gets its bytes with the
    // terminator. Null for null or empty input or when memory is out.
    static char* Utf8ToMultiByte(const char* utf8, int length, int* size);
    static void FreeMultiByte(char* text);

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
