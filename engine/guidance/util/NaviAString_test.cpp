/*
 * Pins down the string class through its visible results: text, length, buffer pointer and
 * captured output. Each test builds its own strings, and inside a test the steps build on each
 * other, so reordering them changes the expected values. A recurring rule is that an empty result
 * has a null buffer, which is why empties are checked with EXPECT_EQ against nullptr and not as
 * text.
 */
#include "engine/guidance/util/NaviAString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using navi::CNaviAString;

TEST(NaviAString, EmptyStringsHoldNoBuffer) {
    CNaviAString s("abc");
    s = "";
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetAt(0), 0);
    CNaviAString t("");
    EXPECT_EQ(t.GetBuffer(), nullptr);
    const char* null = nullptr;
    s = "x";
    s = null;  // null leaves it unchanged
    EXPECT_STREQ(s.GetBuffer(), "x");
}

TEST(NaviAString, AssignAppendAndCopyOwnTheirBuffers) {
    CNaviAString a("left");
    CNaviAString b(a);
    EXPECT_NE(a.GetBuffer(), b.GetBuffer());
    a += "-right";
    EXPECT_STREQ(a.GetBuffer(), "left-right");
    EXPECT_STREQ(b.GetBuffer(), "left");
    b = a;
    EXPECT_STREQ(b.GetBuffer(), "left-right");
    // The source is the buffer being extended, so its 10 characters must survive until copied; the
    // result has 20.
    b += b;
    EXPECT_STREQ(b.GetBuffer(), "left-rightleft-right");
    CNaviAString empty;
    b += empty;
    EXPECT_EQ(b.GetLength(), 20);
}

TEST(NaviAString, AssigningFromItselfKeepsTheText) {
    CNaviAString s("same text");
    CNaviAString& alias = s;
    s = alias;
    EXPECT_STREQ(s.GetBuffer(), "same text");
    s = s.GetBuffer() + 5;  // a text inside its own buffer
    EXPECT_STREQ(s.GetBuffer(), "text");
    // Source and output are the same object: two characters from index 1 of "text" give "ex".
    s.Mid(1, 2, s);
    EXPECT_STREQ(s.GetBuffer(), "ex");
}

TEST(NaviAString, OverlongAssignmentIsRefused) {
    CNaviAString s("kept");
    // One character over the limit; the pop_back below brings it to exactly the limit, which is
    // accepted.
    std::string big(CNaviAString::kMaxAssignLength + 1, 'z');
    testing::internal::CaptureStdout();
    s = big.c_str();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CNaviAString::operator= In Param Error!\n");
    EXPECT_STREQ(s.GetBuffer(), "kept");
    big.pop_back();
    s = big.c_str();
    EXPECT_EQ(s.GetLength(), CNaviAString::kMaxAssignLength);
}

TEST(NaviAString, FormatIsBoundedTo511Characters) {
    CNaviAString s;
    EXPECT_EQ(s.Format("%d-%s", 42, "x"), 0);
    EXPECT_STREQ(s.GetBuffer(), "42-x");
    std::string big(5000, 'q');
    s.Format("<%s>", big.c_str());
    ASSERT_EQ(s.GetLength(), 511);
    // "<" and 510 letters fill the 511 characters, so the closing ">" is cut off.
    EXPECT_EQ(std::string(s.GetBuffer()), "<" + std::string(510, 'q'));
}

TEST(NaviAString, MidLeftFind) {
    CNaviAString s("hello;world");
    CNaviAString out("old");
    // start | count | expected
    struct Case {
        int start, count;
        const char* expected;  // null: empty
    } cases[] = {
        {0, 5, "hello"}, {6, 100, "world"}, {10, 1, "d"}, {11, 1, nullptr},
        {3, 0, nullptr}, {2, -1, nullptr}, {-3, 2, "he"},
    };
    for (const auto& c : cases) {
        // out keeps the previous case's text, so a null expectation also proves that Mid clears
        // it. A start of -3 counts as 0 without shortening the count, giving "he".
        s.Mid(c.start, c.count, out);
        if (c.expected)
            EXPECT_STREQ(out.GetBuffer(), c.expected) << c.start << "," << c.count;
        else
            EXPECT_EQ(out.GetBuffer(), nullptr) << c.start << "," << c.count;
    }
    s.Left(4, out);
    EXPECT_STREQ(out.GetBuffer(), "hell");

    EXPECT_EQ(s.Find(';', 0), 5);
    EXPECT_EQ(s.Find(';', -7), 5);
    EXPECT_EQ(s.Find(';', 6), -1);
    EXPECT_EQ(s.Find('o', 5), 7);
    // 11 is the length, one past the last index, so nothing is left to search.
    EXPECT_EQ(s.Find('h', 11), -1);
    EXPECT_EQ(CNaviAString().Find('a', 0), -1);
}

TEST(NaviAString, CompareOrdersEmptyFirst) {
    CNaviAString empty, other, a("a"), b("b");
    // Against an empty string the result is exactly -1 or 1; between two texts only the sign is
    // checked.
    EXPECT_EQ(empty.Compare(a), -1);
    EXPECT_EQ(a.Compare(empty), 1);
    EXPECT_EQ(empty.Compare(other), 0);
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(b.Compare(a), 0);
    EXPECT_EQ(a.Compare(CNaviAString("a")), 0);
}

}  // namespace
