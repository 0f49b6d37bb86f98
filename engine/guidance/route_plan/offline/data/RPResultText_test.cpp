/*
 * Checks that the listed result codes of the route database and of the route search each get a
 * text of their own, so that a message points back to a single code.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/guidance/route_plan/offline/data/RPDBControl.h"
#include "engine/guidance/route_plan/offline/search/RPRouteCalculate.h"

namespace navi {
namespace {

TEST(RPDBResultText, EveryResultCodeHasItsOwnWords) {
    const int codes[] = {RPDB_OK,        RPDB_FAILED,   RPDB_BAD_ARGUMENT, RPDB_NO_MEMORY,
                         RPDB_TRUNCATED, RPDB_NOT_OPEN, RPDB_NO_LINK_NEAR};
    std::set<std::string> seen;
    for (int c : codes) {
        const std::string text = RPDBResultText(c);
        // Code 0 is not in the list, so a listed code must not read like it either.
        EXPECT_NE(text, RPDBResultText(0)) << c;
        // The insert reports false when an earlier code already gave the same text.
        EXPECT_TRUE(seen.insert(text).second) << c << " reads like another code: " << text;
    }
    EXPECT_STREQ(RPDBResultText(7), "unknown result code");
}

// The search's own codes, and the database's codes passed through.
TEST(RPRouteCalculateResultText, EveryResultCodeHasItsOwnWords) {
    const int codes[] = {1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16, RPDB_TRUNCATED, RPDB_NOT_OPEN, RPDB_NO_LINK_NEAR};
    std::set<std::string> seen;
    for (int c : codes) {
        const std::string text = CRPRouteCalculate::ResultText(c);
        EXPECT_NE(text, RPDBResultText(0)) << c;
        EXPECT_TRUE(seen.insert(text).second) << c << " reads like another code: " << text;
    }
    // Pins one text word for word, since the set proves no more than that the texts differ.
    EXPECT_EQ(CRPRouteCalculate::ResultText(13), "no road near destination 3");
}

}  // namespace
}  // namespace navi
