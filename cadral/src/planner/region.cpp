/*
 * Checks and describes the optional start and end windows of a RegionConstraint. Validation checks
 * the start window before the end window and returns the first error, labelled with the side and
 * edge. Note building adds one readable line for each window that is present.
 */
#include "planner/region.h"

#include <cmath>

#include "types/number_form.h"

namespace cadral {

namespace {

Result<void> validate_time_window(const TimeWindow& window, std::string_view side,
                                  std::string_view edge) {
    // The label and bounds are built before any check because both error messages quote them.
    const std::string label = std::string(side) + " " + std::string(edge);
    const std::string bounds = format_f64(window.earliest) + "..=" + format_f64(window.latest);
    // Non-finite bounds are refused first, so the ordering test below only compares finite
    // numbers.
    if (!std::isfinite(window.earliest) || !std::isfinite(window.latest)) {
        return fail(EngineError::unsupported_configuration(label + " window must be finite, got " +
                                                           bounds));
    }
    // Equal bounds pass, so a window may be a single instant.
    if (window.earliest > window.latest) {
        return fail(EngineError::unsupported_configuration(
            label + " window ends before it begins: " + bounds));
    }
    return {};
}

void append_window_note(std::vector<std::string>& notes, std::string_view side,
                        std::string_view edge, const std::optional<TimeWindow>& window) {
    if (!window) {
        return;
    }
    // Bounds are shown with two decimals, so a window from 10 to 20.5 reads 10.00..=20.50s.
    notes.push_back(std::string(side) + " " + std::string(edge) + " in " +
                    format_fixed(window->earliest, 2) + "..=" + format_fixed(window->latest, 2) +
                    "s");
}

}  // namespace

Result<void> validate_region_constraint(const RegionConstraint& constraint, std::string_view side) {
    if (constraint.start_window) {
        if (auto checked = validate_time_window(*constraint.start_window, side, "start");
            !checked) {
            return checked;
        }
    }
    if (constraint.end_window) {
        return validate_time_window(*constraint.end_window, side, "end");
    }
    return {};
}

void append_region_notes(std::vector<std::string>& notes, std::string_view side,
                         const RegionConstraint& constraint) {
    append_window_note(notes, side, "start", constraint.start_window);
    append_window_note(notes, side, "end", constraint.end_window);
}

}  // namespace cadral
