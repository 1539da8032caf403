// Tempo and beat tracking of whole-track analysis: the beat period from a
// prior-weighted autocorrelation of the onset curve, an adaptive beat
// tracker, and the downbeat phase of an assumed four-beat bar.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/fft.h"
#include "types/error.h"
#include "types/track_analysis.h"

namespace cadral {

// Beat periods in onset frames searched by the tempo estimate: 200 BPM down
// to 70 BPM.
struct LagRange {
    std::int32_t min_lag = 0;
    std::int32_t max_lag = 0;
};

LagRange tempo_lag_range(double sample_rate);

// Positions in onset frames, in tracking order; one period per snapped beat.
struct BeatTrack {
    std::vector<double> positions;
    std::vector<double> periods;
};

// All zero and empty when no tempo is accepted.
struct BeatGrid {
    double bpm = 0.0;
    double beat_interval = 0.0;
    double first_beat = 0.0;
    double beat_confidence = 0.0;
    std::vector<double> beats;
    std::vector<double> downbeats;
};

// Follows beats of period `period` (frames) from `start_time` (s) to
// `duration` (s), snapping to nearby onset peaks.
BeatTrack track_beats(std::span<const double> onset_strength, double duration,
                      double frames_per_second, double period, double start_time);

// Expects both curves normalised and of equal length.
BeatGrid estimate_beat_grid(std::span<const double> onset_strength,
                            std::span<const double> low_onset_strength, double sample_rate,
                            double duration, double audible_start);

// The tempo stage: reads `duration` and `audible_start_time` of `analysis`
// and writes its beat grid fields. Uses the `onset` set-up of `context`.
Result<void> analyze_tempo(AnalyzerContext& context, std::span<const float> samples,
                           double sample_rate, TrackAnalysis& analysis);

}  // namespace cadral
