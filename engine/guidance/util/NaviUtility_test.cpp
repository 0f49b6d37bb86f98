/*
 * Runs the static helpers of CNaviUtility on fixed inputs and compares results, output arguments
 * and, for shapes, the text printed on stdout. Most tests walk a table of cases, passing the input
 * as the failure message where a bare number would not tell which case broke. Output variables
 * often start at a value the helper should not produce, so a call that writes nothing is noticed.
 * The GBK test is the one that needs setup, since it loads the code-page tables before converting.
 */
#include "engine/guidance/util/NaviUtility.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"

namespace {

using navi::_VDPoint;
using navi::CNaviAStringArray;
using navi::CNaviUtility;

std::vector<std::string> Split(const char* text, char sep) {
    CNaviAStringArray parts;
    EXPECT_EQ(CNaviUtility::SplitString(text, &parts, sep), 1);
    std::vector<std::string> out;
    // A null buffer is read as an empty string, because building a std::string from a null pointer
    // is undefined.
    for (int i = 0; i < parts.GetSize(); ++i) out.push_back(parts[i].GetBuffer() ? parts[i].GetBuffer() : "");
    return out;
}

using Strings = std::vector<std::string>;

TEST(NaviUtility, SplitString) {
    EXPECT_EQ(Split("a;;b", ';'), (Strings{"a", "null", "b"}));
    EXPECT_EQ(Split("a;b;", ';'), (Strings{"a", "b"}));
    EXPECT_EQ(Split(";a", ';'), (Strings{"null", "a"}));
    EXPECT_EQ(Split(";", ';'), (Strings{"null"}));
    EXPECT_EQ(Split("abc", ';'), (Strings{"abc"}));
    EXPECT_EQ(Split("x,y,,", ','), (Strings{"x", "y", "null"}));
    // Empty text gives no piece at all, unlike a lone separator, which gives one "null".
    EXPECT_EQ(Split("", ';'), Strings{});
    CNaviAStringArray parts;
    // The array starts with three elements, so a size of 0 shows that null text still empties it.
    parts.SetSize(3);
    CNaviUtility::SplitString(nullptr, &parts, ';');
    EXPECT_EQ(parts.GetSize(), 0);
}

// One row of the shape table. The points are compared after results 1 and 2; for result 3 only the
// code and the printed line are checked.
struct ShapeCase {
    const char* text;
    int result;
    std::vector<_VDPoint> points;
};

// Coordinates come in units of 1e-5 degree, so the widest pair is the int32 range itself:
// -2147483648 gives -21474.83648 and 2147483647 gives 21474.83647. In the three-point case the
// longitude goes 116.39, 116.4, 116.385, that is steps of +0.01 and -0.015 from the first pair.
TEST(NaviUtility, ParserShapePoints) {
    // text | result | points
    const ShapeCase cases[] = {
        {"-_p~iF~ps|U;", 1, {{38.5, -120.2}}},
        // one part: the first pair absolute, the others differences
        {"*olkeU_~orFo}@o}@v|Af^;", 1, {{116.39, 39.9}, {116.4, 39.91}, {116.385, 39.905}}},
        // every part starts from 0 again
        {"*_p~iF~ps|U;_p~iF~ps|U;", 1, {{38.5, -120.2}, {38.5, -120.2}}},
        {".??;", 1, {{0, 0}}},
        // the widest values still fit
        {"-~~~~~~B}~~~~~B;", 1, {{-21474.83648, 21474.83647}}},
        {"-;", 1, {}},  // the empty part reads as "null": no whole value
        // malformed: odd count, too many after ".", digits outside "?".."~",
        // values wider than 32 bits
        {"-_p~iF;", 2, {}},
        {"._p~iF~ps|U_p~iF~ps|U;", 2, {}},
        {"-_p~iF ~ps|U;", 2, {}},
        {"-_p~iF>ps|U;", 2, {}},
        {"-_p~iF\x7fps|U;", 2, {}},
        {"-_p~iF\xc3\xa9;", 2, {}},
        {"-~~~~~~F?;", 2, {}},
        {"-~~~~~~~?;", 2, {}},
        // invalid arguments
        {"", 3, {}},
        {"-_p~iF~ps|U", 3, {}},
        {"+_p~iF~ps|U;", 3, {}},
    };
    for (const auto& c : cases) {
        _tamor_vi::CVArray<_VDPoint> out;
        out.Add(_VDPoint{1, 1});  // emptied first
        testing::internal::CaptureStdout();
        EXPECT_EQ(CNaviUtility::ParserShapePoints(c.text, &out), c.result) << c.text;
        // Ends the capture begun above. It has to happen on every pass, since gtest allows one
        // stdout capture at a time.
        std::string log = testing::internal::GetCapturedStdout();
        if (c.result == 2) {
            EXPECT_EQ(log, "CNaviUtility::ParserShapePoints Fail\n") << c.text;
        } else if (c.result == 3) {
            EXPECT_EQ(log, "CNaviUtility::ParserShapePoints Invalid Param\n") << c.text;
            continue;
        }
        // Stops the test on a size mismatch, because the loop below indexes c.points by the size
        // of out.
        ASSERT_EQ(out.GetSize(), static_cast<int>(c.points.size())) << c.text;
        for (int i = 0; i < out.GetSize(); ++i) {
            // The tolerance is far below the 1e-5 unit of the data, so it forgives floating-point
            // error but not a wrong digit.
            EXPECT_NEAR(out[i].x, c.points[i].x, 1e-9) << c.text;
            EXPECT_NEAR(out[i].y, c.points[i].y, 1e-9) << c.text;
        }
    }
    // Points of the parts before a malformed one stay.
    _tamor_vi::CVArray<_VDPoint> out;
    EXPECT_EQ(CNaviUtility::ParserShapePoints("-_p~iF~ps|U;_p~iF;", &out), 2);
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(CNaviUtility::ParserShapePoints("-_p~iF~ps|U;", nullptr), 3);
    EXPECT_EQ(CNaviUtility::ParserShapePoints(nullptr, &out), 3);
}

TEST(NaviUtility, Utf8ToMultiByte) {
    // The conversion reads these tables, so a failed load ends the test here instead of showing up
    // as wrong text.
    ASSERT_EQ(_tamor_vi::CVCMMap::LoadCodePageTables(), 1);
    const char* utf8 = "\xe4\xb8\xad\xe6\x96\x87 A1";  // two Chinese characters, then " A1"
    int size = 0;
    char* gbk = CNaviUtility::Utf8ToMultiByte(utf8, static_cast<int>(std::strlen(utf8)), &size);
    ASSERT_NE(gbk, nullptr);
    // Two characters of two GBK bytes each, three ASCII bytes and the terminator: 4 + 3 + 1 = 8.
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::string(gbk), "\xd6\xd0\xce\xc4 A1");
    CNaviUtility::FreeMultiByte(gbk);
    // Only the given bytes are converted.
    gbk = CNaviUtility::Utf8ToMultiByte(utf8, 3, &size);
    ASSERT_NE(gbk, nullptr);
    EXPECT_EQ(std::string(gbk), "\xd6\xd0");
    // Three UTF-8 bytes are one character here, so two GBK bytes and the terminator.
    EXPECT_EQ(size, 3);
    CNaviUtility::FreeMultiByte(gbk);
    EXPECT_EQ(CNaviUtility::Utf8ToMultiByte(nullptr, 3, &size), nullptr);
    EXPECT_EQ(CNaviUtility::Utf8ToMultiByte("", 0, &size), nullptr);
    CNaviUtility::FreeMultiByte(nullptr);
}

