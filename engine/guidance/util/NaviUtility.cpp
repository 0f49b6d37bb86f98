/*
 * Stateless helpers of the engine: decoding compressed shape texts into points, splitting and
 * converting text, testing class codes and attribute bits, and rounding and calendar arithmetic.
 * Shape parsing builds on SplitString and decodes each part by itself. The main-road tests combine
 * a class test with IsMainCarriageway.
 */
#include "engine/guidance/util/NaviUtility.h"

#include <cJSON.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/guidance/util/NaviMem.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VLog.h"

namespace navi {

// Cuts towards zero, so -3.7 becomes -3. NaN and values outside the range are handled first,
// because converting them directly is undefined behaviour.
int32_t TruncI32(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

namespace {

// The integers of one part of an encoded shape: 5-bit chunks, low first, of
// the digits "?".."~" (value = character - 63); bit 0x20 continues a value.
// false for any other character and for a value wider than 32 bits. A value
// left unfinished at the end of the part is dropped.
bool DecodeShapePart(const char* s, std::vector<int32_t>& out) {
    uint64_t acc = 0;
    int shift = 0;
    for (; *s; ++s) {
        int v = static_cast<int>(static_cast<unsigned char>(*s)) - 63;
        if (v < 0 || v >= 64) return false;
        // Seven chunks, at shifts 0 to 30, can hold 35 bits. An eighth is refused here, and excess
        // bits in the seventh are caught by the check on acc below.
        if (shift > 30) return false;
        acc |= static_cast<uint64_t>(v & 0x1f) << shift;
        if (v & 0x20) {
            shift += 5;
            continue;
        }
        if (acc >> 32) return false;
        uint32_t b = static_cast<uint32_t>(acc);
        // The lowest bit carries the sign and the rest the size: 6 becomes 3, and 5 becomes -3.
        // For example "gE" gives 8 + 6 * 32 = 200 and thus 100.
        out.push_back(static_cast<int32_t>((b >> 1) ^ (0u - (b & 1u))));
        acc = 0;
        shift = 0;
    }
    return true;
}

}  // namespace

// Expects a mark ('*', '-' or '.') followed by parts that each end in ';', which is no digit of
// the encoding. Returns 1 on success, 3 for unusable arguments with out untouched, and 2 for a bad
// part, in which case the points of the earlier parts remain in out.
int CNaviUtility::ParserShapePoints(const char* text, _tamor_vi::CVArray<_VDPoint>* out) {
    std::size_t len = text ? std::strlen(text) : 0;
    if (!out || len == 0 || text[len - 1] != ';' || (text[0] != '*' && text[0] != '-' && text[0] != '.')) {
        _tamor_vi::CVLog::Log(4, "%s", "CNaviUtility::ParserShapePoints Invalid Param\n");
        return 3;
    }
    out->RemoveAll();
    CNaviAStringArray parts;
    SplitString(text + 1, &parts, ';');
    std::vector<int32_t> ints;
    for (int i = 0; i < parts.GetSize(); ++i) {
        ints.clear();
        const char* part = parts[i].GetBuffer();
        // Values come in pairs, and after the mark '.' a part may hold one point at most. An empty
        // part arrives from SplitString as "null"; its four letters all carry the continue bit, so
        // it yields no values and no point.
        if (!DecodeShapePart(part ? part : "", ints) || ints.size() % 2 != 0 || (text[0] == '.' && ints.size() > 2)) {
            _tamor_vi::CVLog::Log(4, "%s", "CNaviUtility::ParserShapePoints Fail\n");
            return 2;
        }
        // The first pair of a part is absolute and later ones are differences: 200, 100, 3, -2
        // give (200, 100) and (203, 98) before the division. The sums are 64 bits wide so that
        // adding 32-bit values does not overflow.
        int64_t x = 0, y = 0;
        for (std::size_t k = 0; k < ints.size(); k += 2) {
            x += ints[k];
            y += ints[k + 1];
            out->Add(_VDPoint{static_cast<double>(x) / 100000.0, static_cast<double>(y) / 100000.0});
        }
    }
    return 1;
}

// Replaces the content of out with the pieces of text. An empty piece between separators is stored
// as "null", but nothing is added after a final separator: "a;;b;" gives "a", "null", "b".
int CNaviUtility::SplitString(const char* text, CNaviAStringArray* out, char sep) {
    if (!out) return 1;
    out->RemoveAll();
    if (!text) return 1;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == sep || *p == 0) {
            if (*p == 0 && p == start) break;  // nothing after the last sep
            CNaviAString piece;
            if (p == start) {
                piece = "null";
            } else {
                std::string text(start, static_cast<std::size_t>(p - start));
                piece = text.c_str();
            }
            out->Add(piece);
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return 1;
}

// Converts by way of UTF-16. The caller owns the result and returns it through FreeMultiByte,
// which matches the NMALLOC used here. Empty input gives null, and size is then not written.
char* CNaviUtility::Utf8ToMultiByte(const char* utf8, int length, int* size) {
    if (!utf8 || length == 0 || !*utf8) return nullptr;
    const auto* src = reinterpret_cast<const unsigned char*>(utf8);
    using _tamor_vi::CVCMMap;
    int units = CVCMMap::Utf8ToUnicode(src, length, nullptr, 0);
    std::vector<unsigned short> wide(static_cast<std::size_t>(units) + 1, 0);
    if (units > 0) units = CVCMMap::Utf8ToUnicode(src, length, wide.data(), units + 1);
    int bytes = units > 0 ? CVCMMap::WideCharToMultiByte(0, wide.data(), units, nullptr, 0) : 0;
    char* out = static_cast<char*>(NMALLOC(bytes + 1));
    if (!out) {
        _tamor_vi::CVLog::Log(4, "%s", "NaviEngine Utility No Enough Memory!\n");
        return nullptr;
    }
    int written = bytes > 0 ? CVCMMap::WideCharToMultiByte(0, wide.data(), units, reinterpret_cast<unsigned char*>(out), bytes) : 0;
    out[written] = 0;
    // The reported size includes the terminator: five bytes of text give 6.
    if (size) *size = written + 1;
    return out;
}

void CNaviUtility::FreeMultiByte(char* text) { NFree(text); }

bool CNaviUtility::IsHighway(const int* c) { return c && *c == 0; }
bool CNaviUtility::IsUrbanExpressway(const int* c) { return c && *c == 1; }
bool CNaviUtility::IsFastRoad(const int* c) { return c && (*c == 0 || *c == 1); }

// Bit 0x4 decides alone when it is set; otherwise none of 0x8, 0x20, 0x40 and 0x80 may be. So 0
// and 0x24 give true, and 0x20 gives false.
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
// Either of the bits 0x40 and 0x80 is enough.
bool CNaviUtility::HasAttr0xC0(const unsigned* a) { return a && (*a & 0xC0u); }
bool CNaviUtility::HasAttr0x400(const unsigned* a) { return a && (*a & 0x400u); }
bool CNaviUtility::HasAttr0x800(const unsigned* a) { return a && (*a & 0x800u); }
bool CNaviUtility::HasAttr0x800000(const unsigned* a) { return a && (*a & 0x800000u); }

void CNaviUtility::TurnKindToManeuverKind(const unsigned* turn, unsigned* kind) {
    if (!turn || !kind) return;
    // Kinds of turn codes 9..34; codes 1..8 keep their value.
    static const unsigned kFrom9[] = {11, 12, 20, 22, 21, 9,  29, 30, 31, 13, 15, 18, 19,
                                      18, 19, 34, 35, 36, 37, 38, 39, 40, 41, 42, 38, 44};
    // Code 14 reads entry 14 - 9 = 5 and becomes 9. A code outside 1..34 leaves *kind as it was,
    // so the caller has to give it a starting value.
    unsigned t = *turn;
    if (t >= 1 && t <= 8)
        *kind = t;
    else if (t >= 9 && t <= 34)
        *kind = kFrom9[t - 9];
}

// Expects decimal digits up to the terminator; a sign or a leading space gives 0. The sum is
// unsigned, so a number that is too long wraps instead of overflowing a signed type.
int CNaviUtility::StrToInt(const char* s) {
    if (!s || *s < '0' || *s > '9') return 0;
    uint32_t v = 0;
    for (; *s; ++s) v = v * 10u + static_cast<uint32_t>(static_cast<int>(*s) - '0');
    return static_cast<int>(v);
}

// Null is passed through, so a caller can walk a list until null without checking the node first.
cJSON* CNaviUtility::GetJsonChild(cJSON* node) { return node ? node->child : nullptr; }
cJSON* CNaviUtility::GetJsonNext(cJSON* node) { return node ? node->next : nullptr; }

void CNaviUtility::RoundDistance(unsigned distance, int* out) {
    if (!out) return;
    // 64 bits keep the addition of half a step below from wrapping for distances near the unsigned
    // limit.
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
    // Adding half a step before the integer division rounds to the nearest step, halves upwards:
    // 1250 gives 1300 with step 100, and 96 gives 100 with step 10. Results beyond the int range
    // are then capped.
    uint64_t r = (d + step / 2) / step * step;
    *out = static_cast<int>(r > 0x7fffffffu ? 0x7fffffffu : r);
}

// Rounds towards zero, to whole minutes below one day and to whole hours from there on: 3599 gives
// 3540, and 91000 gives 90000.
void CNaviUtility::RoundDuration(int seconds, int* out) {
    if (!out) return;
    *out = seconds < 86400 ? seconds - seconds % 60 : seconds - seconds % 3600;
}

static bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Returns 0 for Sunday up to 6 for Saturday, by counting the days since 1 January of year 1.
uint32_t CNaviUtility::GetWeekday(unsigned year, unsigned month, unsigned day) {
    static const int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int64_t y = static_cast<int64_t>(year) - 1;
    // Days in the complete years before this one, with the Gregorian leap days: for year 2000, y
    // is 1999 and the leap days are 499 - 19 + 4 = 484.
    int64_t days = 365 * y + y / 4 - y / 100 + y / 400;
    // Months past 12 are accepted: month 13 counts as 365 days and each further one adds 30. Month
    // 0 adds nothing.
    if (month >= 1 && month <= 12)
        days += kDaysBefore[month];
    else if (month > 12)
        days += 365 + static_cast<int64_t>(month - 13) * 30;
    // The leap day of the year itself counts only once February is over.
    if (month > 2 && IsLeapYear(year)) days += 1;
    days += static_cast<int64_t>(day) - 1;
    // 1 January of year 1 was a Monday.
    int64_t w = (days + 1) % 7;
    // The remainder takes the sign of the dividend, and year 0 or day 0 can make the day count
    // negative, so w is moved back into 0..6.
    return static_cast<uint32_t>(w < 0 ? w + 7 : w);
}

}  // namespace navi
