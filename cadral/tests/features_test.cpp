/*
 * Tests the transition feature frames built from per-band energy curves, vocal activity and
 * spectral flux, and the structural boundary candidates picked from those frames. Small helpers
 * make synthetic inputs: energy curves sampled every 0.25 s, or frames one second apart with
 * chosen novelty. The frame tests check novelty, stability and transient density against
 * hand-worked values. The candidate tests check the peak threshold, the merging of nearby peaks,
 * the list limit, downbeat snapping and the confidence mix. A last test runs the whole track
 * analysis on silence and checks that its frames and candidate list agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/features.h"
#include "analysis/track.h"

namespace cadral {
namespace {

// Turns values into an energy curve whose k-th point lies at k times `step` seconds, so with the
// default step index 9 sits at 2.25 s.
std::vector<EnergyPoint> points(const std::vector<double>& values, double step = 0.25) {
    std::vector<EnergyPoint> curve;
    for (std::size_t k = 0; k < values.size(); ++k) {
        curve.push_back({static_cast<double>(k) * step, values[k]});
    }
    return curve;
}

// Frames one second apart from `first_time`, with the given novelty and
// full stability.
std::vector<FeatureFrame> novelty_frames(double first_time, const std::vector<double>& novelty) {
    std::vector<FeatureFrame> frames(novelty.size());
    for (std::size_t j = 0; j < frames.size(); ++j) {
        frames[j].time = first_time + static_cast<double>(j);
        frames[j].novelty = novelty[j];
        frames[j].stability = 1.0;
    }
    return frames;
}

// Builds frames from one energy curve, with 0.5 for the three other band curves, 0.2 vocal
// activity at every point and no flux, so novelty and stability depend only on `energy`.
std::vector<FeatureFrame> energy_frames(const std::vector<double>& energy) {
    const auto curve = points(energy);
    const auto flat = points(std::vector<double>(energy.size(), 0.5));
    const std::vector<double> vocal(energy.size(), 0.2);
    return transition_feature_frames(curve, flat, flat, flat, vocal, {});
}

TEST(FeatureFramesTest, NoveltyAndStabilityOfSmallCurves) {
    struct Case {
        std::vector<double> energy;
        std::vector<double> novelty;
        std::vector<double> stability;
        std::size_t candidates;
    };
    // Each case lists the expected novelty and stability per point and the number of candidates
    // found with a beat of 0.5 s; an empty curve gives no frames, and a single point has novelty 0
    // and stability 1.
    const Case cases[] = {
        {{}, {}, {}, 0},
        {{0.7}, {0}, {1}, 0},
        {{0.2, 0.8}, {0.22, 0.22}, {0.89, 0.89}, 0},  // 0.55 x 0.6 / 1.5; spread 0.3
        // Point 2 sees the whole step across its neighbours and a spread of
        // 0.72 (mean 0.6) over the five points around it.
        {{0, 0, 0, 1.5, 1.5},
         {0, 0, 0.55, 0.55, 0},
         {1, 1 - 0.55 * 0.5625 / 1.5, 1 - 0.55 * 0.72 / 1.5, 1 - 0.55 * 0.75 / 1.5,
          1 - 0.55 * 2.0 / 3.0 / 1.5},
         1},
    };
    for (const Case& c : cases) {
        const auto frames = energy_frames(c.energy);
        ASSERT_EQ(frames.size(), c.energy.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            EXPECT_NEAR(frames[k].novelty, c.novelty[k], 1e-12) << k;
            EXPECT_NEAR(frames[k].stability, c.stability[k], 1e-12) << k;
            EXPECT_EQ(frames[k].energy, c.energy[k]);
            EXPECT_EQ(frames[k].low, 0.5);
            EXPECT_EQ(frames[k].vocal, 0.2);
        }
        // Only the five-point step gives a candidate, and just one, even though two of its points
        // share the top novelty.
        EXPECT_EQ(structural_boundary_candidates(frames, {}, 0.5, 0.5).size(), c.candidates);
    }
}

TEST(FeatureFramesTest, TransientDensityFromTheNearestFluxFrameAtLoudPoints) {
    // The same curve is passed as energy and as all three band curves; flux frames sit at 0, 1 and
    // 2 s, and the point at 3 s takes the 2 s frame, its nearest.
    const std::vector<EnergyPoint> energy{{0.4, 0.5}, {0.5, 0.5}, {1.5, 0.1}, {3.0, 0.5}};
    const std::vector<EnergyPoint> flux{{0.0, 0.3}, {1.0, 0.6}, {2.0, 0.9}};
    const std::vector<double> vocal(energy.size(), 0.0);
    // 0.5 lies as near to 0 s as to 1 s: a tie keeps the earlier frame.
    // The point at 1.5 s is quiet (energy 0.1).
    const std::vector<double> expected{0.3, 0.3, 0.0, 0.9};
    const auto frames = transition_feature_frames(energy, energy, energy, energy, vocal, flux);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].transient_density, expected[k]) << k;
    }
    const auto without_flux = transition_feature_frames(energy, energy, energy, energy, vocal, {});
    for (const FeatureFrame& frame : without_flux) {
        EXPECT_EQ(frame.transient_density, 0.0);
    }
}

TEST(BoundaryCandidatesTest, EnergyStepGivesOnePeak) {
    // Twenty points at 0.2, then 1.2 from index 10, so the step falls between 2.25 s and 2.5 s and
    // frames 9 and 10 share the top novelty.
    std::vector<double> energy(20, 0.2);
    for (std::size_t k = 10; k < energy.size(); ++k) {
        energy[k] = 1.2;
    }
    const auto frames = energy_frames(energy);
    EXPECT_NEAR(frames[9].novelty, 0.55 / 1.5, 1e-12);
    EXPECT_NEAR(frames[10].novelty, 0.55 / 1.5, 1e-12);

    // Frame 10 has the same peak value within 4 s of frame 9 and is dropped.
    const auto candidates = structural_boundary_candidates(frames, {}, 0.0, 0.4);
    ASSERT_EQ(candidates.size(), 1u);
    const StructuralCandidate& c = candidates[0];
    EXPECT_EQ(c.source, "detected-change");
    // With no downbeats the candidate keeps its observed time and has a downbeat distance of zero.
    EXPECT_EQ(c.observed_time, 2.25);
    EXPECT_EQ(c.time, 2.25);
    EXPECT_EQ(c.downbeat_distance, 0.0);
    EXPECT_EQ(c.novelty_peak, frames[9].novelty);
    EXPECT_NEAR(c.energy_delta, 1.0 / 1.5, 1e-12);
    EXPECT_EQ(c.low_delta, 0.0);
    EXPECT_EQ(c.vocal_delta, 0.0);
    // Stability before is the mean over the four frames ahead of the peak frame, 5 to 8, and after
    // is the mean over the four from frame 10 on, so the peak frame 9 is in neither.
    const double before =
        (frames[5].stability + frames[6].stability + frames[7].stability + frames[8].stability) /
        4.0;
    const double after = (frames[10].stability + frames[11].stability + frames[12].stability +
                          frames[13].stability) /
                         4.0;
    EXPECT_DOUBLE_EQ(c.stability_before, before);
    EXPECT_DOUBLE_EQ(c.stability_after, after);
    // The expected confidence weights the novelty peak by 0.65, the fourth argument by 0.2 and the
    // more stable side by 0.15.
    EXPECT_DOUBLE_EQ(c.confidence,
                     0.65 * c.novelty_peak + 0.2 * 0.4 + 0.15 * std::max(before, after));
}

TEST(BoundaryCandidatesTest, PeaksWithin4SecondsMergeIntoTheHighest) {
    // Peaks at 0 s (0.5), 3 s (0.6) and 6 s (0.4).
    const auto frames = novelty_frames(-1.0, {0, 0.5, 0, 0, 0.6, 0, 0, 0.4, 0});
    // Frames start at -1 s, so indices 1, 4 and 7 fall on 0, 3 and 6 s; the outer peaks are 6 s
    // apart, yet each lies within 4 s of the 3 s peak, so all three collapse into it.
    const auto candidates = structural_boundary_candidates(frames, {}, 0.5, 0.0);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].time, 3.0);
    EXPECT_EQ(candidates[0].novelty_peak, 0.6);
}

TEST(BoundaryCandidatesTest, PeakTestAndLimit) {
    struct Case {
        std::vector<double> novelty;
        std::size_t count;
    };
    // Spikes of 0.5 at indices 1, 6, 11 and so on give 40 peaks; the 24th, at index 1 + 23 x 5,
    // sets the last time of 116 s.
    std::vector<double> many(200, 0.0);
    for (std::size_t j = 1; j < many.size(); j += 5) {
        many[j] = 0.5;
    }
    const Case cases[] = {
        {{0, 0.139, 0}, 0},      // below 0.14
        {{0, 0.14, 0}, 1},       // at 0.14
        {{0, 0.3, 0.31, 0}, 1},  // only the higher neighbour is a peak
        {{0.9, 0.3, 0}, 0},      // the first frame is never tested
        {many, 24},              // 40 peaks 5 s apart, the list stops at 24
    };
    for (const Case& c : cases) {
        const auto candidates =
            structural_boundary_candidates(novelty_frames(0.0, c.novelty), {}, 0.5, 0.0);
        EXPECT_EQ(candidates.size(), c.count) << c.novelty.size();
        if (c.count == 24) {
            EXPECT_EQ(candidates.back().time, 116.0);
        }
    }
}

TEST(BoundaryCandidatesTest, SnapsToTheNearestDownbeatWithinABeat) {
    struct Case {
        std::vector<double> downbeats;
        double beat_interval;
        double time;
        double distance;
    };
    const Case cases[] = {
        {{}, 0.5, 10.0, 0.0},
        {{9.0, 12.0}, 0.5, 10.0, 1.0},  // 1 s away: too far for a beat of 0.5 s
        {{9.0, 12.0}, 1.0, 9.0, 1.0},   // within one beat of 1 s
        {{9.8, 12.0}, 0.0, 9.8, 0.2},   // within the least distance of 0.25 s
        {{9.5, 10.5}, 0.5, 9.5, 0.5},   // a tie takes the earlier downbeat
    };
    // One peak at 10 s between frames at 9 and 11 s; each case varies the downbeats and the beat
    // interval and expects the snapped time and its distance from 10 s.
    const auto frames = novelty_frames(9.0, {0, 0.5, 0});
    for (const Case& c : cases) {
        const auto candidates =
            structural_boundary_candidates(frames, c.downbeats, c.beat_interval, 0.0);
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].observed_time, 10.0);
        EXPECT_EQ(candidates[0].time, c.time);
        EXPECT_NEAR(candidates[0].downbeat_distance, c.distance, 1e-12);
    }
}

TEST(FeatureStageTest, TenSecondsOfSilence) {
    AnalyzerContext context = build_analyzer_context();
    // Ten seconds at 44100 Hz, which the stage splits into 40 frames of 0.25 s.
    const std::vector<float> silence(441000, 0.0f);
    const auto analysis = analyze_track(context, silence, 44100.0, 10.0);
    ASSERT_TRUE(analysis);
    const auto& frames = analysis->transition_feature_frames;
    ASSERT_EQ(frames.size(), 40u);
    ASSERT_EQ(analysis->vocal_activity_mask.size(), 40u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].time, 0.25 * static_cast<double>(k));
        for (const double value : {frames[k].energy, frames[k].low, frames[k].mid, frames[k].high,
                                   frames[k].novelty, frames[k].transient_density}) {
            EXPECT_EQ(value, 0.0);
        }
        // Vocal activity only has to match the first mask value; it is not required to be zero.
        EXPECT_EQ(frames[k].vocal, analysis->vocal_activity_mask[0]);
        EXPECT_EQ(frames[k].stability, 1.0);
    }
    // Novelty stays at 0 everywhere, below the 0.14 peak threshold, so no candidate is found.
    EXPECT_TRUE(analysis->structural_boundary_candidates.empty());
}

}  // namespace
}  // namespace cadral
