// The spectral pass of whole-track analysis: log-power bands, flux, a vocal
// likelihood and chroma from 4096-point frames between the audible start
// and the content end.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/fft.h"
#include "analysis/key.h"
#include "types/error.h"
#include "types/track_analysis.h"

namespace cadral {

// Bins [begin, end) of one band.
struct BinRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The bins between 45 Hz and the upper limit, split into the three bands.
struct SpectralBands {
    BinRange low;   // 45 <= f < 250 Hz
    BinRange mid;   // 250 <= f <= 4000 Hz
    BinRange high;  // 4000 < f <= upper limit
};

SpectralBands spectral_bands(double sample_rate, std::size_t fft_length);

// Sums over the analysed frames, read by the vocal estimate and the key.
struct SpectralTotals {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double flatness = 0.0;
    double chroma_weight = 0.0;
    std::size_t frame_count = 0;
};

// One entry per analysed frame in every series, ascending in time.
struct SpectralPass {
    std::vector<EnergyPoint> low_band_series;
    std::vector<EnergyPoint> mid_band_series;
    std::vector<EnergyPoint> high_band_series;
    std::vector<EnergyPoint> flux_series;
    std::vector<EnergyPoint> vocal_series;
    Chroma chroma{};  // RMS-weighted sums, not yet normalised
    SpectralTotals totals;
};

// Uses the `spectral` set-up of `context`; fails only when a transform does.
Result<SpectralPass> analyze_spectral_frames(AnalyzerContext& context,
                                             std::span<const float> samples, double sample_rate,
                                             double audible_start_time, double content_end_time);

}  // namespace cadral
