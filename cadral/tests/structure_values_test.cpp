#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/band_curves.h"
#include "analysis/features.h"
#include "analysis/structure.h"

namespace cadral {
namespace {

// A level profile from block levels (0.25 s each) with level_p85 = 1.
LevelProfile profile_of(std::vector<double> envelope) {
    LevelProfile levels;
    levels.envelope = std::move(envelope);
    levels.p85 = 1.0;
    return levels;
}

std::vector<double> repeat(std::size_t blocks, double level) {
    return std::vector<double>(blocks, level);
}

std::vector<double> joined(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const std::vector<double>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Rises by 0.005 per block to 1 at block 200, holds until block 400, then
// falls by 0.005 per block: 600 blocks, 150 s, no tempo.
// Intro: the mean of blocks [i, i + 16) is 0.005 (i + 7.5), first >= 0.62 at
// i = 117 (29.25 s). Outro: from block 400 + d the mean is 1 - 0.005 (d +
// 7.5), first below 0.68 at d = 57 (block 457, 114.25 s), where the rest of
// the track averages 0.36.
TEST(StructureValuesTest, IntroAndOutroThresholdsOnRamps) {
    std::vector<double> envelope;
    for (int i = 0; i < 600; ++i) {
        envelope.push_back(i < 200 ? 0.005 * i : i < 400 ? 1.0 : 1.0 - 0.005 * (i - 400));
    }
    TrackAnalysis track;
    track.content_end_time = 150.0;
    analyze_track_structure(track, profile_of(envelope));
    EXPECT_EQ(track.intro_end_time, 29.25);
    EXPECT_EQ(track.outro_start_time, 114.25);
}

// Half as steep a rise: the first window at 0.62 starts at block 241
// (60.25 s), and the intro end is lowered to 48 s.
TEST(StructureValuesTest, IntroEndsBy48Seconds) {
    std::vector<double> envelope;
    for (int i = 0; i < 600; ++i) {
        envelope.push_back(std::min(1.0, 0.0025 * i));
    }
    TrackAnalysis track;
    track.content_end_time = 150.0;
    analyze_track_structure(track, profile_of(envelope));
    EXPECT_EQ(track.intro_end_time, 48.0);
}

// Loud blocks, then 16 blocks at 0.5 from block 100 (25 s), then R loud
// blocks to the end. At block 100 the window mean is 0.5 and the rest of
// the track averages (8 + R) / (16 + R): 0.714 for R = 12, below 0.72, and
// 0.724 for R = 13; earlier starts average more. Without an accepted start
// the outro begins 16 s before the content end.
//
// A stretch at x from block 100 to 180 between loud blocks (200 blocks,
// 50 s): the search starts at 0.6 x 50 s (block 120), where the window mean
// is x and the rest averages (60 x + 20) / 80. Windows of 12 blocks at x =
// 0.37 dip below 0.38 x P and the music comes back after them; at 0.39 they
// do not dip.
TEST(StructureValuesTest, OutroRestOfTrackAndComeBackThresholds) {
    struct Case {
        const char* name;
        std::vector<double> envelope;
        double outro;
    };
    const Case cases[] = {
        {"rest at 0.714", joined({repeat(100, 1.0), repeat(16, 0.5), repeat(12, 1.0)}), 25.0},
        {"rest at 0.724", joined({repeat(100, 1.0), repeat(16, 0.5), repeat(13, 1.0)}),
         32.25 - 16.0},
        {"dip at 0.37", joined({repeat(100, 1.0), repeat(80, 0.37), repeat(20, 1.0)}), 34.0},
        {"no dip at 0.39", joined({repeat(100, 1.0), repeat(80, 0.39), repeat(20, 1.0)}), 30.0},
        // After the dip the level comes back to 0.71 or 0.73 of P; with
        // 0.73 the first start whose windows of 12 blocks no longer dip is
        // block 169 (42.25 s).
        {"return to 0.71", joined({repeat(100, 1.0), repeat(80, 0.37), repeat(20, 0.71)}), 30.0},
        {"return to 0.73", joined({repeat(100, 1.0), repeat(80, 0.37), repeat(20, 0.73)}), 42.25},
    };
    for (const Case& c : cases) {
        TrackAnalysis track;
        track.content_end_time = static_cast<double>(c.envelope.size()) * 0.25;
        analyze_track_structure(track, profile_of(c.envelope));
        EXPECT_EQ(track.intro_end_time, 16.0) << c.name;
        EXPECT_EQ(track.outro_start_time, c.outro) << c.name;
    }
}

std::vector<double> downbeats_from(std::vector<double> first, double step, double end) {
    for (double t = first.back() + step; t < end; t += step) {
        first.push_back(t);
    }
    return first;
}

// 120 BPM with the first downbeat at 0: the main drop's target is 32 beats
// later, at 16 s. It needs 0.4 x C above 16 s and 0.5 s beyond the mix-in.
TEST(StructureValuesTest, MainDropThresholds) {
    struct Case {
        const char* name;
        double content_end;
        std::vector<double> downbeats;
        std::vector<std::string> types;
        double main_drop;
    };
    const Case cases[] = {
        // Mix-in capped at 0.28 x 40.1 = 11.228 s, snapped down to 10 s.
        {"0.4 x 40.1 s above the target",
         40.1,
         downbeats_from({0.0}, 2.0, 40.1),
         {"pickup", "intro_drop", "main_drop"},
         16.0},
        {"0.4 x 39.9 s below the target",
         39.9,
         downbeats_from({0.0}, 2.0, 39.9),
         {"pickup", "intro_drop"},
         0.0},
        // The target snaps to the downbeat at 15.4 s, which is the mix-in
        // too: 16 > 15.4 + 0.5; at 15.6 s it is not.
        {"target 0.6 s after the mix-in",
         100.0,
         downbeats_from({0.0, 15.4}, 2.0, 100.0),
         {"pickup", "intro_drop", "main_drop"},
         15.4},
        {"target 0.4 s after the mix-in",
         100.0,
         downbeats_from({0.0, 15.6}, 2.0, 100.0),
         {"pickup", "intro_drop"},
         0.0},
    };
    for (const Case& c : cases) {
        TrackAnalysis track;
        track.content_end_time = c.content_end;
        track.beat_interval = 0.5;
        track.downbeats = c.downbeats;
        analyze_track_structure(
            track, profile_of(repeat(static_cast<std::size_t>(c.content_end / 0.25), 1.0)));
        std::vector<std::string> types;
        for (const MixCandidate& candidate : track.mix_in_candidates) {
            types.push_back(candidate.type);
        }
        EXPECT_EQ(types, c.types) << c.name;
        if (types.size() == 3) {
            EXPECT_EQ(track.mix_in_candidates[2].time, c.main_drop) << c.name;
        }
    }
}

// Without a tempo and with a loud start the intro ends at 16 s, which is
// the mix-in target; a content end of 50 s caps the mix-in at 0.28 x 50.
// Its confidence weighs the mean of the 16 blocks from there (block 56):
// 8 at 1 and 8 at 0.5.
TEST(StructureValuesTest, MixInCappedAtTwentyEightPercentOfTheContent) {
    TrackAnalysis track;
    track.content_end_time = 50.0;
    analyze_track_structure(
        track, profile_of(joined({repeat(64, 1.0), repeat(8, 0.5), repeat(128, 1.0)})));
    EXPECT_DOUBLE_EQ(track.mix_in_time, 14.0);
    EXPECT_DOUBLE_EQ(track.mix_in_confidence, 0.35 * 0.75);
}

// No tempo, a single downbeat at 15.85 s and another at 48.15 s: the intro
// ends at 15.85 s and the outro starts at 48.15 s (64 s - 16 s, snapped),
// 0.15 s from the phrase boundaries at 16 s and 48 s. Levels 1, except 0.57
// from 16 s to 32 s and 0.59 from 32 s to 48 s.
TEST(StructureValuesTest, PhraseTypes) {
    TrackAnalysis track;
    track.content_end_time = 64.0;
    track.downbeats = {0.0, 15.85, 48.15};
    analyze_track_structure(
        track,
        profile_of(joined({repeat(64, 1.0), repeat(64, 0.57), repeat(64, 0.59), repeat(64, 1.0)})));
    EXPECT_EQ(track.phrase_boundaries,
              (std::vector<double>{0.0, 15.85, 16.0, 32.0, 48.0, 48.15, 64.0}));
    std::vector<std::string> types;
    for (const Phrase& phrase : track.phrases) {
        types.push_back(phrase.type);
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"intro", "body", "breakdown", "body", "body", "outro"}));
}

// One downbeat, at D: intro end and outro start both land on it. The
// content end (1 s) is a boundary of its own only when it lies more than
// 0.05 s after the outro start.
TEST(StructureValuesTest, ContentEndBoundaryNeedsMoreThanFiftyMilliseconds) {
    struct Case {
        double downbeat;
        std::vector<double> boundaries;
    };
    const Case cases[] = {
        {1.0 - 0.05, {1.0 - 0.05}},
        {1.0 - 0.06, {1.0 - 0.06, 1.0}},
    };
    for (const Case& c : cases) {
        TrackAnalysis track;
        track.content_end_time = 1.0;
        track.downbeats = {c.downbeat};
        analyze_track_structure(track, profile_of(repeat(4, 1.0)));
        EXPECT_EQ(track.outro_start_time, c.downbeat);
        EXPECT_EQ(track.phrase_boundaries, c.boundaries) << c.downbeat;
    }
}

// A point whose energy is above 0.1 takes the band value; at 0.1 it is 0.
TEST(StructureValuesTest, BandCurveWeightGate) {
    const std::vector<EnergyPoint> points = {{0.0, 0.11}, {1.0, 0.1}};
    const std::vector<EnergyPoint> curve = {{0.0, 2.0}, {1.0, 2.0}};
    const auto aligned = align_band_curve(points, curve);
    EXPECT_EQ(aligned[0].energy, 1.0);
    EXPECT_EQ(aligned[1].energy, 0.0);
}

// Twenty points 0.25 s apart with one quantity stepping between points 9
// and 10, the others flat. Novelty weighs the energy change by 0.55 / 1.5,
// the low band by 0.25 / 1.5 and the vocal mask by 0.2. At point 10 the
// five points 8 .. 12 hold the low values 0.3, 0.3, 1.5, 1.5, 1.5 (mean
// 1.02, mean deviation 0.576) or the vocal values 0.2, 0.2, 1, 1, 1
// (mean 0.68, mean deviation 0.384).
TEST(StructureValuesTest, NoveltyAndStabilityWeighTheLowBandAndTheVocals) {
    struct Case {
        const char* name;
        std::vector<double> low;
        std::vector<double> vocal;
        double novelty;
        double stability;
        double low_delta;
        double vocal_delta;
    };
    const auto step = [](double before, double after) {
        std::vector<double> values(20, before);
        std::fill(values.begin() + 10, values.end(), after);
        return values;
    };
    const Case cases[] = {
        {"low band", step(0.3, 1.5), step(0.2, 0.2), 0.25 * 1.2 / 1.5, 1.0 - 0.25 * 0.576 / 1.5,
         1.2 / 1.5, 0.0},
        {"vocal", step(0.3, 0.3), step(0.2, 1.0), 0.2 * 0.8, 1.0 - 0.2 * 0.384, 0.0, 0.8},
    };
    for (const Case& c : cases) {
        std::vector<EnergyPoint> energy, low, flat;
        for (std::size_t k = 0; k < 20; ++k) {
            const double time = 0.25 * static_cast<double>(k);
            energy.push_back({time, 0.5});
            low.push_back({time, c.low[k]});
            flat.push_back({time, 0.5});
        }
        const auto frames = transition_feature_frames(energy, low, flat, flat, c.vocal, {});
        EXPECT_NEAR(frames[9].novelty, c.novelty, 1e-12) << c.name;
        EXPECT_NEAR(frames[10].novelty, c.novelty, 1e-12) << c.name;
        EXPECT_NEAR(frames[10].stability, c.stability, 1e-12) << c.name;
        const auto candidates = structural_boundary_candidates(frames, {}, 0.0, 0.0);
        ASSERT_EQ(candidates.size(), 1u) << c.name;
        EXPECT_EQ(candidates[0].observed_time, 2.25) << c.name;
        EXPECT_NEAR(candidates[0].low_delta, c.low_delta, 1e-12) << c.name;
        EXPECT_NEAR(candidates[0].vocal_delta, c.vocal_delta, 1e-12) << c.name;
    }
}

// The flux of the nearest frame counts at points whose energy is above 0.1.
TEST(StructureValuesTest, TransientDensityAboveATenthOfEnergy) {
    const std::vector<EnergyPoint> energy = {{0.0, 0.15}, {1.0, 0.1}};
    const std::vector<EnergyPoint> flux = {{0.0, 0.4}, {1.0, 0.6}};
    const std::vector<double> vocal(2, 0.0);
    const auto frames = transition_feature_frames(energy, energy, energy, energy, vocal, flux);
    EXPECT_EQ(frames[0].transient_density, 0.4);
    EXPECT_EQ(frames[1].transient_density, 0.0);
}

// A peak at 10 s with no tempo: a downbeat 0.24 s away is within the least
// snapping distance of 0.25 s, one 0.26 s away is not.
TEST(StructureValuesTest, CandidatesSnapWithinAQuarterSecondWithoutATempo) {
    std::vector<FeatureFrame> frames(3);
    for (std::size_t j = 0; j < 3; ++j) {
        frames[j].time = 9.0 + static_cast<double>(j);
    }
    frames[1].novelty = 0.5;
    struct Case {
        double downbeat;
        double time;
    };
    for (const Case c : {Case{9.76, 9.76}, Case{9.74, 10.0}, Case{10.24, 10.24}}) {
        const std::vector<double> downbeats = {c.downbeat};
        const auto candidates = structural_boundary_candidates(frames, downbeats, 0.0, 0.0);
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].time, c.time) << c.downbeat;
    }
}

}  // namespace
}  // namespace cadral
