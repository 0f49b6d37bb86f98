/*
 * Checks the geometry classes together with the digit codec, the simplifier and the Base64 encoder
 * they are used with. Geometries are built in code, written as text, read back and compared with
 * the original, while literal texts pin down the exact digits and the failure codes. Small helpers
 * turn strings and geometries into standard types, so that a mismatch is compared and printed part
 * by part. The simplifier is checked with points on, just inside and well outside its tolerance,
 * and its results pile up in one destination across calls.
 */
#include "vi/com/util/ComplexPt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vi/com/util/SpatialUtil.h"

using namespace _tamor_vi;

namespace {

// Cuts each character down to one byte, which loses nothing here because the geometry texts are
// plain ASCII.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s[i]));
    return out;
}

CVPointArray Points(std::initializer_list<_VPoint> pts) {
    CVPointArray a;
    for (_VPoint p : pts) a.Add(p);
    return a;
}

// An empty part becomes an empty inner vector, so comparing two results also compares the number
// of parts and where the empty ones stand.
std::vector<std::vector<std::pair<int, int>>> PartsOf(const CComplexPt& g) {
    std::vector<std::vector<std::pair<int, int>>> out;
    for (int p = 0; p < g.GetPartSize(); ++p) {
        out.emplace_back();
        for (int i = 0; i < g.GetPartPointCount(p); ++i) out.back().emplace_back(g.GetPoint(p, i).x, g.GetPoint(p, i).y);
    }
    return out;
}

// A failed write is recorded but does not stop the test. The string stays empty then, and the
// comparison that follows fails too.
std::string Text(const CComplexPt& g) {
    CVString s;
    EXPECT_GT(g.ToString(s), 0);
    return Narrow(s);
}

// Hands back the raw result, since the tests tell 0 from -1.
int Read(CComplexPt& g, const std::string& text) { return g.InitFromString(CVString(text.c_str())); }

}  // namespace

TEST(ComplexPt, PointText) {
    CComplexPt p(1, 2);
    EXPECT_EQ(p.GetType(), 1);
    EXPECT_EQ(p.GetBound(), CVRect(1, 2, 1, 2));
    CVString s;
    // The 15 characters are ".", "=", six digits for each coordinate and ";". The lowest digit
    // comes first, so 1 is BAAAAA and 2 is CAAAAA.
    ASSERT_EQ(p.ToString(s), 15);
    EXPECT_EQ(Narrow(s), ".=BAAAAACAAAAA;");

    CComplexPt back;
    ASSERT_EQ(Read(back, ".=BAAAAACAAAAA;"), 1);
    EXPECT_EQ(back.GetType(), 1);
    EXPECT_EQ(PartsOf(back), (std::vector<std::vector<std::pair<int, int>>>{{{1, 2}}}));
}

TEST(ComplexPt, LineTextWithDeltas) {
    CComplexPt line;
    line.SetType(2);
    CVPointArray pts = Points({{0, 0}, {64, 1}});
    ASSERT_EQ(line.AddPart(&pts), 1);
    // After the absolute first point comes a step of four digits per axis, lowest first: ABAA is 0
    // + 1 * 64 = 64 and BAAA is 1.
    const std::string text = ".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-=AAAAAAAAAAAAABAABAAA;";
    EXPECT_EQ(Text(line), text);

    CComplexPt back;
    ASSERT_EQ(Read(back, text), 1);
    EXPECT_EQ(back.GetType(), 2);
    // The box was never set, and it stays zero although the points reach (64, 1).
    EXPECT_EQ(back.GetBound(), CVRect(0, 0, 0, 0));
    EXPECT_EQ(PartsOf(back), PartsOf(line));
}