// Bit 0x4 overrides the excluding bits: 0x8 alone is no main road, but 0xC (0x8 and 0x4) is. Bit
// 0x10 excludes nothing. Class 2 with no bits set passes the carriageway rule and still fails all
// three checks because of its class.
TEST(NaviUtility, RoadClassAndMainCarriageway) {
    // road class | attr | highway main | expressway main | fast main
    struct Case {
        int roadClass;
        unsigned attr;
        bool highwayMain, expresswayMain, fastMain;
    } cases[] = {
        {0, 0x0, true, false, true},   {0, 0x8, false, false, false}, {0, 0xC, true, false, true},
        {1, 0x20, false, false, false}, {1, 0x24, false, true, true}, {1, 0x10, false, true, true},
        {2, 0x0, false, false, false},  {0, 0x40, false, false, false}, {0, 0x80, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNaviUtility::IsHighwayMainRoad(&c.roadClass, &c.attr), c.highwayMain) << c.roadClass << " " << c.attr;
        EXPECT_EQ(CNaviUtility::IsUrbanExpresswayMainRoad(&c.roadClass, &c.attr), c.expresswayMain);
        EXPECT_EQ(CNaviUtility::IsFastRoadMainRoad(&c.roadClass, &c.attr), c.fastMain);
    }
    int cls = 1;
    EXPECT_TRUE(CNaviUtility::IsFastRoad(&cls));
    EXPECT_FALSE(CNaviUtility::IsHighway(&cls));
    EXPECT_FALSE(CNaviUtility::IsHighway(nullptr));
    unsigned attr = 0x800080;
    // Only 0x80 of the two bits is set in 0x800080, so one of them is enough.
    EXPECT_TRUE(CNaviUtility::HasAttr0xC0(&attr));
    EXPECT_TRUE(CNaviUtility::HasAttr0x800000(&attr));
    EXPECT_FALSE(CNaviUtility::HasAttr0x800(&attr));
    EXPECT_FALSE(CNaviUtility::HasAttr0x1(&attr));
}

