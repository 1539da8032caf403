// A caller's limits on where one side's part of a transition may lie.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.h"

namespace cadral {

// Closed interval of seconds in the side's own track.
struct TimeWindow {
    double earliest = 0.0;
    double latest = 0.0;
};

struct RegionConstraint {
    std::optional<TimeWindow> start_window;
    std::optional<TimeWindow> end_window;
};

// Start window first, then end window; `side` is "outgoing" or "incoming".
Result<void> validate_region_constraint(const RegionConstraint& constraint, std::string_view side);

// Notes such as "outgoing start in 10.00..=20.50s", start window first.
void append_region_notes(std::vector<std::string>& notes, std::string_view side,
                         const RegionConstraint& constraint);

}  // namespace cadral
