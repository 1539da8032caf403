/*
 * Checks round_to_4_decimals against exact expected doubles: halves in both signs, values too
 * large to carry decimals, a tiny negative that must keep the sign of zero, NaN, and both
 * infinities.
 */
#include "decimal_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DecimalRoundingTest, FourDecimalsHalvesAwayFromZero) {
    struct Case {
        double value;
        double rounded;
    };
    // Expected results are compared with EXPECT_EQ as the double literals shown, so 0.00015 must
    // give exactly 0.0001 and 1e305 must come back unchanged.
    const Case cases[] = {
        {123.45678, 123.4568}, {-123.45678, -123.4568}, {0.00005, 0.0001}, {-0.00005, -0.0001},
        {0.00015, 0.0001},     {-0.00015, -0.0001},     {1e305, 1e305},    {-1e305, -1e305},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_4_decimals(c.value), c.rounded) << c.value;
    }
}

TEST(DecimalRoundingTest, NegativeZeroNaNAndInfinities) {
    // -0.00001 rounds to zero, and the test requires that zero to keep its minus sign, while the
    // positive case must not gain one.
    const double minus_zero = round_to_4_decimals(-0.00001);
    EXPECT_EQ(minus_zero, 0.0);
    EXPECT_TRUE(std::signbit(minus_zero));
    EXPECT_FALSE(std::signbit(round_to_4_decimals(0.00001)));
    EXPECT_TRUE(std::isnan(round_to_4_decimals(std::numeric_limits<double>::quiet_NaN())));
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(round_to_4_decimals(infinity), infinity);
    EXPECT_EQ(round_to_4_decimals(-infinity), -infinity);
}

}  // namespace