TEST(NaviUtility, TurnKindToManeuverKind) {
    // Indexed by turn code; entry 0 only fills the place, as the loop starts at 1. The mapping
    // cannot be inverted: codes 20 and 22 both give 18, 21 and 23 give 19, and 28 and 33 give 38.
    const unsigned expected[35] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 20, 22, 21, 9,  29, 30, 31,
                                   13, 15, 18, 19, 18, 19, 34, 35, 36, 37, 38, 39, 40, 41, 42, 38, 44};
    for (unsigned t = 1; t <= 34; ++t) {
        unsigned kind = 999;
        CNaviUtility::TurnKindToManeuverKind(&t, &kind);
        EXPECT_EQ(kind, expected[t]) << "turn " << t;
    }
    for (unsigned t : {0u, 35u, 1000u}) {
        // Codes just outside 1..34 and far beyond must leave this starting value alone.
        unsigned kind = 77;
        CNaviUtility::TurnKindToManeuverKind(&t, &kind);
        EXPECT_EQ(kind, 77u);
    }
}

// The cases sit on both sides of each change of step. The step follows the unrounded input: 4950
// still rounds to 100 and gives 5000, while 5100 rounds to 200 and, being halfway between 5000 and
// 5200, goes up. The largest unsigned input does not fit an int and comes out as the largest int.
TEST(NaviUtility, RoundDistance) {
    // in | out
    const struct {
        unsigned in;
        int out;
    } cases[] = {
        {0, 0},       {9, 9},        {10, 10},      {14, 10},     {15, 20},     {99, 100},
        {105, 100},   {125, 150},    {499, 500},    {500, 500},   {549, 500},   {550, 600},
        {4950, 5000}, {5099, 5000},  {5100, 5200},  {9999, 10000}, {10499, 10000}, {10500, 11000},
        {0xFFFFFFFFu, 0x7fffffff},
    };
    for (const auto& c : cases) {
        int out = -1;
        CNaviUtility::RoundDistance(c.in, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// 86399 s is 1439 minutes and 59 s, cut to 1439 * 60 = 86340. One second more reaches a full day
// and whole hours apply: 90061 s is 25 h 1 min 1 s, cut to 25 * 3600 = 90000.
TEST(NaviUtility, RoundDuration) {
    const int cases[][2] = {{59, 0}, {3661, 3660}, {86399, 86340}, {86400, 86400}, {90061, 90000}};
    for (const auto& c : cases) {
        int out = -1;
        CNaviUtility::RoundDuration(c[0], &out);
        EXPECT_EQ(out, c[1]) << c[0];
    }
}

TEST(NaviUtility, GetWeekday) {
    // Columns are year, month, day and expected weekday. The dates around the end of February
    // check the century rule: 2000 has a 29 February, 1900 has none, and counting one there would
    // make 1 March 1900 a 5 instead of a 4.
    const unsigned cases[][4] = {
        {2013, 6, 3, 1},  // Monday
        {1, 1, 1, 1},     // the first day counted was a Monday
        {2000, 2, 29, 2}, {2000, 3, 1, 3}, {1900, 3, 1, 4}, {2024, 12, 31, 2}, {2023, 1, 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CNaviUtility::GetWeekday(c[0], c[1], c[2]), c[3]) << c[0] << "-" << c[1] << "-" << c[2];
    // Out-of-range input gives some weekday, never a bad read.
    EXPECT_LT(CNaviUtility::GetWeekday(0, 99, 4000000000u), 7u);
}

TEST(NaviUtility, StrToInt) {
    // The letter counts as the digit 'a' - '0' = 49, so the value is 12 * 10 + 49 = 169.
    EXPECT_EQ(CNaviUtility::StrToInt("12a"), 169);
    EXPECT_EQ(CNaviUtility::StrToInt("a1"), 0);
    EXPECT_EQ(CNaviUtility::StrToInt(""), 0);
    EXPECT_EQ(CNaviUtility::StrToInt(nullptr), 0);
    EXPECT_EQ(CNaviUtility::StrToInt("2147483647"), 2147483647);
    CNaviUtility::StrToInt("99999999999999999999999999");  // wraps, no overflow fault
}

TEST(NaviUtility, JsonChildAndNext) {
    cJSON* root = cJSON_Parse("{\"a\":1,\"b\":2}");
    ASSERT_NE(root, nullptr);
    cJSON* a = CNaviUtility::GetJsonChild(root);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->string, "a");
    cJSON* b = CNaviUtility::GetJsonNext(a);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->string, "b");
    EXPECT_EQ(CNaviUtility::GetJsonNext(b), nullptr);
    EXPECT_EQ(CNaviUtility::GetJsonChild(nullptr), nullptr);
    // Frees the whole tree, so a and b, which point into it, must not be used after this.
    cJSON_Delete(root);
}

}  // namespace
