/*
 * Checks the engine's text type, its zero-terminated UTF-16 helpers and its clock calls against
 * exact expected values, corner cases included. Inputs are written as u"" literals that StringW
 * turns into const unsigned short* arguments, and string results come back through UnitsOf as
 * std::u16string. The tests that read or produce GBK run in a fixture that loads the code page
 * tables first; the plain VWcs and VClock tests do without them. Many cases pin down the
 * difference between a string with no block and one with a block of length 0, since callers can
 * observe both.
 */
#include "vi/vos/vbase/VString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VMem.h"
#include "vi/vos/vsi/VTime.h"

namespace {

using _tamor_vi::CVCMMap;
using _tamor_vi::CVString;

// A zero-terminated UTF-16 text from a u"" literal.
class StringW {
public:
    // Copying stops at the first zero unit, so u"ab\0c" would arrive as "ab". Tests that need a
    // zero unit inside a string append it or write it into the buffer instead.
    StringW(const char16_t* s) {  // NOLINT: implicit on purpose, for short tests
        for (; *s; ++s) units_.push_back(static_cast<unsigned short>(*s));
        // The terminator also keeps the vector from being empty, so u"" yields a valid pointer to
        // a zero unit rather than a null one.
        units_.push_back(0);
    }
    // The pointer belongs to the vector. A temporary StringW lives until the end of the full
    // expression, so it can be passed straight to a call, but its pointer must not be kept.
    // Variadic arguments do not trigger this conversion, which is why the Format tests cast
    // explicitly.
    operator const unsigned short*() const { return units_.data(); }

private:
    std::vector<unsigned short> units_;
};

// All units of a string (by its length, zero units included).
std::u16string UnitsOf(const CVString& s) {
    // Built by length, so a comparison with a plain u"" literal, which ends at its first zero,
    // fails if the string holds further units. Expected texts with zero units need the (pointer,
    // count) constructor.
    std::u16string r;
    for (int i = 0; i < s.GetLength(); ++i) r.push_back(static_cast<char16_t>(s.GetAt(i)));
    return r;
}

class VStringTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so a failed table load is
    // reported once instead of as many wrong conversions.
    void SetUp() override { ASSERT_EQ(CVCMMap::LoadCodePageTables(), 1); }
};

TEST_F(VStringTest, EmptyStringsHoldNoBlock) {
    // The casts pick the overload: a bare nullptr would fit both the byte and the UTF-16
    // constructor and not compile.
    CVString fromNothing, fromEmptyBytes(""), fromNullBytes(static_cast<const char*>(nullptr)),
        fromNullWide(static_cast<const unsigned short*>(nullptr)), fromEmptyWide(StringW(u""));
    for (const CVString* s : {&fromNothing, &fromEmptyBytes, &fromNullBytes, &fromNullWide, &fromEmptyWide}) {
        EXPECT_EQ(s->GetBuffer(), nullptr);
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->IsEmpty(), 1);
        EXPECT_EQ(s->GetAt(0), 0);
        EXPECT_EQ((*s)[0], 0);
    }
}

TEST_F(VStringTest, BlockIsExactlySizedWithLengthAndTerminator) {
    CVString s(StringW(u"abc"));
    const unsigned short* d = s.GetBuffer();
    ASSERT_NE(d, nullptr);
    int32_t len;
    // The length sits 4 bytes before the first unit and leaves out the terminator: "abc" takes 4 +
    // 3 * 2 + 2 = 12 bytes and stores 3. memcpy reads it without an int32_t access through a
    // differently typed pointer.
    std::memcpy(&len, reinterpret_cast<const char*>(d) - 4, sizeof len);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(d[3], 0);

    CVString copy(s);
    EXPECT_NE(copy.GetBuffer(), s.GetBuffer());  // deep copy, never shared
    copy.SetAt(0, 'x');
    EXPECT_EQ(UnitsOf(s), u"abc");
}

