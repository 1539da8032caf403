// Per-point transition features and the structural boundary candidates
// found as peaks of their novelty.
#pragma once

#include <span>
#include <vector>

#include "types/track_analysis.h"

namespace cadral {

// One row per energy-curve point. The band curves and the vocal mask hold
// one value per energy point; `flux_series` is ascending in time.
std::vector<FeatureFrame> transition_feature_frames(std::span<const EnergyPoint> energy_curve,
                                                    std::span<const EnergyPoint> low_curve,
                                                    std::span<const EnergyPoint> mid_curve,
                                                    std::span<const EnergyPoint> high_curve,
                                                    std::span<const double> vocal_activity_mask,
                                                    std::span<const EnergyPoint> flux_series);

// At most 24 novelty peaks in time order, each snapped to its nearest
// downbeat when that lies within a beat (at least 0.25 s).
std::vector<StructuralCandidate> structural_boundary_candidates(
    std::span<const FeatureFrame> frames, std::span<const double> downbeats, double beat_interval,
    double beat_confidence);

// The feature stage: fills both lists of `analysis` from its earlier fields
// and the spectral flux series.
void analyze_transition_features(TrackAnalysis& analysis, std::span<const EnergyPoint> flux_series);

}  // namespace cadral
