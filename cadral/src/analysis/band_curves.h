// Band energies of the spectral pass laid onto the energy curve's points.
#pragma once

#include <span>
#include <vector>

#include "analysis/spectral_frames.h"
#include "types/track_analysis.h"

namespace cadral {

// One point per entry of `points`: the nearest curve value relative to the
// curve's 0.85 quantile (0 to 1.5), or 0 where the point's weight is 0.1 or
// less.
std::vector<EnergyPoint> align_band_curve(std::span<const EnergyPoint> points,
                                          std::span<const EnergyPoint> curve);

// Fills the low, mid and high energy curves from the energy curve.
void assign_band_curves(TrackAnalysis& track, const SpectralPass& pass);

}  // namespace cadral
