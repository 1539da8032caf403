// A track's beat grid as the caller supplies it.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "types/error.h"

namespace cadral {

struct BeatAnalysis {
    std::vector<double> beats;      // s, strictly increasing
    std::vector<double> downbeats;  // s, strictly increasing
    float bpm = 0.0f;
};

// Checks that the times are finite, not negative and strictly increasing;
// `name` is the list's name in the message.
Result<void> validate_beat_times(std::string_view name, std::span<const double> times);

Result<BeatAnalysis> build_beat_analysis(std::span<const double> beats,
                                         std::span<const double> downbeats, float bpm);

// The downbeats within [from, to], else the beats within it, else [from].
std::vector<double> select_grid_times(const BeatAnalysis& grid, double from, double to);

}  // namespace cadral
