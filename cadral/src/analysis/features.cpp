/*
 * Builds one feature row per energy-curve point from the band curves, the vocal mask and the
 * spectral flux. A second pass scores each row's novelty as the weighted change between its
 * neighbours, and its stability as one minus the local spread. Local novelty peaks become
 * structural boundary candidates, snapped to a near downbeat and given a confidence; peaks less
 * than 4 s apart merge into the strongest. analyze_transition_features runs the two steps in
 * order, because the candidates read the frames' novelty and stability.
 */
#include "analysis/features.h"

#include <algorithm>
#include <cmath>

#include "analysis/downbeat_snap.h"
#include "analysis/mean.h"
#include "analysis/nearest_point.h"

namespace cadral {

namespace {

// At or below this energy a point gets no transient density, so flux in near-silence does not
// count.
constexpr double kQuietEnergy = 0.1;
// A novelty peak below this never becomes a candidate.
constexpr double kMinPeakNovelty = 0.14;
constexpr double kMergeSeconds = 4.0;
constexpr std::size_t kMaxCandidates = 24;

// Energy and low band range over 0..1.5, the vocal mask over 0..1.
double weighted_change(double energy, double low, double vocal) {
    // Dividing by 1.5 brings energy and low band to 0..1 like the vocal mask, so full-scale inputs
    // give 0.55 + 0.25 + 0.2 = 1.
    return 0.55 * energy / 1.5 + 0.25 * low / 1.5 + 0.2 * vocal;
}

// A curve that its stage left shorter than the energy curve reads as 0.
double energy_at(std::span<const EnergyPoint> curve, std::size_t k) {
    return k < curve.size() ? curve[k].energy : 0.0;
}

double value_at(std::span<const double> values, std::size_t k) {
    return k < values.size() ? values[k] : 0.0;
}

// 1 minus the spread of energy, low band and vocal over up to five points
// centred on `k`.
double stability_at(std::span<const FeatureFrame> frames, std::size_t k) {
    // The window shrinks at the ends: k = 0 uses points 0 to 2, three points instead of five.
    const std::size_t first = k >= 2 ? k - 2 : 0;
    const std::size_t end = std::min(k + 3, frames.size());
    const auto count = static_cast<double>(end - first);
    double mean_energy = 0.0;
    double mean_low = 0.0;
    double mean_vocal = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        mean_energy += frames[i].energy;
        mean_low += frames[i].low;
        mean_vocal += frames[i].vocal;
    }
    mean_energy /= count;
    mean_low /= count;
    mean_vocal /= count;
    double spread_energy = 0.0;
    double spread_low = 0.0;
    double spread_vocal = 0.0;
    for (std::size_t i = first; i < end; ++i) {
        spread_energy += std::abs(frames[i].energy - mean_energy);
        spread_low += std::abs(frames[i].low - mean_low);
        spread_vocal += std::abs(frames[i].vocal - mean_vocal);
    }
    // The mean absolute deviations are weighted like novelty, and a combined spread of 1 or more
    // gives stability 0.
    const double spread =
        weighted_change(spread_energy / count, spread_low / count, spread_vocal / count);
    return std::clamp(1.0 - spread, 0.0, 1.0);
}

}  // namespace

std::vector<FeatureFrame> transition_feature_frames(std::span<const EnergyPoint> energy_curve,
                                                    std::span<const EnergyPoint> low_curve,
                                                    std::span<const EnergyPoint> mid_curve,
                                                    std::span<const EnergyPoint> high_curve,
                                                    std::span<const double> vocal_activity_mask,
                                                    std::span<const EnergyPoint> flux_series) {
    const std::size_t count = energy_curve.size();
    std::vector<FeatureFrame> frames(count);
    std::size_t flux_cursor = 0;
    for (std::size_t k = 0; k < count; ++k) {
        FeatureFrame& frame = frames[k];
        frame.time = energy_curve[k].time;
        frame.energy = energy_curve[k].energy;
        frame.low = energy_at(low_curve, k);
        frame.mid = energy_at(mid_curve, k);
        frame.high = energy_at(high_curve, k);
        frame.vocal = value_at(vocal_activity_mask, k);
        if (!flux_series.empty()) {
            // The flux cursor only carries forward between points, which relies on the
            // energy-curve times ascending like the flux series.
            flux_cursor = advance_to_nearest(flux_series, flux_cursor, frame.time);
            frame.transient_density =
                frame.energy > kQuietEnergy ? flux_series[flux_cursor].energy : 0.0;
        }
    }
    // Novelty and stability read neighbouring rows, so they wait for a second pass once every row
    // is filled.
    for (std::size_t k = 0; k < count; ++k) {
        // At the edges a frame compares with itself on one side: frame 0 compares frames 0 and 1.
        const FeatureFrame& before = frames[k > 0 ? k - 1 : 0];
        const FeatureFrame& after = frames[std::min(k + 1, count - 1)];
        // E.g. energy 0.3 to 1.2, low 0.2 to 0.8, vocal 0 to 1: 0.55 · 0.6 + 0.25 · 0.4 + 0.2 · 1
        // = 0.63.
        frames[k].novelty = std::min(1.0, weighted_change(std::abs(after.energy - before.energy),
                                                          std::abs(after.low - before.low),
                                                          std::abs(after.vocal - before.vocal)));
        frames[k].stability = stability_at(frames, k);
    }
    return frames;
}

