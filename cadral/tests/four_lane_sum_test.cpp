#include "analysis/four_lane_sum.h"

#include <gtest/gtest.h>

#include <vector>

namespace cadral {
namespace {

// 2^53 + 1 rounds back to 2^53 (a tie, to even), so the result tells which
// terms met in which partial sum.
constexpr double kBig = 9007199254740992.0;

TEST(FourLaneSumTest, TermsMeetInTheirLanesThenPairwise) {
    struct Case {
        std::vector<double> terms;
        double expected;
    };
    const Case cases[] = {
        {{}, 0.0},
        {{1.0, 2.0, 3.0}, 6.0},
        // Both 1s land in lane 1 and add up before they meet 2^53.
        {{kBig, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, kBig + 2.0},
        // The remainder joins lane 0: 2^53 + 1, then + 1 from lane 1.
        {{kBig, 1.0, 0.0, 0.0, 1.0}, kBig},
        // Lanes 0 and 1 meet first: (1 + 2^53) + (1 + 0).
        {{1.0, kBig, 1.0, 0.0}, kBig},
    };
    for (const Case& c : cases) {
        const double sum = four_lane_sum(c.terms.size(), [&](std::size_t i) { return c.terms[i]; });
        EXPECT_EQ(sum, c.expected) << c.terms.size() << " terms";
    }
}

}  // namespace
}  // namespace cadral
