/*
 * Checks that byte readers and writers keep to the byte order they are given, that a failed reader
 * stays failed, and that the range check holds at its limits.
 */
#include "vi/com/util/ByteLayout.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace _tamor_vi;

TEST(ByteLayoutTest, ReadsBothOrdersWithExplicitWidths) {
    const unsigned char b[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF};
    CVByteReader le(b, sizeof b, VByteOrder::Little), be(b, sizeof b, VByteOrder::Big);
    EXPECT_EQ(le.U32(), 0x04030201u);
    // In little order the bytes FE FF make 0xFFFE, which is -2 as a signed 16-bit value.
    EXPECT_EQ(le.S16(), -2);
    EXPECT_EQ(be.U32(), 0x01020304u);
    EXPECT_EQ(be.U16(), 0xFEFFu);
    EXPECT_TRUE(le.Ok());
    EXPECT_TRUE(be.Ok());

    CVByteWriter w(VByteOrder::Big);
    w.U32(0x01020304u);
    w.U16(0xFEFF);
    EXPECT_EQ(w.Data(), std::vector<unsigned char>(b, b + sizeof b));
}

TEST(ByteLayoutTest, ReadingPastTheEndFailsForGood) {
    const unsigned char b[] = {1, 2, 3};
    CVByteReader r(b, sizeof b);
    EXPECT_EQ(r.U16(), 0x0201u);
    EXPECT_EQ(r.U32(), 0u);  // only one byte left
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0u);  // still failed, though a byte is there
    EXPECT_FALSE(r.Seek(0));

    CVByteReader s(b, sizeof b);
    // Offset 4 lies past a 3-byte buffer, and the refused seek alone marks the reader as failed.
    EXPECT_FALSE(s.Seek(4));
    EXPECT_FALSE(s.Ok());
}

TEST(ByteLayoutTest, RangeChecksDoNotOverflow) {
    EXPECT_TRUE(VRangeFits(0, 4, 4, 16));
    EXPECT_FALSE(VRangeFits(4, 4, 4, 16));
    // An empty range may start exactly at the end, but not beyond it.
    EXPECT_TRUE(VRangeFits(16, 0, 4, 16));
    EXPECT_FALSE(VRangeFits(17, 0, 4, 16));
    // A count that would wrap a 64-bit product.
    EXPECT_FALSE(VRangeFits(0, 0x4000000000000001ull, 4, 16));
    EXPECT_FALSE(VRangeFits(0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFull));
}