TEST_F(VStringTest, LengthZeroBlockCountsAsEmptyAndSurvivesCopies) {
    CVString s;
    // Asking for 0 units still allocates, which gives the second kind of empty string: non-null
    // buffer, length 0. IsEmpty reports 1 for both kinds, so a null buffer is no substitute for
    // that test.
    ASSERT_NE(s.GetBufferSetLength(0), nullptr);
    EXPECT_EQ(s.IsEmpty(), 1);
    CVString copy(s);
    EXPECT_NE(copy.GetBuffer(), nullptr);
    EXPECT_EQ(copy.IsEmpty(), 1);
    CVString assigned;
    assigned = s;
    EXPECT_NE(assigned.GetBuffer(), nullptr);

    // A byte string none of whose bytes maps gives a block of length 0 too.
    CVString unmapped("\xFF\xFF");
    EXPECT_NE(unmapped.GetBuffer(), nullptr);
    EXPECT_EQ(unmapped.GetLength(), 0);
    EXPECT_EQ(unmapped.Compare(CVString()), 0);
    // The pointer comparison treats a length-0 block as an empty text.
    EXPECT_EQ(unmapped.Compare(StringW(u"abc")), -1);
    // With no block the same comparison has the opposite sign: 1 here, -1 for the length-0 block
    // above.
    EXPECT_EQ(CVString().Compare(StringW(u"abc")), 1);
}

TEST_F(VStringTest, ByteStringsAreReadAsGbk) {
    CVString s("A\xC4\xE3z");
    // Four bytes become three units, because C4 E3 is one two-byte GBK character.
    EXPECT_EQ(UnitsOf(s), u"A\u4F60z");
    s = "\xC4\xE3";
    EXPECT_EQ(UnitsOf(s), u"\u4F60");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.GetBuffer(), nullptr);
}

TEST_F(VStringTest, AssignmentAndSelfAssignment) {
    CVString a(StringW(u"hello")), b;
    CVString& self = a;
    // The alias makes this a self-assignment, which would lose the text if the old block were
    // released before the copy was made.
    a = self;
    EXPECT_EQ(UnitsOf(a), u"hello");
    b = a;
    EXPECT_EQ(UnitsOf(b), u"hello");
    b = CVString();
    EXPECT_EQ(b.GetBuffer(), nullptr);
    // Assigning from the string's own text.
    a = a.GetBuffer() + 2;
    // The source pointer lay inside the block being replaced, so "llo" comes out right only if the
    // text is read before that block is given up.
    EXPECT_EQ(UnitsOf(a), u"llo");
    a.Empty();
    EXPECT_EQ(a.GetBuffer(), nullptr);
}

TEST_F(VStringTest, Concatenation) {
    CVString s;
    s += CVString();
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s += StringW(u"ab");
    s += "c\xC4\xE3";
    s += static_cast<const char*>(nullptr);
    s += static_cast<unsigned short>('d');
    EXPECT_EQ(UnitsOf(s), u"abc\u4F60d");
    // Source and target are the same object, so the 5 units must still be readable while the
    // string grows to 10.
    s += s;
    EXPECT_EQ(UnitsOf(s), u"abc\u4F60dabc\u4F60d");

    EXPECT_EQ(UnitsOf(CVString(StringW(u"x")) + CVString(StringW(u"y"))), u"xy");
    EXPECT_EQ(UnitsOf(CVString(StringW(u"x")) + "\xC4\xE3"), u"x\u4F60");
    EXPECT_EQ(UnitsOf("\xC4\xE3" + CVString(StringW(u"x"))), u"\u4F60x");
    EXPECT_TRUE(CVString("abc") == CVString(StringW(u"abc")));
    EXPECT_TRUE(CVString("abc") != CVString(StringW(u"abd")));
}

TEST_F(VStringTest, ZeroUnitInsideCutsTheZeroTerminatedOperations) {
    CVString s(StringW(u"ab"));
    // The cast is required: a bare 0 converts equally well to the pointer overloads, and the call
    // would be ambiguous.
    s += static_cast<unsigned short>(0);
    s += static_cast<unsigned short>('c');
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(UnitsOf(s), std::u16string(u"ab\0c", 4));
    CVString copy(s);  // copies go by the length
    EXPECT_EQ(UnitsOf(copy), std::u16string(u"ab\0c", 4));
    // The search ends at the zero unit at index 2 and does not reach the 'c' at index 3, although
    // GetLength counts it.
    EXPECT_EQ(s.Find(static_cast<unsigned short>('c')), -1);
    // Concatenation keeps the summed length but copies zero-terminated texts.
    s += StringW(u"d");
    // The length is 4 + 1 = 5, but "d" lands after the first zero-terminated part: a, b, d, then
    // two zero units. The old 'c' is gone.
    EXPECT_EQ(UnitsOf(s), std::u16string(u"abd\0\0", 5));
}

