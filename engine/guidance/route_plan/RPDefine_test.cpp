/*
 * Checks the phrases for route statuses and turn codes from two sides. Loops over listed codes
 * show that each gets a distinct phrase and not the numeric fallback, while single expectations
 * pin exact texts, the fallback included. A code added to the lookups is covered only once it is
 * also listed here.
 */
#include "engine/guidance/route_plan/RPDefine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/guidance/route_plan/offline/RouteFactoryOffline.h"

namespace navi {
namespace {

// Every status a planner writes has words of its own: none falls back to
// the bare number, and no two statuses of one planner read alike.
TEST(RouteStatusText, EveryStatusOfEachPlannerHasItsOwnWords) {
    // planner, statuses it writes
    const struct {
        RPPlanner planner;
        std::set<uint32_t> statuses;
    } table[] = {
        {RPPlanner::Offline,
         {kRouteStatusOk, kRouteStatusFailed, kRouteStatusNoStartRoad, kRouteStatusNoDestRoad1,
          kRouteStatusNoDestRoad1 + 1, kRouteStatusNoDestRoad1 + 2, kRouteStatusNoDestRoad1 + 3,
          kRouteStatusNoDestRoad1 + 4, kRouteStatusSameLink, kRouteStatusMissingData}},
        {RPPlanner::Online,
         {kRouteStatusOk, 1, 2, 3, 4, 5, 6, kRouteStatusEmptyReply, kRouteStatusBadJson, kRouteStatusChoose,
          kRouteStatusNetwork, kRouteStatusNoShape, kRouteStatusCancelled}},
    };
    for (const auto& row : table) {
        // A fresh set for each planner, since two planners may share a phrase: both read "planned"
        // for kRouteStatusOk.
        std::set<std::string> seen;
        for (uint32_t s : row.statuses) {
            const std::string text = RouteStatusText(s, row.planner);
            EXPECT_EQ(text.find("status "), std::string::npos) << s;
            // The second member of insert's result is false when the phrase is already there,
            // which exposes two codes with one text.
            EXPECT_TRUE(seen.insert(text).second) << s << " reads like another status: " << text;
        }
    }
    EXPECT_EQ(RouteStatusText(6, RPPlanner::Offline), "failed");
    EXPECT_EQ(RouteStatusText(6, RPPlanner::Online), "the service reports error 6");
    EXPECT_EQ(RouteStatusText(kRouteStatusNoDestRoad1 + 2, RPPlanner::Offline), "no road near destination 3");
    EXPECT_EQ(RouteStatusText(77, RPPlanner::Offline), "status 77");
}

TEST(RPTurnCodeText, EveryTurnCodeHasItsOwnWords) {
    // 18, 19, 22 and 23 are left out because they have no phrase; 19 is checked below for the
    // fallback.
    const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 24, 25, 26, 27, 28};
    std::set<std::string> seen;
    for (int c : codes) {
        const std::string text = RPTurnCodeText(c);
        EXPECT_EQ(text.find("turn code"), std::string::npos) << c;
        EXPECT_TRUE(seen.insert(text).second) << c << " reads like another code: " << text;
    }
    EXPECT_EQ(RPTurnCodeText(19), "turn code 19");
}

}  // namespace
}  // namespace navi
