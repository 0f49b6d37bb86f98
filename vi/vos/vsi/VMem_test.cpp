/*
 * Checks with a live-object counter that a counted array constructs and destroys its elements,
 * keeps its count and stays aligned.
 */
#include "vi/vos/vsi/VMem.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Counted {
    static int live;
    double d = 1.5;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(VMem, CountedArrayKeepsCountAndAlignment) {
    Counted* a = VNew(Counted, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(_tamor_vi::VArrayCount(a), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(Counted::live, 3);
    EXPECT_DOUBLE_EQ(a[2].d, 1.5);
    VDelete(a);
    EXPECT_EQ(Counted::live, 0);
    // A count below 1 gives null before anything is allocated.
    EXPECT_EQ(VNew(Counted, 0), nullptr);
}

}  // namespace