// A step is stored as 24 bits per axis, with the top bit for the sign and 23 bits for the size. So
// -1 is 0x800001, whose lowest digit is 1 (B) and highest 32 (g), giving BAAg. A step of 0x800000
// or more on either axis does not fit, and the point is written in absolute form after a "=".
TEST(ComplexPt, DeltaRangeAndSigns) {
    struct Case {
        _VPoint a, b;
        std::string tail;  // what follows the first absolute point
    } cases[] = {
        {{5, 5}, {4, 5}, "BAAgAAAA;"},                       // -1 is 0x800001
        {{0, 0}, {0x7FFFFF, -0x7FFFFF}, "///f////;"},         // the largest deltas
        {{0, 0}, {0x800000, 0}, "=AAAgAAAAAAAA;"},            // too far: absolute
        {{0, 0}, {0, -0x800000}, "=AAAAAAAAAg/D;"},           // too far the other way
        {{INT_MAX, 0}, {INT_MIN, 0}, "=AAAAACAAAAAA;"},       // differences beyond 32 bits
    };
    for (const Case& c : cases) {
        CComplexPt g;
        g.SetType(3);
        CVPointArray pts = Points({c.a, c.b});
        g.AddPart(&pts);
        CVString parts;
        const int n = CSpatialUtil::EncodeParts(&g, parts);
        const std::string text = Narrow(parts);
        EXPECT_EQ(n, static_cast<int>(text.size()));
        ASSERT_EQ(text.substr(0, 1), "*");
        // Skips 14 characters: the type mark, the "=" and the 12 digits of the first point.
        EXPECT_EQ(text.substr(14), c.tail) << text;
        CComplexPt back;
        // DecodeParts is called directly here, so the type is set by hand, as InitFromString does
        // before it decodes the parts.
        back.SetType(3);
        ASSERT_EQ(CSpatialUtil::DecodeParts(text.c_str(), &back), 1);
        EXPECT_EQ(PartsOf(back), PartsOf(g));
    }
}

TEST(ComplexPt, RandomGeometriesRoundTrip) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    // Steps may reach 0x900000, beyond the largest delta of 0x7FFFFF, so both the short and the
    // absolute form can turn up within one part.
    std::uniform_int_distribution<int> step(-0x900000, 0x900000);
    for (int round = 0; round < 50; ++round) {
        CComplexPt g;
        g.SetType(2 + round % 2);
        g.SetBound(any(rng), any(rng), any(rng), any(rng));
        // Rounds give 1 to 4 parts of 0 to 6 points. Round 0, for example, is a line with a single
        // empty part.
        for (int p = 0; p < 1 + round % 4; ++p) {
            CVPointArray pts;
            _VPoint cur{any(rng), any(rng)};
            for (int i = 0; i < round % 7; ++i) {
                pts.Add(cur);
                // The sum is made in unsigned arithmetic, where it wraps. A signed sum could
                // overflow near INT_MAX, which is undefined.
                cur.x = static_cast<int>(static_cast<unsigned>(cur.x) + static_cast<unsigned>(step(rng)));
                cur.y = static_cast<int>(static_cast<unsigned>(cur.y) + static_cast<unsigned>(step(rng)));
            }
            g.AddPart(&pts);  // also empty parts
        }
        const std::string text = Text(g);
        CComplexPt back;
        ASSERT_EQ(Read(back, text), 1) << text;
        EXPECT_EQ(back.GetType(), g.GetType());
        EXPECT_EQ(back.GetBound(), g.GetBound());
        EXPECT_EQ(PartsOf(back), PartsOf(g));
    }
}

TEST(ComplexPt, BadTextsAreRefused) {
    const std::string good = ".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-=AAAAAAAAAAAAABAABAAA;";
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;", 0},                 // two pieces
        {good + "|", 0},                                           // four pieces
        {"", 0},
        {".=BAAAAA", 0},                                           // short point
        {".=BAAA#ACAAAAA;", 0},                                    // bad digit
        {".=AAAAAAAAAAA;|.=AAAAAAAAAAA;|-=AAAAAAAAAAAA;", 0},      // bound pieces of 15 bytes
        {".=AAAAAAAAAAA#;|.=AAAAAAAAAAAA;|-=AAAAAAAAAAAA;", 0},    // bad bound digit
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-", -1},                 // parts text too short
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|", -1},
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|?=AAAAAAAAAAAA;", 0},    // unknown type
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-=AAAAAAAAAAAAABAA", 0}, // truncated delta
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-=AAAAAA", 0},           // truncated point
        {".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-ABA#BAAA;", 0},         // bad delta digit
    };
    // Each case starts from a fresh geometry that already holds a point, so the reader never
    // begins with an empty one.
    for (const auto& c : cases) {
        CComplexPt g(5, 5);
        EXPECT_EQ(Read(g, c.text), c.result) << c.text;
    }
    // Points after the last ";" are dropped; a one-byte bound piece check
    // passes when the other piece has its 16 bytes.
    CComplexPt g;
    ASSERT_EQ(Read(g, ".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|-=BAAAAAAAAAAA;=CAAAAAAAAAAA"), 1);
    EXPECT_EQ(PartsOf(g), (std::vector<std::vector<std::pair<int, int>>>{{{1, 0}}}));
    // Each ";" closes a part, even one without points, so "*;;" is an area of two empty parts.
    ASSERT_EQ(Read(g, ".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;XY|*;;"), 1);
    EXPECT_EQ(g.GetType(), 3);
    EXPECT_EQ(g.GetPartSize(), 2);
    EXPECT_EQ(g.GetPartPointCount(0), 0);
}

