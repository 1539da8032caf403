// Whole-track analysis.
#pragma once

#include <span>

#include "analysis/fft.h"
#include "types/error.h"
#include "types/track_analysis.h"

namespace cadral {

// Analyses mono samples; `duration` <= 0 means the length of the samples.
// Uses the onset and spectral set-ups of `context`.
Result<TrackAnalysis> analyze_track(AnalyzerContext& context, std::span<const float> samples,
                                    double sample_rate, double duration);

}  // namespace cadral
