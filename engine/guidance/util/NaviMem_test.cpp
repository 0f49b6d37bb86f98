/*
 * Checks the raw allocator first, then the counted arrays built on it, using a type that records
 * its destruction.
 */
#include "engine/guidance/util/NaviMem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(NaviMem, BlocksAreZeroFilledAndEmptyRequestsGiveNull) {
    EXPECT_EQ(NMalloc(0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(NMalloc(-4, __FILE__, __LINE__), nullptr);
    auto* p = static_cast<unsigned char*>(NMalloc(257, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 257; ++i) ASSERT_EQ(p[i], 0) << i;
    NFree(p);
    NFree(nullptr);
}

// Shared by all Tracked objects, so a test must clear it before relying on its contents.
std::vector<int> g_destroyed;

struct Tracked {
    // A non-zero default shows that constructors ran, since zero-filled memory alone would read 0.
    double value = 2.5;
    int id = 0;
    ~Tracked() { g_destroyed.push_back(id); }
};

TEST(NaviMem, CountedArraysKeepCountAlignmentAndDestroyInOrder) {
    g_destroyed.clear();
    Tracked* a = NNew(Tracked, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(navi::NArrayCount(a), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(double), 0u);
    EXPECT_DOUBLE_EQ(a[2].value, 2.5);
    // Distinct ids make the destruction order visible in g_destroyed.
    for (int i = 0; i < 3; ++i) a[i].id = i + 1;
    NDelete(a);
    EXPECT_EQ(g_destroyed, (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(NNew(Tracked, 0), nullptr);
    // A count whose size does not fit the allocator yields no object.
    EXPECT_EQ(NNew(Tracked, 0x7fffffff), nullptr);
}

}  // namespace
