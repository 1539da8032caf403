/*
 * Checks curve::sample_curve on a table: values spread evenly over [0, 1] are read linearly,
 * finite x beyond an end takes that end's value, and NaN or infinite x, even +inf, takes the first
 * value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/sample_curve.h"

namespace {

struct SampleCase {
    std::vector<double> values;
    double x;
    double expected;
};

TEST(SampleCurve, LinearBetweenEvenlySpacedValues) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Values at 0, 0.5 and 1 put x = 0.75 halfway from 1 down to 0.
    const std::vector<SampleCase> cases = {
        {{0.0, 1.0}, 0.25, 0.25},    {{0.0, 1.0, 0.0}, 0.75, 0.5},
        {{0.0, 1.0, 0.0}, 0.5, 1.0}, {{0.3, 0.9}, nan, 0.3},
        {{0.3, 0.9}, -inf, 0.3},     {{0.3, 0.9}, inf, 0.3},
        {{0.3, 0.9}, 2.0, 0.9},      {{0.3, 0.9}, 1.0, 0.9},
        {{0.3, 0.9}, -1.0, 0.3},     {{0.7}, 0.5, 0.7},
        {{0.7}, 0.0, 0.7},
    };
    for (const SampleCase& c : cases) {
        EXPECT_DOUBLE_EQ(curve::sample_curve(c.values, c.x), c.expected) << "x = " << c.x;
    }
}

}  // namespace
