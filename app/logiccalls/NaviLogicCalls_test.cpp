#include "app/logiccalls/NaviLogicCalls.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Whether another thread finds the search lock taken.
bool LockTakenElsewhere() {
    return std::async(std::launch::async,
                      [] {
                          if (!naviSearchMutex().try_lock()) return true;
                          naviSearchMutex().unlock();
                          return false;
                      })
        .get();
}

// What the entries below saw of the lock.
bool g_searchLocked = false, g_cancelLocked = true, g_mapLocked = true;

TEST(NaviLogicCallsTest, EntriesReachTheTableInPlaceUnderTheSearchLockWhereGuarded) {
    NaviLogicCalls table = defaultNaviLogicCalls();
    table.searchByName = [](void*, int district, const navi::_NL_Search_CircleRegion_t*, const char*, int, int* count,
                            _NE_Search_POIInfo_t*) {
        g_searchLocked = LockTakenElsewhere();
        *count = district;
        return 0;
    };
    table.searchCancel = [](void*) {
        g_cancelLocked = LockTakenElsewhere();
        return 7;
    };
    table.mapShowLayer = [](void*, int, int) {
        g_mapLocked = LockTakenElsewhere();
        return 5;
    };
    setNaviLogicCalls(&table);
    const NaviLogicCalls& calls = naviLogicCalls();
    int count = 0;
    EXPECT_EQ(calls.searchByName(nullptr, 42, nullptr, "x", 0, &count, nullptr), 0);
    EXPECT_EQ(count, 42);
    EXPECT_TRUE(g_searchLocked);
    EXPECT_EQ(calls.searchCancel(nullptr), 7);
    EXPECT_FALSE(g_cancelLocked);  // a cancel must reach a query that holds it
    EXPECT_EQ(calls.mapShowLayer(nullptr, 3, 1), 5);
    EXPECT_FALSE(g_mapLocked);
    EXPECT_FALSE(LockTakenElsewhere());

    // The default again: the flat API's answer for a missing handle.
    setNaviLogicCalls(nullptr);
    EXPECT_EQ(calls.mapShowLayer(nullptr, 3, 1), -1);
    EXPECT_EQ(calls.searchCancel(nullptr), 1);
}

}  // namespace