std::vector<StructuralCandidate> structural_boundary_candidates(
    std::span<const FeatureFrame> frames, std::span<const double> downbeats, double beat_interval,
    double beat_confidence) {
    std::vector<StructuralCandidate> candidates;
    const std::size_t count = frames.size();
    // A peak needs a neighbour on each side, so fewer than three frames give no candidates.
    if (count < 3) {
        return candidates;
    }
    // A beat interval below 0.25 s still snaps within 0.25 s.
    const double snap_distance = std::max(beat_interval, 0.25);
    // The cap counts candidates kept, so peaks merged into an earlier one do not use it up;
    // scanning stops once 24 are held.
    for (std::size_t j = 1; j + 1 < count && candidates.size() < kMaxCandidates; ++j) {
        const double novelty = frames[j].novelty;
        // The negated comparison also rejects NaN novelty; a plateau of equal values passes on
        // each frame, and the merge below keeps the first of those within 4 s.
        if (!(novelty >= kMinPeakNovelty) || frames[j - 1].novelty > novelty ||
            frames[j + 1].novelty > novelty) {
            continue;
        }
        StructuralCandidate candidate;
        candidate.observed_time = frames[j].time;
        const double downbeat = nearest_downbeat(downbeats, candidate.observed_time);
        candidate.downbeat_distance = std::abs(downbeat - candidate.observed_time);
        // With no downbeats nearest_downbeat returns the observed time, so the distance is 0 and
        // the time is unchanged.
        candidate.time =
            candidate.downbeat_distance > snap_distance ? candidate.observed_time : downbeat;
        // Up to four frames on each side, j itself excluded; each side has at least one frame
        // because j lies strictly inside the list.
        const std::size_t before_first = j >= 4 ? j - 4 : 0;
        candidate.stability_before =
            mean_of(frames.subspan(before_first, j - before_first), &FeatureFrame::stability);
        candidate.stability_after = mean_of(frames.subspan(j + 1, std::min(j + 5, count) - (j + 1)),
                                            &FeatureFrame::stability);
        candidate.novelty_peak = novelty;
        // E.g. novelty 0.6, beat confidence 0.8, better side stability 0.9: 0.39 + 0.16 + 0.135 =
        // 0.685.
        candidate.confidence =
            std::clamp(0.65 * novelty + 0.2 * beat_confidence +
                           0.15 * std::max(candidate.stability_before, candidate.stability_after),
                       0.0, 1.0);
        const FeatureFrame& before = frames[j - 1];
        const FeatureFrame& after = frames[j + 1];
        candidate.energy_delta = std::abs(after.energy - before.energy) / 1.5;
        candidate.low_delta = std::abs(after.low - before.low) / 1.5;
        candidate.vocal_delta = std::abs(after.vocal - before.vocal);

        // Merging compares snapped times, so two peaks snapped to the same downbeat merge; the
        // winner replaces the earlier entry whole.
        if (!candidates.empty() && candidate.time - candidates.back().time < kMergeSeconds) {
            // Within one change, the strongest peak stands for it.
            if (candidate.novelty_peak > candidates.back().novelty_peak) {
                candidates.back() = std::move(candidate);
            }
        } else {
            candidates.push_back(std::move(candidate));
        }
    }
    return candidates;
}

void analyze_transition_features(TrackAnalysis& analysis,
                                 std::span<const EnergyPoint> flux_series) {
    // The candidates read the novelty and stability computed here, so the frames must be stored
    // first.
    analysis.transition_feature_frames = transition_feature_frames(
        analysis.energy_curve, analysis.low_energy_curve, analysis.mid_energy_curve,
        analysis.high_energy_curve, analysis.vocal_activity_mask, flux_series);
    analysis.structural_boundary_candidates =
        structural_boundary_candidates(analysis.transition_feature_frames, analysis.downbeats,
                                       analysis.beat_interval, analysis.beat_confidence);
}

}  // namespace cadral