TEST(ComplexPt, ToStringFailures) {
    // The text put in beforehand shows at the end that none of the failing calls wrote to out.
    CVString out("kept");
    CComplexPt two(1, 1);
    CVPointArray more = Points({{2, 2}});
    two.AddPart(&more);
    EXPECT_EQ(two.ToString(out), -2);
    CComplexPt noParts;
    noParts.SetType(2);
    EXPECT_EQ(noParts.ToString(out), -3);
    // The type decides before the parts are counted: type 0 without parts gives -5, not -3.
    noParts.SetType(0);
    EXPECT_EQ(noParts.ToString(out), -5);
    noParts.SetType(4);
    EXPECT_EQ(noParts.ToString(out), -5);
    EXPECT_EQ(Narrow(out), "kept");

    CVString parts;
    EXPECT_EQ(CSpatialUtil::EncodeParts(nullptr, parts), -1);
    EXPECT_EQ(CSpatialUtil::EncodeParts(&noParts, parts), -3);
    EXPECT_EQ(CSpatialUtil::DecodeParts(".=", nullptr), -1);
}

TEST(ComplexPt, PartsAreDeepCopies) {
    CComplexPt g;
    EXPECT_EQ(g.GetType(), 0);
    EXPECT_EQ(g.GetPartSize(), 0);
    EXPECT_EQ(g.AddPart(nullptr), 0);
    CVPointArray empty;
    EXPECT_EQ(g.AddPart(&empty), 1);
    CVPointArray pts = Points({{1, 2}, {3, 4}});
    EXPECT_EQ(g.AddPart(&pts), 1);
    pts[0].x = 99;  // the geometry keeps its own copy
    EXPECT_EQ(g.GetPoint(1, 0).x, 1);
    EXPECT_EQ(g.GetPartPointCount(0), 0);
    EXPECT_EQ(g.GetPartPointCount(1), 2);
    // With two parts, index 2 is the first one out of range.
    EXPECT_EQ(g.GetPartPointCount(2), 0);
    EXPECT_EQ(g.GetPart(2), nullptr);
    EXPECT_EQ(g.GetPart(-1), nullptr);
    EXPECT_EQ(g.GetPoint(1, 2).x, 0);
    EXPECT_EQ(g.GetPoint(5, 0).y, 0);
    g.SetType(2);
    g.SetBound(1, 2, 3, 4);

    CComplexPt copy(g);
    // ElementAt gives access to the stored point itself, so this write would show in g if the two
    // shared a part.
    copy.GetPart(1)->ElementAt(1).y = -7;
    EXPECT_EQ(g.GetPoint(1, 1).y, 4);
    CComplexPt assigned(8, 8);
    assigned = g;
    EXPECT_EQ(PartsOf(assigned), PartsOf(g));
    EXPECT_EQ(assigned.GetBound(), CVRect(1, 2, 3, 4));
    // Assigning through the reference makes source and target the same object. Without the address
    // test in operator= its parts would be freed before they were copied.
    CComplexPt& same = assigned;
    assigned = same;  // self-assignment keeps the parts
    EXPECT_EQ(PartsOf(assigned), PartsOf(g));
    assigned.Clean();
    EXPECT_EQ(assigned.GetType(), 0);
    EXPECT_EQ(assigned.GetPartSize(), 0);
    EXPECT_EQ(assigned.GetBound(), CVRect());
}

TEST(ComplexPt, ThreeDimensionalFromMapUnits) {
    CComplexPt g;
    g.SetType(2);
    g.SetBound(-150, 250, 1000, 2000);
    CVPointArray pts = Points({{-150, 250}, {199, -199}});
    g.AddPart(&pts);
    CComplexPt3D d3;
    d3 = g;
    EXPECT_EQ(d3.GetType(), 2);
    EXPECT_EQ(d3.GetBound(), CVRect(-150, 250, 1000, 2000));
    ASSERT_EQ(d3.GetPartSize(), 1);
    const CVPoint3Array& part = *d3.GetPart(0);
    ASSERT_EQ(part.GetSize(), 2);
    // Division cuts toward zero: -150 / 100 is -1 where rounding down would give -2, and 199 and
    // -199 become 1 and -1.
    EXPECT_EQ(part[0].x, -1);
    EXPECT_EQ(part[0].y, 2);
    EXPECT_EQ(part[0].z, 0);
    EXPECT_EQ(part[1].x, 1);
    EXPECT_EQ(part[1].y, -1);

    CComplexPt3D copy(d3);
    copy.GetPart(0)->ElementAt(0).z = 5;
    EXPECT_EQ(d3.GetPart(0)->GetAt(0).z, 0);
    // The source is a two-dimensional geometry, so this runs the converting assignment, which must
    // free the old parts even when there is nothing to copy.
    d3 = CComplexPt();  // replaces the parts
    EXPECT_EQ(d3.GetPartSize(), 0);
    d3.Clean();
    EXPECT_EQ(d3.GetType(), 0);
}

