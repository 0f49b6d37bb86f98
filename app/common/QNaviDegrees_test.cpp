#include "app/common/QNaviDegrees.h"

#include <gtest/gtest.h>

namespace {

TEST(DegreesTest, UnitsAreHundredThousandthsOfADegreeCutTowardZero) {
    // Columns: degrees, the value in 1e-5 degree, whether the degrees are
    // that value exactly (else they lie between it and the next one out).
    const struct {
        double degrees;
        int units;
        bool exact;
    } cases[] = {
        {0.0, 0, true},            // the origin
        {116.5, 11650000, true},   // east
        {-73.25, -7325000, true},  // west
        {180.0, 18000000, true},   // the largest longitude
        {0.000019, 1, false},      // cut, not rounded
        {-0.000019, -1, false},    // toward zero on both sides
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qnavi::unitsFromDegrees(c.degrees), c.units) << c.degrees;
        if (c.exact) EXPECT_EQ(qnavi::degreesFromUnits(c.units), c.degrees) << c.units;
    }
}

}  // namespace
