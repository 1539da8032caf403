/*
 * Checks that validating a region constraint reports the first bad window, naming the side and
 * showing the window's bounds, and that region notes are appended to existing ones at two
 * decimals.
 */
#include <gtest/gtest.h>

#include <limits>

#include "planner/region.h"

namespace cadral {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RegionConstraintTest, ReportsTheFirstBadWindow) {
    struct Case {
        RegionConstraint constraint;
        const char* side;
        const char* message;  // empty: valid
    };
    // Where both windows are bad (9..=1 and NaN..=NaN), the start window's error is the one
    // expected. An empty message means the constraint passes: a zero-width 5..=5 window, a
    // negative start and a constraint with no windows all do.
    const Case cases[] = {
        {{TimeWindow{30, 10.5}, std::nullopt},
         "outgoing",
         "unsupported configuration: outgoing start window ends before it begins: 30..=10.5"},
        {{std::nullopt, TimeWindow{kNan, 12}},
         "incoming",
         "unsupported configuration: incoming end window must be finite, got NaN..=12"},
        {{TimeWindow{0, kInf}, std::nullopt},
         "incoming",
         "unsupported configuration: incoming start window must be finite, got 0..=inf"},
        {{TimeWindow{9, 1}, TimeWindow{kNan, kNan}},
         "outgoing",
         "unsupported configuration: outgoing start window ends before it begins: 9..=1"},
        {{TimeWindow{5, 5}, TimeWindow{-2, 0.25}}, "outgoing", ""},
        {{}, "incoming", ""},
    };
    for (const Case& c : cases) {
        auto checked = validate_region_constraint(c.constraint, c.side);
        // A success maps to the empty string, so one comparison covers both valid and failing
        // cases.
        EXPECT_EQ(checked ? "" : to_string(checked.error()), c.message);
    }
}

TEST(RegionConstraintTest, NotesUseTwoDecimals) {
    std::vector<std::string> notes{"earlier"};
    append_region_notes(notes, "outgoing", {TimeWindow{10, 20.5}, TimeWindow{4.25, 30}});
    // An empty constraint appends nothing, and in the next call a missing start window gives no
    // line; only present windows add notes.
    append_region_notes(notes, "incoming", {});
    append_region_notes(notes, "incoming", {std::nullopt, TimeWindow{4.25, 30}});
    EXPECT_EQ(notes, (std::vector<std::string>{"earlier", "outgoing start in 10.00..=20.50s",
                                               "outgoing end in 4.25..=30.00s",
                                               "incoming end in 4.25..=30.00s"}));
}

}  // namespace
}  // namespace cadral