// Digits follow the Base64 order: A to Z are 0 to 25, a to z 26 to 51, 0 to 9 52 to 61, then + and
// /. The marks that structure a text are outside this set, so they cannot be taken for digits.
TEST(SpatialUtil, DigitsAndTypes) {
    EXPECT_EQ(CSpatialUtil::DigitValue('A'), 0);
    EXPECT_EQ(CSpatialUtil::DigitValue('a'), 26);
    EXPECT_EQ(CSpatialUtil::DigitValue('0'), 52);
    EXPECT_EQ(CSpatialUtil::DigitValue('+'), 62);
    EXPECT_EQ(CSpatialUtil::DigitValue('/'), 63);
    for (char c : {'=', '.', '-', '*', ';', '|', ' ', '\0'}) EXPECT_EQ(CSpatialUtil::DigitValue(c), -1) << c;
    EXPECT_EQ(CSpatialUtil::TypeOfPartsText(".x"), 1);
    EXPECT_EQ(CSpatialUtil::TypeOfPartsText("-"), 2);
    EXPECT_EQ(CSpatialUtil::TypeOfPartsText("*"), 3);
    EXPECT_EQ(CSpatialUtil::TypeOfPartsText("="), 0);
    EXPECT_EQ(CSpatialUtil::TypeOfPartsText(nullptr), 0);

    _VPoint p{7, 7};
    EXPECT_EQ(CSpatialUtil::DecodeAbsPoint("=AAAAAAAAAAA", p), -1);  // 12 characters
    EXPECT_LT(CSpatialUtil::DecodeAbsPoint("=AAAAAAAAAAA;", p), 0);
    // Five "/" digits set the low 30 bits and D, which is 3, sets the top two. That makes
    // 0xFFFFFFFF, read as -1.
    EXPECT_EQ(CSpatialUtil::DecodeAbsPoint("x/////D/////D", p), 0);  // the first is not looked at
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);
    EXPECT_EQ(CSpatialUtil::DecodeDelta("BAAABAA", p), -1);
    // The x half is valid and only the y half is bad, yet p does not move: the next step still
    // starts from (-1, -1).
    EXPECT_LT(CSpatialUtil::DecodeDelta("BAAA.AAA", p), 0);
    // A delta is added to the point passed in. CAAg is 0x800002, or -2, so x goes from -1 to -3,
    // and CAAA is 2, so y goes from -1 to 1.
    EXPECT_EQ(CSpatialUtil::DecodeDelta("CAAgCAAA", p), 0);
    EXPECT_EQ(p.x, -3);
    EXPECT_EQ(p.y, 1);
    CVString out("x");
    // The encoder appends, so the "x" stays in front. The value 64 is written as ABAAAA.
    CSpatialUtil::EncodeAbsPoint(0xFFFFFFFFu, 64, out);
    EXPECT_EQ(Narrow(out), "x=/////DABAAAA");
}

