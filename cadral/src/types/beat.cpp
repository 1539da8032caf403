/*
 * Validates caller-supplied beat grids and picks grid times inside a window. build_beat_analysis
 * copies both lists, then checks bpm, beats and downbeats in that order, returning the first error
 * it finds. select_grid_times prefers downbeats, falls back to beats and then to the window start
 * alone, so it never returns an empty list.
 */
#include "types/beat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "types/number_form.h"

namespace cadral {

Result<void> validate_beat_times(std::string_view name, std::span<const double> times) {
    // Starting at minus infinity lets the first time pass. Because the check is >=, a repeated
    // time fails.
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double value = times[i];
        // Non-finite values are caught here, before the order test, where a NaN would compare
        // false and slip through.
        if (!std::isfinite(value) || value < 0.0) {
            return fail(EngineError::invalid_beat_analysis(
                std::string(name) + "[" + std::to_string(i) +
                "] must be finite and non-negative, got " + format_f64(value)));
        }
        if (previous >= value) {
            return fail(EngineError::invalid_beat_analysis(
                std::string(name) + " must be strictly increasing, but [" + std::to_string(i) +
                "] = " + format_f64(value) + " follows " + format_f64(previous)));
        }
        previous = value;
    }
    return {};
}

Result<BeatAnalysis> build_beat_analysis(std::span<const double> beats,
                                         std::span<const double> downbeats, float bpm) {
    // The grid is built first so the checks read the copied vectors; on an error it is discarded.
    BeatAnalysis grid{{beats.begin(), beats.end()}, {downbeats.begin(), downbeats.end()}, bpm};
    if (!std::isfinite(bpm) || !(bpm > 0.0f)) {
        return fail(EngineError::invalid_beat_analysis("bpm must be finite and positive, got " +
                                                       format_f32(bpm)));
    }
    if (auto checked = validate_beat_times("beats", grid.beats); !checked) {
        return fail(std::move(checked.error()));
    }
    if (auto checked = validate_beat_times("downbeats", grid.downbeats); !checked) {
        return fail(std::move(checked.error()));
    }
    return grid;
}

namespace {

// The times within [from, to], both ends included. A NaN `to` selects none;
// a NaN `from` sets no lower bound.
std::span<const double> times_between(const std::vector<double>& times, double from, double to) {
    // Both searches rely on ascending times. first is the first time at or after from; last is the
    // first time after to. from 2 and to 4 over {1, 2, 3, 4, 5} select {2, 3, 4}.
    const auto first = std::ranges::partition_point(times, [from](double t) { return t < from; });
    const auto last = std::ranges::partition_point(times, [to](double t) { return t <= to; });
    // A from above to puts first at or past last.
    if (first >= last) {
        return {};
    }
    return {first, last};
}

}  // namespace

std::vector<double> select_grid_times(const BeatAnalysis& grid, double from, double to) {
    for (const std::vector<double>* times : {&grid.downbeats, &grid.beats}) {
        const std::span<const double> selected = times_between(*times, from, to);
        if (!selected.empty()) {
            return {selected.begin(), selected.end()};
        }
    }
    // With no grid time in range, the window start serves as the only time.
    return {from};
}

}  // namespace cadral
