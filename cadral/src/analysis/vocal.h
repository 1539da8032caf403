// Whole-track vocal estimate and the per-point vocal activity mask.
#pragma once

#include <span>
#include <vector>

#include "analysis/spectral_frames.h"
#include "types/track_analysis.h"

namespace cadral {

struct VocalEstimate {
    double vocal_probability = 0.0;
    double instrumental_probability = 1.0;
};

VocalEstimate estimate_vocal_probability(const SpectralTotals& totals);

// One value per energy point: the nearest frame's vocal likelihood (or the
// track's probability when no frame was analysed), damped where it is quiet.
std::vector<double> build_vocal_activity_mask(std::span<const EnergyPoint> energy_curve,
                                              std::span<const EnergyPoint> vocal_series,
                                              double vocal_probability);

}  // namespace cadral