TEST(SpatialUtil, SimplificationByLevel) {
    // Level 20: tolerance 1 map unit, 100 in stored coordinates; each level
    // below doubles it.
    CComplexPt src;
    src.SetType(2);
    src.SetBound(0, 0, 1000, 0);
    const CVPointArray parts[] = {
        Points({{0, 0}, {500, 100}, {1000, 0}}),  // exactly the tolerance: kept
        Points({{0, 0}, {500, 99}, {1000, 0}}),   // inside it: dropped
        Points({{0, 0}, {5, 5}}),                 // two points stay
        Points({{3, 3}}),                         // one point disappears
        // (500, 300) splits; then (200, -150) lies about 230 off 0-500 and splits
        // again; (100, 20) and (350, 100) lie within 100 of their chords.
        Points({{0, 0}, {100, 20}, {200, -150}, {350, 100}, {500, 300}, {1000, 0}}),
    };
    for (const CVPointArray& p : parts) src.AddPart(&p);

    using Part = std::vector<std::pair<int, int>>;
    CComplexPt dst;
    // The result is the number of parts now in the destination. Five go in and four come out,
    // because the part with one point is left out, which also moves the last part to index 3.
    ASSERT_EQ(CSpatialUtil::SimplifyComplexPt(&src, 20, &dst), 4);
    EXPECT_EQ(dst.GetType(), 2);
    EXPECT_EQ(dst.GetBound(), CVRect(0, 0, 1000, 0));
    const auto kept = PartsOf(dst);
    EXPECT_EQ(kept[0], (Part{{0, 0}, {500, 100}, {1000, 0}}));
    EXPECT_EQ(kept[1], (Part{{0, 0}, {1000, 0}}));
    EXPECT_EQ(kept[2], (Part{{0, 0}, {5, 5}}));
    EXPECT_EQ(kept[3], (Part{{0, 0}, {200, -150}, {500, 300}, {1000, 0}}));

    // Level 18 (tolerance 400): dst is appended to, not cleaned.
    ASSERT_EQ(CSpatialUtil::SimplifyComplexPt(&src, 18, &dst), 8);
    // Index 4 is the first part of the second run. At tolerance 400 even the point 300 away from
    // the chord is dropped, so index 7 keeps only its ends.
    EXPECT_EQ(PartsOf(dst)[4], (Part{{0, 0}, {1000, 0}}));
    EXPECT_EQ(PartsOf(dst)[7], (Part{{0, 0}, {1000, 0}}));

    // A refused level or a null source must leave the destination's type and parts alone.
    CComplexPt untouched(4, 4);
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPt(&src, 0, &untouched), 0);
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPt(&src, 21, &untouched), 0);
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPt(nullptr, 5, &untouched), 0);
    EXPECT_EQ(untouched.GetType(), 1);
    EXPECT_EQ(untouched.GetPartSize(), 1);

    // A range of every part: parts shorter than the range give nothing.
    CComplexPt ranged;
    // The numbers are a first index and a count: 1 and 4 take points 1 to 4, so only the part with
    // six points is long enough. The range's own ends are kept, and (350, 100) lies close enough
    // to its chord to go.
    ASSERT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, 1, 4, 20, &ranged), 1);
    EXPECT_EQ(PartsOf(ranged)[0], (Part{{100, 20}, {200, -150}, {500, 300}}));
    // Points 0 and 1 exist in four of the parts, and with the one already in ranged that makes 5.
    ASSERT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, 0, 2, 20, &ranged), 5);
    EXPECT_EQ(PartsOf(ranged)[1], (Part{{0, 0}, {500, 100}}));
    CComplexPt none;
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, 0, 1, 20, &none), 0);  // ranges of one point
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, -1, 3, 20, &none), 0);
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, 0, 0, 20, &none), 0);
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPtRange(&src, 0, 3, 21, &none), 0);

    // In place: the simplified parts come after the originals.
    CComplexPt self(src);
    // Five originals and four simplified parts make 9, so the parts added during the run are not
    // simplified again.
    EXPECT_EQ(CSpatialUtil::SimplifyComplexPt(&self, 20, &self), 9);
    EXPECT_EQ(PartsOf(self)[5], (Part{{0, 0}, {500, 100}, {1000, 0}}));
}

TEST(SpatialUtil, Base64WithinCapacity) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    // Three bytes become four digits, with "=" filling up a short group. The bytes FF FE check
    // that values above 0x7F are not sign-extended.
    for (const auto& v : vectors) {
        char out[32];
        EXPECT_EQ(CSpatialUtil::Base64Encode(out, sizeof out, v.first), static_cast<int>(std::strlen(v.second)));
        EXPECT_STREQ(out, v.second);
    }
    char exact[9];
    // The filler shows that the closing zero was written by the encoder: 8 digits and the zero use
    // up all 9 bytes.
    std::memset(exact, 'x', sizeof exact);
    EXPECT_EQ(CSpatialUtil::Base64Encode(exact, 9, "foobar"), 8);
    EXPECT_STREQ(exact, "Zm9vYmFy");
    char small[9] = "xxxxxxxx";
    // When the room is too small the output becomes an empty string and no digits are written,
    // which the second byte confirms.
    EXPECT_EQ(CSpatialUtil::Base64Encode(small, 8, "foobar"), -1);  // no room for the zero byte
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'x');
    EXPECT_EQ(CSpatialUtil::Base64Encode(nullptr, 8, "f"), -1);
    EXPECT_EQ(CSpatialUtil::Base64Encode(small, 8, nullptr), -1);
    EXPECT_EQ(CSpatialUtil::Base64Encode(small, 0, "f"), -1);
}