TEST_F(VStringTest, CompareOrdersAndTreatsEmptyTexts) {
    CVString empty, abc(StringW(u"abc"));
    EXPECT_EQ(empty.Compare(abc), -1);
    EXPECT_EQ(abc.Compare(empty), 1);
    EXPECT_EQ(empty.Compare(CVString()), 0);
    // The overload decides the sign for a string without a block: -1 against a non-empty CVString,
    // 1 against the same text given as a pointer. Code that orders strings has to stay with one
    // overload.
    EXPECT_EQ(empty.Compare(StringW(u"abc")), 1);
    EXPECT_EQ(empty.Compare("abc"), 1);
    EXPECT_EQ(empty.Compare(static_cast<const unsigned short*>(nullptr)), 0);
    EXPECT_EQ(empty.Compare(""), 0);
    EXPECT_EQ(abc.Compare(""), 1);
    EXPECT_EQ(abc.Compare("abc"), 0);
    EXPECT_EQ(abc.Compare(StringW(u"abd")), -1);
    EXPECT_EQ(abc.Compare(StringW(u"ab")), 1);
    // Units compare unsigned: a unit above 0x7FFF sorts after ASCII.
    EXPECT_EQ(CVString(StringW(u"\uFF01")).Compare(abc), 1);

    EXPECT_EQ(CVString(StringW(u"Abc")).CompareNoCase(CVString(StringW(u"aBC"))), 0);
    // The result is a difference of units, 65 - 95 = -30, not a plain sign as Compare gives.
    EXPECT_EQ(CVString(StringW(u"A")).CompareNoCase(CVString(StringW(u"_"))), 'A' - '_');
    EXPECT_EQ(empty.CompareNoCase(abc), -1);
    EXPECT_EQ(abc.CompareNoCase(empty), 1);
}

