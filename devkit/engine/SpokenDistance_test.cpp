/*
 * Checks the reader against a table of prompts, among them a bare 十, a 零 inside a number, a
 * decimal, and a distance without "后", which must give -1.
 */
#include "devkit/engine/SpokenDistance.h"

#include <gtest/gtest.h>

namespace tamor_devkit {
namespace {

TEST(SpokenDistance, StatedMetresReadsTheNumeralsBeforeTheUnit) {
    // prompt, metres it states (-1: none)
    const struct {
        const char* text;
        double metres;
    } cases[] = {
        {"二百三十米后右转。", 230},
        {"一百米后左转。", 100},
        {"五十米后左转。", 50},
        {"三百零五米后右转。", 305},
        {"一点五公里后左转。", 1500},
        {"两公里后进入环岛。", 2000},
        {"十米后右转。", 10},
        {"前方右转。", -1},
        {"右转。", -1},
        {"到达目的地附近。", -1},
        {"全程三公里，约五分钟。", -1},
    };
    // A failure prints its prompt, and the other rows still run.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(StatedMetres(c.text), c.metres) << c.text;
}

}  // namespace
}  // namespace tamor_devkit
