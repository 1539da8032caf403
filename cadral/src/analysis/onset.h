// Onset novelty of whole-track analysis: spectral flux of 512-point frames
// every 128 samples, over the whole band and below 150 Hz.
#pragma once

#include <span>
#include <vector>

#include "analysis/fft.h"
#include "types/error.h"

namespace cadral {

inline constexpr std::size_t kOnsetFrameLength = 512;
inline constexpr std::size_t kOnsetHop = 128;

// One value per onset frame in each curve; both have the same length.
struct OnsetCurves {
    std::vector<double> full;
    std::vector<double> low;
};

// Uses the `onset` set-up of `context`; only the first 1200 s contribute.
// Both curves are empty when the input is shorter than one frame.
Result<OnsetCurves> compute_onset_strength(AnalyzerContext& context, std::span<const float> samples,
                                           double sample_rate);

// Removes the local mean (about 0.35 s each side) and compresses the rest
// to 0..1 by the square root of its share of the maximum.
void normalize_onset_curve(std::span<double> curve, double frames_per_second);

}  // namespace cadral