TEST_F(VStringTest, FindAndFriends) {
    CVString short3(StringW(u"abc")), abc(StringW(u"abcabc")), empty;
    // The table fixes these rules: a negative start searches from the beginning, a zero unit is
    // found at the terminator (index 3 in "abc"), and a start equal to the length finds nothing,
    // not even an empty text. An empty UTF-16 text matches at the start position, while an empty
    // byte string, or one that maps to nothing, gives -1.
    struct Case {
        int got, want;
    } cases[] = {
        {short3.Find(static_cast<unsigned short>('c'), 5), -1},
        {short3.Find(StringW(u"")), 0},
        {short3.Find(static_cast<unsigned short>(0)), 3},
        {abc.Find(static_cast<unsigned short>('c'), 3), 5},
        {abc.Find(static_cast<unsigned short>('a'), -4), 0},
        {abc.Find(static_cast<unsigned short>(0)), 6},
        {abc.Find(static_cast<unsigned short>('a'), 6), -1},
        {abc.Find(StringW(u"")), 0},
        {abc.Find(StringW(u""), 2), 2},
        {abc.Find(StringW(u""), 6), -1},
        {abc.Find(StringW(u"ca")), 2},
        {abc.Find(StringW(u"bc"), 2), 4},
        {abc.Find(StringW(u"bc"), 7), -1},
        {abc.Find(static_cast<const unsigned short*>(nullptr)), -1},
        {abc.Find("cab"), 2},
        {abc.Find(""), -1},
        {abc.Find("\xFF"), -1},
        {empty.Find(static_cast<unsigned short>('a')), -1},
        {empty.Find(StringW(u"")), -1},
        {abc.ReverseFind('b'), 4},
        {abc.ReverseFind('z'), -1},
        {empty.ReverseFind('a'), -1},
        {abc.FindOneOf(StringW(u"xc")), 2},
        {abc.FindOneOf(StringW(u"xyz")), -1},
        {abc.FindOneOf(StringW(u"")), -1},
        {abc.FindOneOf(nullptr), -1},
        {empty.FindOneOf(StringW(u"a")), -1},
    };
    // The calls already ran while the table was being built, so the printed index, counted from 0,
    // is what leads back to the failing entry.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST_F(VStringTest, Substrings) {
    CVString s(StringW(u"abcd")), empty;
    // Counts are cut to what is there: Mid(1, 100) on four units returns three, and Right(10)
    // returns the whole text. A negative count, or a start at the end, gives an empty string.
    struct Case {
        CVString got;
        std::u16string want;
    } cases[] = {
        {s.Mid(1, 100), u"bcd"}, {s.Mid(1, 2), u"bc"},  {s.Mid(4, 1), u""},   {s.Mid(0, 0), u""},
        {s.Mid(2, -1), u""},     {s.Left(2), u"ab"},    {s.Left(9), u"abcd"}, {s.Right(10), u"abcd"},
        {s.Right(4), u"abcd"},   {s.Right(1), u"d"},    {s.Right(0), u""},    {s.Right(-3), u""},
        {empty.Mid(0, 3), u""},  {empty.Right(2), u""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(UnitsOf(cases[i].got), cases[i].want) << "case " << i;
    // An empty result holds no block, unlike a string resized to length 0.
    EXPECT_EQ(s.Right(0).GetBuffer(), nullptr);
}

TEST_F(VStringTest, CaseChangeTouchesOnlyAsciiLetters) {
    // The characters @ [ ` { sit directly beside A-Z and a-z in ASCII, so a range check that is
    // off by one would change one of them.
    CVString s(StringW(u"aZ@[`{\u00E9\u4F60"));
    s.MakeUpper();
    EXPECT_EQ(UnitsOf(s), u"AZ@[`{\u00E9\u4F60");
    s.MakeLower();
    EXPECT_EQ(UnitsOf(s), u"az@[`{\u00E9\u4F60");
    CVString empty;
    empty.MakeUpper();
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST_F(VStringTest, TrimRight) {
    // The set is a list of single units, not a suffix: "ab \t " loses all three trailing blanks in
    // mixed order, while leading and inner ones stay.
    const StringW blanks(u" \t");
    struct Case {
        const char16_t* in;
        const char16_t* want;
    } cases[] = {
        {u"ab \t ", u"ab"}, {u"  ", u""}, {u"a b", u"a b"}, {u" a", u" a"}, {u"ab", u"ab"},
    };
    for (const Case& c : cases) {
        CVString s(StringW(c.in));
        s.TrimRight(blanks);
        EXPECT_EQ(UnitsOf(s), c.want);
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::char_traits<char16_t>::length(c.want)));
    }
    CVString all(StringW(u"  "));
    all.TrimRight(blanks);
    // Trimming everything away drops the block as well.
    EXPECT_EQ(all.GetBuffer(), nullptr);
    CVString keep(StringW(u"x "));
    keep.TrimRight(StringW(u""));
    keep.TrimRight(nullptr);
    EXPECT_EQ(UnitsOf(keep), u"x ");
}

TEST_F(VStringTest, ReplaceUnits) {
    CVString s(StringW(u"banana"));
    EXPECT_EQ(s.Replace('a', 'o'), 3);
    EXPECT_EQ(UnitsOf(s), u"bonono");
    // Equal units count as no replacement, although "bonono" holds three matches.
    EXPECT_EQ(s.Replace('o', 'o'), 0);
    CVString empty;
    EXPECT_EQ(empty.Replace('a', 'b'), 0);
}

TEST_F(VStringTest, ReplaceTexts) {
    // Matches are taken left to right without overlap: in "aaaaa" the pairs at 0 and 2 are
    // replaced and the last 'a' stays, giving "bba" and a count of 2.
    struct Case {
        const char16_t* in;
        const char16_t* from;
        const char16_t* to;
        int count;
        const char16_t* want;
    } cases[] = {
        {u"aaaaa", u"aa", u"b", 2, u"bba"}, {u"a.b.c", u".", u"::", 2, u"a::b::c"},
        {u"a.b.c", u".", u"", 2, u"abc"},   {u"abc", u"x", u"y", 0, u"abc"},
        {u"abc", u"abc", u"", 1, u""},      {u"\u4F60\u597D", u"\u597D", u"x", 1, u"\u4F60x"},
    };
    for (const Case& c : cases) {
        CVString s(StringW(c.in));
        EXPECT_EQ(s.Replace(StringW(c.from), StringW(c.to)), c.count) << "in " << s.GetLength();
        EXPECT_EQ(UnitsOf(s), c.want);
    }
    CVString s(StringW(u"abc"));
    EXPECT_EQ(s.Replace(StringW(u""), StringW(u"x")), 0);
    EXPECT_EQ(s.Replace(nullptr, StringW(u"x")), 0);
    // A null replacement changes nothing, whereas an empty one deletes the matches, as "a.b.c" to
    // "abc" shows above.
    EXPECT_EQ(s.Replace(StringW(u"a"), nullptr), 0);
    EXPECT_EQ(UnitsOf(s), u"abc");
}

TEST_F(VStringTest, ReplaceAcrossAZeroUnitStaysInsideTheBlock) {
    // "ab" 0 "ab": both segments are searched and sized for, the result ends
    // at its first zero unit.
    CVString s;
    unsigned short* p = s.GetBufferSetLength(5);
    ASSERT_NE(p, nullptr);
    const char16_t text[] = u"ab\0ab";
    for (int i = 0; i < 5; ++i) p[i] = text[i];
    EXPECT_EQ(UnitsOf(s), std::u16string(u"ab\0ab", 5));
    // Two matches that each grow from 2 to 3 units need room for 5 + 2 = 7 units, even though the
    // string that remains has only 3.
    EXPECT_EQ(s.Replace(StringW(u"ab"), StringW(u"xyz")), 2);
    EXPECT_EQ(UnitsOf(s), u"xyz");
}

TEST_F(VStringTest, GetBufferSetLength) {
    CVString s(StringW(u"abcdef"));
    unsigned short* p = s.GetBufferSetLength(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(UnitsOf(s), u"abc");
    // The pointer has to be taken again after each resize, since blocks are sized exactly. Growing
    // back does not restore the units cut before: the new ones are zero.
    p = s.GetBufferSetLength(5);
    EXPECT_EQ(UnitsOf(s), std::u16string(u"abc\0\0", 5));
    p[3] = 'x';
    p[4] = 'y';
    EXPECT_EQ(UnitsOf(s), u"abcxy");
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(s.GetBuffer(0), s.GetBuffer());
}

TEST_F(VStringTest, FormatWithUtf16Strings) {
    CVString s;
    // The StringW temporaries outlive the call, so the raw pointer passed through the variadic
    // list stays valid while it is formatted.
    s.Format(StringW(u"%s=%d"), static_cast<const unsigned short*>(StringW(u"\u4F60x")), 5);
    EXPECT_EQ(UnitsOf(s), u"\u4F60x=5");
    // A null %s argument prints nothing, and the unknown %q writes nothing and takes no argument,
    // so only the bars around it remain.
    s.Format(StringW(u"%s|%i|%u|%x|%f|%%|%q|"), static_cast<const unsigned short*>(nullptr), -3, 7u, 255u, 1.5);
    EXPECT_EQ(UnitsOf(s), u"|-3|7|ff|1.500000|%||");
    // No flags or widths in the own formatter: "%5" writes nothing, takes no
    // argument and the 'd' stays.
    s.Format(StringW(u"%s%5d"), static_cast<const unsigned short*>(StringW(u"a")));
    EXPECT_EQ(UnitsOf(s), u"ad");
    s.Format(StringW(u"%s%"), static_cast<const unsigned short*>(StringW(u"a")));
    EXPECT_EQ(UnitsOf(s), u"a");
}

TEST_F(VStringTest, FormatWithoutStringsUsesTheCLibrary) {
    CVString s;
    s.Format(StringW(u"100%% %05.1f %c"), 2.25, 'z');
    // 2.25 is an exact tie at one decimal, and rounding half to even gives 2.2, padded with zeros
    // to width 5. Width and precision work here because the format has no %s.
    EXPECT_EQ(UnitsOf(s), u"100% 002.2 z");
    s.Format(StringW(u"\u4F60%d"), 12);
    EXPECT_EQ(UnitsOf(s), u"\u4F6012");
}

TEST_F(VStringTest, FormatStaysWithinItsLimit) {
    CVString s;
    // A format of 512 GBK bytes or more gives the empty string.
    std::u16string longFormat(256, u'\u4F60');  // 512 bytes
    // Starting from a non-empty string shows that an oversized format clears the target rather
    // than leaving the old text.
    s = StringW(u"keep");
    s.Format(StringW(longFormat.c_str()));
    EXPECT_EQ(s.GetBuffer(), nullptr);
    std::u16string fits(511, u'a');
    s.Format(StringW(fits.c_str()));
    EXPECT_EQ(s.GetLength(), 511);

    // Results are cut at 511 bytes, through either formatter, and a
    // two-byte character is never split.
    s.Format(StringW(u"%600d"), 1);
    EXPECT_EQ(s.GetLength(), 511);
    std::u16string ascii(700, u'x');
    s.Format(StringW(u"%s"), static_cast<const unsigned short*>(StringW(ascii.c_str())));
    EXPECT_EQ(s.GetLength(), 511);
    std::u16string wide(300, u'\u4F60');
    s.Format(StringW(u"a%s"), static_cast<const unsigned short*>(StringW(wide.c_str())));
    // One byte for 'a' plus 255 characters of two bytes fills the 511 exactly, which makes 256
    // units with the last at index 255.
    EXPECT_EQ(s.GetLength(), 1 + 255);
    EXPECT_EQ(s.GetAt(255), 0x4F60);
    // The first argument already uses up the limit, so the conversions after it must add nothing
    // and must not write past the end.
    s.Format(StringW(u"%s%d%s%d"), static_cast<const unsigned short*>(StringW(ascii.c_str())), 1,
             static_cast<const unsigned short*>(StringW(u"tail")), 2);
    EXPECT_EQ(s.GetLength(), 511);
}

TEST(VWcs, ComparisonFunctions) {
    EXPECT_EQ(_tamor_vi::vwcslen(StringW(u"abc")), 3);
    EXPECT_EQ(_tamor_vi::vwcscmp(StringW(u"abc"), StringW(u"abd")), -1);
    EXPECT_EQ(_tamor_vi::vwcscmp(StringW(u"abz"), StringW(u"abc")), 1);
    EXPECT_EQ(_tamor_vi::vwcscmp(StringW(u"\uFFFF"), StringW(u"a")), 1);
    EXPECT_EQ(_tamor_vi::vwcscmp(StringW(u""), StringW(u"")), 0);
    EXPECT_EQ(_tamor_vi::vwcsncmp(StringW(u"abc"), StringW(u"abz"), 2), 0);
    EXPECT_EQ(_tamor_vi::vwcsncmp(StringW(u"abc"), StringW(u"abz"), 3), 'c' - 'z');
    // The shorter text ends before the limit of 5, so its terminator is compared with 'c': 0 - 99
    // = -99.
    EXPECT_EQ(_tamor_vi::vwcsncmp(StringW(u"ab"), StringW(u"abc"), 5), -'c');
    EXPECT_EQ(_tamor_vi::vwcsncmp(StringW(u"a"), StringW(u"b"), 0), 0);

    struct Case {
        const char16_t *a, *b;
        int want;
    } icmp[] = {
        {u"Abc", u"aBC", 0},          {u"A", u"_", 'A' - '_'}, {u"a", u"_", 'a' - '_'}, {u"A", u"b", 'A' - 'b' + 32},
        {u"b", u"A", 'b' - 'A' - 32}, {u"ab", u"a", 'b'},      {u"a", u"ab", -'b'},     {u"", u"", 0},
    };
    // Two letters are compared after folding: 'A' against 'b' gives 65 - 98 + 32 = -1. Against a
    // non-letter each unit keeps its own value, so 'A' sorts before '_' (-30) and 'a' after it
    // (2).
    for (const Case& c : icmp) EXPECT_EQ(_tamor_vi::vwcsicmp(StringW(c.a), StringW(c.b)), c.want);
}

TEST(VWcs, SearchCopyAndCase) {
    StringW abc(u"abcb");
    const unsigned short* p = abc;
    EXPECT_EQ(_tamor_vi::vwcschr(p, 'b'), p + 1);
    EXPECT_EQ(_tamor_vi::vwcschr(p, 0), p + 4);
    EXPECT_EQ(_tamor_vi::vwcschr(p, 'z'), nullptr);
    EXPECT_EQ(_tamor_vi::vwcsrchr(p, 'b'), p + 3);
    EXPECT_EQ(_tamor_vi::vwcsrchr(p, 'z'), nullptr);
    EXPECT_EQ(_tamor_vi::vwcsstr(p, StringW(u"cb")), p + 2);
    EXPECT_EQ(_tamor_vi::vwcsstr(p, StringW(u"")), p);
    // An empty text is found at the start of a non-empty one, but not inside another empty one.
    EXPECT_EQ(_tamor_vi::vwcsstr(StringW(u""), StringW(u"")), nullptr);
    // The first three units match right up to the terminator, so the search has to stop there
    // instead of reading on.
    EXPECT_EQ(_tamor_vi::vwcsstr(p, StringW(u"bcbx")), nullptr);
    EXPECT_EQ(_tamor_vi::vwcspbrk(p, StringW(u"xc")), p + 2);
    EXPECT_EQ(_tamor_vi::vwcspbrk(p, StringW(u"xy")), nullptr);

    // The copy and append functions are given no buffer size, so the caller must leave room: here
    // 4 units and a terminator.
    unsigned short buf[16];
    _tamor_vi::vwcscpy(buf, StringW(u"aB"));
    _tamor_vi::vwcscat(buf, StringW(u"c\u4F60"));
    EXPECT_EQ(_tamor_vi::vwcscmp(buf, StringW(u"aBc\u4F60")), 0);
    // Case changes work in place and return the buffer, so the lowercase check on the next step
    // starts from this uppercase text.
    EXPECT_EQ(_tamor_vi::vwcscmp(_tamor_vi::vwcsupr(buf), StringW(u"ABC\u4F60")), 0);
    EXPECT_EQ(_tamor_vi::vwcscmp(_tamor_vi::vwcslwr(buf), StringW(u"abc\u4F60")), 0);
    char bytes[] = "AbZ9\xC4\xE3";
    EXPECT_STREQ(_tamor_vi::vstrlwr(bytes), "abz9\xC4\xE3");
}

TEST(VWcs, ToInteger) {
    // Parsing accepts one leading '-' and then digits up to the first other unit; a '+' or a space
    // in front gives 0. The wrapping case further down is 2^32 + 1, which leaves 1.
    struct Case {
        const char16_t* s;
        int want;
    } cases[] = {
        {u"123", 123}, {u"-45x6", -45}, {u"+5", 0}, {u" 5", 0}, {u"", 0}, {u"-", 0}, {u"2147483647", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(_tamor_vi::vwtoi(StringW(c.s)), c.want);
    // No overflow check, and no undefined behaviour either: it wraps.
    EXPECT_EQ(_tamor_vi::vwtoi(StringW(u"4294967297")), 1);
}

TEST_F(VStringTest, ToGbk) {
    char* g = _tamor_vi::vwcstogbk(StringW(u"a\u4F60\u00A0b"));
    ASSERT_NE(g, nullptr);
    // The literal is split because 'b' is a hex digit and would otherwise be taken into the \xE3
    // escape. U+00A0 leaves no byte in the output.
    EXPECT_STREQ(g,
                 "a\xC4\xE3"
                 "b");
    VFREE(g);
    g = _tamor_vi::vwcstogbk(StringW(u""));
    // An empty text still gives a block holding just the terminator, which the caller has to
    // release; only the null input below returns null.
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g, "");
    VFREE(g);
    EXPECT_EQ(_tamor_vi::vwcstogbk(nullptr), nullptr);
}

TEST(VClock, LocalTimeFillsFieldsAndKeepsTheTopBits) {
    _tamor_vi::tagVTime t{};
    // Sets the top six bits of the word beforehand: filling in the time must leave them as they
    // were, so a caller has to initialise the union itself.
    t.words.word1 = 0xFC000000u;
    ASSERT_EQ(_tamor_vi::VGetLocalTime(&t), 1);
    EXPECT_EQ(t.words.word1 & 0xFC000000u, 0xFC000000u);
    EXPECT_GE(t.year, 2000u);
    EXPECT_GE(t.month, 1u);
    EXPECT_LE(t.month, 12u);
    EXPECT_GE(t.day, 1u);
    EXPECT_LE(t.hour, 23u);
    EXPECT_LE(t.minute, 59u);
    // 60 is allowed because C calendar time can report a leap second.
    EXPECT_LE(t.second, 60u);
    t.words.word1 = 0;
    ASSERT_EQ(_tamor_vi::VGetLocalTime(&t), 1);
    EXPECT_EQ(t.extra, 0u);

    // The -1 makes the test fail if the microsecond slot is not written.
    int tv[2] = {0, -1};
    EXPECT_EQ(_tamor_vi::VGetTimeOfDay(tv), 1);
    EXPECT_GT(tv[0], 0);
    EXPECT_GE(tv[1], 0);
    EXPECT_LT(tv[1], 1000000);
    EXPECT_GT(_tamor_vi::VGetTimeSeconds(), 0);
}

}  // namespace
