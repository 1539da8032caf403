/*
 * Pins the planner's numeric rules: how max_candidates and max_anchors bound the search, the
 * sloped tempo score, the thresholds behind each strategy, and every partial score of one
 * hand-built candidate. Sides are 180 s of silent mono audio at 1000 Hz with a beat grid and, when
 * band sums are given, constant spectral frames. search runs plan_transition with diagnostics
 * forced on and returns them, or an empty set if planning failed. The last test skips the search
 * and calls score_candidate directly with explicit spectral summaries.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "planner/engine.h"
#include "planner/scoring.h"
#include "planner/search.h"

namespace cadral {
namespace {

// One track's inputs to PlanRequest.
struct Side {
    AudioBuffer audio;
    BeatAnalysis grid;
    SpectralWindow window;
};

// 180 s of silence at 1000 Hz with a beat grid (a downbeat every fourth
// beat) and spectral frames every 0.1 s holding the given band sums.
Side side(float bpm, float low = 0.0f, float mid = 0.0f, float high = 0.0f,
          float centroid_hz = 0.0f) {
    Side s;
    // 180 000 frames at 1000 Hz is 180 s, matching the request's sample_rate of 1000.
    s.audio = AudioBuffer{.channels = {SampleVector(180000, 0.0f)}, .sample_rate = 1000};
    const double interval = 60.0 / bpm;
    for (std::size_t i = 0; static_cast<double>(i) * interval < 180.0; ++i) {
        s.grid.beats.push_back(static_cast<double>(i) * interval);
        if (i % 4 == 0) {
            s.grid.downbeats.push_back(static_cast<double>(i) * interval);
        }
    }
    s.grid.bpm = bpm;
    s.window.beats_per_bar = 4;
    s.window.bars_per_phrase = 4;
    // Frames are added only when some band sum is positive, so side(bpm) alone leaves the spectra
    // neutral.
    if (low + mid + high > 0.0f) {
        // 1800 frames at 0.1 s spacing cover 0 to 179.9 s at a fixed level of 0.1.
        for (int k = 0; k < 1800; ++k) {
            s.window.frames.push_back({0.1 * k, 0.1f, low, mid, high, centroid_hz, 1.0f});
        }
    }
    return s;
}

PlanDiagnostics search(EngineConfig config, const Side& out, const Side& in,
                       const TransitionConstraints& constraints = {}) {
    config.diagnostics = true;
    auto engine = build_transition_engine(std::move(config));
    EXPECT_TRUE(engine);
    auto plan = plan_transition(*engine, PlanRequest{
                                             .outgoing_audio = out.audio,
                                             .incoming_audio = in.audio,
                                             .outgoing_beats = out.grid,
                                             .incoming_beats = in.grid,
                                             .outgoing_spectrum = out.window,
                                             .incoming_spectrum = in.window,
                                             .constraints = constraints,
                                             .channels = 1,
                                             .sample_rate = 1000,
                                         });
    EXPECT_TRUE(plan);
    // On failure the empty diagnostics give callers no candidates, after EXPECT_TRUE has logged
    // it.
    return plan ? *plan->diagnostics : PlanDiagnostics{};
}

const CandidateScore& first_of_length(const PlanDiagnostics& diagnostics, std::uint32_t beats) {
    // Candidates are scanned in search order, so this is the one on the earliest anchor pair with
    // that length.
    for (const CandidateScore& score : diagnostics.candidates) {
        if (score.candidate.beats == beats) {
            return score;
        }
    }
    // Logs a failure and falls back to the first candidate.
    ADD_FAILURE() << "no candidate of " << beats << " beats";
    return diagnostics.candidates.front();
}

// One anchor per side (max_candidates 2 or 3 over four lengths gives
// floor(sqrt(0)), raised to 1): the outgoing start window pins the
// downbeat at 150 s, where all four lengths fit. The first max_candidates
// are kept and the rest count as rejected.
TEST(PlannerValuesTest, CandidateCap) {
    TransitionConstraints at_150;
    // Equal bounds pin the one downbeat at 150 s, which is 80 × 1.875.
    at_150.outgoing.start_window = TimeWindow{150.0, 150.0};
    struct Case {
        std::uint64_t max_candidates;
        std::vector<std::uint32_t> beats;
    };
    for (const Case& c : {Case{2, {4, 8}}, Case{3, {4, 8, 16}}, Case{4, {4, 8, 16, 32}}}) {
        EngineConfig config;
        config.max_candidates = c.max_candidates;
        const PlanDiagnostics diagnostics = search(config, side(128.0f), side(128.0f), at_150);
        std::vector<std::uint32_t> beats;
        for (const CandidateScore& score : diagnostics.candidates) {
            beats.push_back(score.candidate.beats);
            EXPECT_EQ(score.candidate.outgoing_start, 150.0);
        }
        EXPECT_EQ(beats, c.beats) << c.max_candidates;
        // Four combinations are tried, so those beyond the cap are rejected: 2, 1 and 0.
        EXPECT_EQ(diagnostics.rejected_combinations, 4 - c.beats.size()) << c.max_candidates;
    }
}

// Anchors per side: min(max_anchors, floor(sqrt(max_candidates / 4))).
TEST(PlannerValuesTest, AnchorsPerSide) {
    struct Case {
        std::uint64_t max_candidates;
        std::uint64_t max_anchors;
        std::size_t anchors;
    };
    // 100 / 4 = 25 gives 5 anchors; 99 / 4 truncates to 24, whose floored root is 4; 1024 / 4 =
    // 256 gives 16, cut to max_anchors 3.
    for (const Case c : {Case{100, 16, 5}, Case{99, 16, 4}, Case{1024, 3, 3}}) {
        EngineConfig config;
        config.max_candidates = c.max_candidates;
        config.max_anchors = c.max_anchors;
        const PlanDiagnostics diagnostics = search(config, side(128.0f), side(128.0f));
        std::set<double> incoming;
        for (const CandidateScore& score : diagnostics.candidates) {
            incoming.insert(score.candidate.incoming_start);
        }
        // Tried combinations are anchors² × 4 lengths: 100, 64 and 36.
        EXPECT_EQ(diagnostics.candidates.size() + diagnostics.rejected_combinations,
                  c.anchors * c.anchors * 4)
            << c.max_candidates;
        EXPECT_EQ(incoming.size(), c.anchors) << c.max_candidates;
    }
}

// Matched tempo ratios between the preferred (0.04) and acceptable (0.08)
// deviation, and between the acceptable and the largest (0.12) one.
TEST(PlannerValuesTest, SlopedTempoCompatibility) {
    struct Case {
        float outgoing_bpm;
        float incoming_bpm;
        float expected;
    };
    const Case cases[] = {
        // Ratio 126 / 120 = 1.05: 1 - 0.4 x (0.05 - 0.04) / 0.04 = 0.9.
        {120.0f, 126.0f, 0.9f},
        // Ratio 110 / 100 = 1.1: 0.6 - 0.4 x (0.1 - 0.08) / 0.04 = 0.4.
        {100.0f, 110.0f, 0.4f},
    };
    for (const Case& c : cases) {
        const PlanDiagnostics diagnostics =
            search(EngineConfig{}, side(c.outgoing_bpm), side(c.incoming_bpm));
        ASSERT_FALSE(diagnostics.candidates.empty());
        // The score depends only on the two tempos, so every candidate carries the same value.
        for (const CandidateScore& score : diagnostics.candidates) {
            // Even the 1.1 ratio stays matched, being under the largest deviation of 0.12.
            ASSERT_TRUE(score.candidate.tempo_matched);
            EXPECT_NEAR(score.tempo_compatibility, c.expected, 1e-5f) << c.incoming_bpm;
        }
    }
}

// Strategies of the first candidate of a length, with equal band sums on
// both sides unless stated. Shares are exact: 3 / 10 is the bass-swap
// threshold 0.3 itself; (0, 1, 0) against (0, 0.5, 0.5) without centroids
// gives a spectral compatibility of exactly 0.5 (0.5 x (0.5 + 0.5)), and
// against (0, 0.49, 0.51) 0.495.
TEST(PlannerValuesTest, StrategyChoice) {
    struct Case {
        const char* name;
        Side out;
        Side in;
        std::uint32_t beats;
        TransitionStrategy strategy;
    };
    // Band sums become shares of their total, so (1, 6, 3) has a low share of 0.1. The cases show
    // BassSwap from a low share of 0.3, FilteredBlend below a spectral compatibility of 0.5
    // whether or not tempos match, EqualPowerCrossfade for unmatched tempos otherwise, and
    // ShortFade for a 2.5 s span but not a 5 s one.
    const Case cases[] = {
        {"matched, little bass", side(128, 1, 6, 3, 1000), side(128, 1, 6, 3, 1000), 16,
         TransitionStrategy::BeatmatchedCrossfade},
        {"unmatched, little bass", side(100, 1, 6, 3, 1000), side(140, 1, 6, 3, 1000), 16,
         TransitionStrategy::EqualPowerCrossfade},
        {"bass share 0.3", side(128, 3, 7, 0, 1000), side(128, 3, 7, 0, 1000), 16,
         TransitionStrategy::BassSwap},
        {"bass share 0.29", side(128, 29, 71, 0, 1000), side(128, 29, 71, 0, 1000), 16,
         TransitionStrategy::BeatmatchedCrossfade},
        {"spectral 0.5", side(128, 0, 2, 0), side(128, 0, 1, 1), 16,
         TransitionStrategy::BeatmatchedCrossfade},
        {"spectral 0.495", side(128, 0, 2, 0), side(128, 0, 49, 51), 16,
         TransitionStrategy::FilteredBlend},
        {"unmatched, spectral 0.495", side(100, 0, 2, 0), side(140, 0, 49, 51), 16,
         TransitionStrategy::FilteredBlend},
        // 4 beats at 96 BPM last exactly 2.5 s, 8 beats 5 s.
        {"2.5 s", side(96, 1, 6, 3, 1000), side(96, 1, 6, 3, 1000), 4,
         TransitionStrategy::ShortFade},
        {"5 s", side(96, 1, 6, 3, 1000), side(96, 1, 6, 3, 1000), 8,
         TransitionStrategy::BeatmatchedCrossfade},
    };
    for (const Case& c : cases) {
        const PlanDiagnostics diagnostics = search(EngineConfig{}, c.out, c.in);
        ASSERT_FALSE(diagnostics.candidates.empty()) << c.name;
        EXPECT_EQ(first_of_length(diagnostics, c.beats).strategy, c.strategy) << c.name;
    }
}

// Both grids at 120 BPM (half a beat is 0.25 s) with a downbeat every 2 s
// and phrases of four bars. The outgoing anchor lies 0.1 s after the third
// downbeat (index 2, half a phrase in), the incoming one on the second.
TEST(PlannerValuesTest, PartialScoresOfOneCandidate) {
    // Beats every 0.5 s for 20 s with a downbeat on every fourth, so a 16-beat phrase lasts 8 s
    // and 4 s is half a phrase past 0.
    BeatAnalysis grid{.beats = {}, .downbeats = {}, .bpm = 120.0f};
    for (int i = 0; i < 40; ++i) {
        grid.beats.push_back(0.5 * i);
        if (i % 4 == 0) {
            grid.downbeats.push_back(0.5 * i);
        }
    }
    SpectralWindow window;
    window.beats_per_bar = 4;
    window.bars_per_phrase = 4;
    // The summaries are given directly, so no spectral frames are needed.
    SpectralSummary out;
    out.rms_db = -10.0f;
    out.low_share = 0.35f;
    out.mid_share = 0.45f;
    out.high_share = 0.2f;
    out.centroid_hz = 1000.0f;
    out.transient_density = 0.25f;
    out.level_slope = 3.0f;
    SpectralSummary in;
    in.rms_db = -16.0f;
    in.low_share = 0.14f;
    in.mid_share = 0.56f;
    in.high_share = 0.3f;
    in.centroid_hz = 2000.0f;
    in.transient_density = 0.5f;
    in.level_slope = -6.0f;
    // 16 beats at 120 BPM is 8 s; ratios of 1 leave both sides unstretched.
    const TransitionCandidate candidate{.outgoing_start = 4.1,
                                        .incoming_start = 2.0,
                                        .duration = 8.0,
                                        .beats = 16,
                                        .target_bpm = 120.0f,
                                        .outgoing_tempo_ratio = 1.0f,
                                        .incoming_tempo_ratio = 1.0f,
                                        .tempo_matched = true};
    // A default config, whose weights the total check below assumes.
    const EngineConfig config;
    const CandidateScore score =
        score_candidate(config, candidate, {grid, window, out}, {grid, window, in});
    // Snaps 1 - 0.1 / 0.25 = 0.6 and 1.
    EXPECT_NEAR(score.beat_alignment, 0.8f, 1e-6f);
    // 0.7 x (0.6 x 0.7 + 1 x 0.4) / 2 + 0.3 for 16 beats, a whole phrase.
    EXPECT_NEAR(score.phrase_alignment, 0.7f * (0.42f + 0.4f) / 2.0f + 0.3f, 1e-6f);
    EXPECT_EQ(score.tempo_compatibility, 1.0f);
    // Shares 0.21 + 0.11 + 0.1 apart: band 1 - 0.21; brightness one octave
    // apart: 1 - 0.5.
    EXPECT_NEAR(score.spectral_compatibility, 0.5f * (0.79f + 0.5f), 1e-6f);
    // The levels are 6 dB apart, against a span of 12 dB that would score 0.
    EXPECT_NEAR(score.loudness_compatibility, 1.0f - 6.0f / 12.0f, 1e-6f);
    // Slopes 3 and −6 each enter as 1 / (1 + magnitude / 6), giving 2/3 and 1/2.
    EXPECT_NEAR(score.energy_flow,
                0.5f * (1.0f / (1.0f + 3.0f / 6.0f) + 1.0f / (1.0f + 6.0f / 6.0f)), 1e-6f);
    // Transient densities 0.25 and 0.5 give 1 − 4 × 0.125 = 0.5.
    EXPECT_NEAR(score.transient_compatibility, 1.0f - 4.0f * 0.25f * 0.5f, 1e-6f);
    // Uses the incoming low share of 0.14: 1 − 0.14 / 0.7 = 0.8.
    EXPECT_NEAR(score.low_end_compatibility, 1.0f - 0.14f / 0.7f, 1e-6f);
    EXPECT_EQ(score.length_preference, 1.0f);
    const float partial[] = {
        score.beat_alignment,          score.phrase_alignment,       score.tempo_compatibility,
        score.spectral_compatibility,  score.loudness_compatibility, score.energy_flow,
        score.transient_compatibility, score.low_end_compatibility,  score.length_preference};
    const float weights[] = {1.0f, 1.2f, 1.5f, 0.8f, 0.6f, 1.0f, 0.7f, 0.9f, 0.5f};
    float weighted = 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < 9; ++k) {
        weighted += weights[k] * partial[k];
        sum += weights[k];
    }
    // Compared exactly, as in the neutral-span test, so the float sums must agree bit for bit.
    EXPECT_EQ(score.total, weighted / sum);
    EXPECT_EQ(score.strategy, TransitionStrategy::BeatmatchedCrossfade);
}

}  // namespace
}  // namespace cadral
