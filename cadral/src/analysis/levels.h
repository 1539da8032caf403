// The level stage of whole-track analysis: RMS envelopes, silence
// thresholds, audible start, content end, energy cliff, loudness and the
// energy curve.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "types/track_analysis.h"

namespace cadral {

// The length of one block of the level envelope.
inline constexpr double kLevelBlockSeconds = 0.25;

// The 0.25 s level envelope with its quantiles and the thresholds derived
// from them; later stages read it too.
struct LevelProfile {
    std::vector<double> envelope;  // block i stands for i x 0.25 s; never empty
    double p05 = 0.0;
    double p85 = 0.0;
    double silence_threshold = 0.0;
    double quiet_threshold = 0.0;
};

struct AudibleStart {
    double time = 0.0;
    double pickup_confidence = 0.0;
    // Block just past the window that decided the start; 0 when none did.
    std::size_t window_end = 0;
};

struct LoudnessMeasure {
    double loudness_lufs = -70.0;
    double peak_dbfs = -70.0;
    double dynamic_range_db = 0.0;
};

// One RMS value per block of `block_length` (>= 1) samples; the last block
// holds the remainder.
std::vector<double> compute_rms_envelope(std::span<const float> samples, std::size_t block_length);

// The q-quantile of a sorted copy (IEEE total order); 0 for an empty list.
double compute_quantile(std::span<const double> values, double q);

// Expects non-empty samples.
LevelProfile measure_levels(std::span<const float> samples, double sample_rate);

AudibleStart find_audible_start(const LevelProfile& levels);

// Largest absolute sample, NaN ignored (infinity kept); 0 for no samples.
float peak_magnitude(std::span<const float> samples);

// The search for the last clearly audible window stops at the end of the
// window that decided the audible start, so that the content holds the
// sound that was heard.
double find_content_end(const LevelProfile& levels, double duration, const AudibleStart& audible);

// Start of a late quiet gap after which the music does not come back, or
// the content end when there is none.
double find_energy_cliff(std::span<const float> samples, double sample_rate,
                         const LevelProfile& levels, double duration, double content_end);

// Unweighted, ungated loudness and sample peak between the audible start and
// the content end, and the spread of the level envelope.
LoudnessMeasure measure_loudness(std::span<const float> samples, double sample_rate,
                                 const LevelProfile& levels, double audible_start,
                                 double content_end);

// At most 240 points of the level envelope relative to its 0.85 quantile.
std::vector<EnergyPoint> build_energy_curve(const LevelProfile& levels);

}  // namespace cadral
