/*
 * Finds the stretch of each track, in seconds, that a searched transition analyses spectrally.
 * Each side starts from a default search region set by the configuration. constraint_bounds then
 * gives the start times that the side's region constraint allows, and the span widens to cover
 * them. The result is clipped to 0 at the bottom and to the track length at the top.
 */
#include "spectral_spans.h"

#include <cmath>
#include <optional>

using cadral::RegionConstraint;

namespace {

// Where a side's transition may begin by its constraint, or nothing when the
// constraint has no window. std::fmax/fmin ignore a NaN operand.
std::optional<SpectralSpan> constraint_bounds(const RegionConstraint& constraint, double ratio,
                                              const cadral::EngineConfig& config) {
    // An end window limits the start: the transition reads between ratio × min_duration and ratio
    // × max_duration of source. With end window [100, 120], ratio 1 and durations of 8–32 s, the
    // start lies in [68, 112]; a start window then narrows that.
    if (constraint.end_window) {
        SpectralSpan bounds{constraint.end_window->earliest - ratio * config.max_duration,
                            constraint.end_window->latest - ratio * config.min_duration};
        if (constraint.start_window) {
            bounds.start = std::fmax(bounds.start, constraint.start_window->earliest);
            bounds.end = std::fmin(bounds.end, constraint.start_window->latest);
        }
        return bounds;
    }
    if (constraint.start_window) {
        return SpectralSpan{constraint.start_window->earliest, constraint.start_window->latest};
    }
    return std::nullopt;
}

}  // namespace

SpectralSpan outgoing_spectral_span(const cadral::EngineConfig& config, double track,
                                    const RegionConstraint& constraint, double ratio) {
    const double default_start = track - config.outgoing_search_window;
    const std::optional<SpectralSpan> bounds = constraint_bounds(constraint, ratio, config);
    // The outgoing span only widens backwards from the default, and it always ends at the track's
    // end.
    const double start = bounds ? std::fmin(bounds->start, default_start) : default_start;
    return {std::fmax(0.0, start), track};
}

SpectralSpan incoming_spectral_span(const cadral::EngineConfig& config, double track,
                                    const RegionConstraint& constraint, double ratio) {
    const double offset = std::fmax(config.incoming_start_offset, 0.0);
    const double default_end = offset + config.incoming_search_window + config.max_duration;
    const std::optional<SpectralSpan> bounds = constraint_bounds(constraint, ratio, config);
    if (!bounds) {
        return {offset, std::fmin(default_end, track)};
    }
    // The end grows by ratio × max_duration so that a transition starting at the latest allowed
    // start still fits, and is then cut to the track.
    return {std::fmax(0.0, std::fmin(bounds->start, offset)),
            std::fmin(std::fmax(bounds->end + ratio * config.max_duration, default_end), track)};
}
