/*
 * Drives the transition planner end to end through plan_transition on synthetic tracks: silent
 * mono audio with a regular beat grid, optionally given constant spectral frames or a sine. Tracks
 * are built first, then an engine with diagnostics forced on, and each request pairs an outgoing
 * with an incoming track. The diagnostics expose every scored candidate in search order plus the
 * count of rejected anchor-and-length combinations. The tests pin that enumeration, the partial
 * scores of neutral spans, the tempo and pitch fields, constraint filtering and no-fit messages,
 * and loudness matching of the chosen plan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "planner/engine.h"
#include "planner/loudness_match.h"
#include "planner/search.h"
#include "test_support.h"

namespace cadral {
namespace {

// Low, to keep 180 s tracks small; loudness needs a real rate.
constexpr std::uint32_t kRate = 1000;
constexpr std::uint32_t kLoudnessRate = 8000;

// One side of a request: the audio, beat grid and spectral window that plan() passes into
// PlanRequest.
struct Track {
    AudioBuffer audio;
    BeatAnalysis grid;
    SpectralWindow window;
};

// Silence with a regular grid (a downbeat every fourth beat) and no spectral
// frames, so every span summary is neutral.
Track make_track(double seconds, float bpm, bool with_grid = true, std::uint32_t rate = kRate) {
    Track track;
    track.audio.sample_rate = rate;
    // A single channel of seconds × rate frames, for example 180 000 frames for 180 s at kRate;
    // this length also bounds the frames fill_frames adds.
    track.audio.channels.emplace_back(static_cast<std::size_t>(seconds * rate));
    track.grid.bpm = bpm;
    if (with_grid) {
        // At 128 BPM the beat interval is 0.46875 s, so downbeats fall every 1.875 s and a 16-beat
        // phrase lasts 7.5 s.
        const double interval = 60.0 / bpm;
        // The strict bound leaves out a beat that would land exactly on the track's end.
        for (std::size_t i = 0; i * interval < seconds; ++i) {
            track.grid.beats.push_back(i * interval);
            if (i % 4 == 0) {
                track.grid.downbeats.push_back(i * interval);
            }
        }
    }
    // Four bars of four beats make a 16-beat phrase, which the phrase-alignment checks below rely
    // on.
    track.window.bars_per_phrase = 4;
    track.window.beats_per_bar = 4;
    return track;
}

// Frames every 0.1 s with fixed band sums, centroid and level.
void fill_frames(Track& track, float low, float mid, float high, float centroid_hz, float rms) {
    const double seconds = static_cast<double>(track.audio.frame_count()) / track.audio.sample_rate;
    // Times advance by repeated addition of 0.1, from 0 up to but excluding the track's length.
    for (double t = 0.0; t < seconds; t += 0.1) {
        // In brace order the level comes before the low, mid and high sums; the last field is
        // fixed at 1.
        track.window.frames.push_back({t, rms, low, mid, high, centroid_hz, 1.0f});
    }
}

void fill_sine(Track& track, double amplitude) {
    // Replaces channel 0 with a 1000 Hz sine of the same length at the given peak amplitude.
    track.audio.channels[0] =
        copy_samples(sine(track.audio.frame_count(), 1000.0, track.audio.sample_rate, amplitude));
}

TransitionEngine engine_with(EngineConfig config = {}) {
    // Forced on so that candidates_of and the tests can dereference the plan's diagnostics.
    config.diagnostics = true;
    auto engine = build_transition_engine(std::move(config));
    EXPECT_TRUE(engine.has_value());
    return std::move(*engine);
}

Result<TransitionPlan> plan(const TransitionEngine& engine, const Track& out, const Track& in,
                            const TransitionConstraints& constraints = {}) {
    // The request's channels and sample_rate are fixed at 2 and 44100, independent of the tracks'
    // own rate.
    return plan_transition(engine, PlanRequest{
                                       .outgoing_audio = out.audio,
                                       .incoming_audio = in.audio,
                                       .outgoing_beats = out.grid,
                                       .incoming_beats = in.grid,
                                       .outgoing_spectrum = out.window,
                                       .incoming_spectrum = in.window,
                                       .constraints = constraints,
                                       .channels = 2,
                                       .sample_rate = 44100,
                                   });
}

const std::vector<CandidateScore>& candidates_of(const TransitionPlan& plan) {
    // Dereferences the optional diagnostics, so it suits only plans from an engine built by
    // engine_with.
    return plan.diagnostics->candidates;
}

TEST(PlannerSearch, TwoLongTracksTryEveryAnchorPairAndLength) {
    const TransitionEngine engine = engine_with();
    const Track out = make_track(180.0, 128.0f);
    const Track in = make_track(180.0, 128.0f);
    const auto result = plan(engine, out, in);
    ASSERT_TRUE(result.has_value());
    const PlanDiagnostics& diagnostics = *result->diagnostics;

    // 16 x 16 x 4: the outgoing anchors are the downbeats 150 .. 178.125 s,
    // the last 16 in [135, 178.25]; only spans running into the last 0.25 s
    // are rejected: 16 incoming anchors x (8 + 4 + 2 + 1).
    EXPECT_EQ(diagnostics.candidates.size() + diagnostics.rejected_combinations, 1024u);
    // Outgoing anchor k starts at 150 + 1.875k; a 32-beat span (15 s) ends at 165 + 1.875k, within
    // 179.75 s only for k ≤ 7, so 8 of 16 are rejected, and 16, 8 and 4 beats lose 4, 2 and 1 the
    // same way.
    EXPECT_EQ(diagnostics.rejected_combinations, 16u * 15u);
    std::set<double> outgoing_starts;
    std::set<double> incoming_starts;
    for (const CandidateScore& score : diagnostics.candidates) {
        outgoing_starts.insert(score.candidate.outgoing_start);
        incoming_starts.insert(score.candidate.incoming_start);
    }
    // 150 s is 80 × 1.875, the first downbeat at or after 135 s.
    EXPECT_EQ(*outgoing_starts.begin(), 150.0);
    EXPECT_EQ(*outgoing_starts.rbegin(), 176.25);  // 178.125 fits no length
    EXPECT_EQ(incoming_starts.size(), 16u);
    // The incoming anchors are that track's first 16 downbeats, 0 to 15 × 1.875 s.
    EXPECT_EQ(*incoming_starts.rbegin(), 28.125);

    // Candidates run outgoing anchor first, then incoming anchor, then length from 4 up, so the
    // front is the shortest span on the two earliest anchors; 4 × 60 / 128 gives its 1.875 s.
    const TransitionCandidate& first = diagnostics.candidates.front().candidate;
    EXPECT_EQ(first.outgoing_start, 150.0);
    EXPECT_EQ(first.incoming_start, 0.0);
    EXPECT_EQ(first.beats, 4u);
    EXPECT_EQ(first.duration, 1.875);
    EXPECT_TRUE(first.tempo_matched);
}

TEST(PlannerSearch, PartialScoresOfNeutralSpans) {
    const TransitionEngine engine = engine_with();
    const auto result = plan(engine, make_track(180.0, 128.0f), make_track(180.0, 128.0f));
    ASSERT_TRUE(result.has_value());
    const std::vector<CandidateScore>& scored = candidates_of(*result);
    struct Case {
        std::size_t index;  // first outgoing and incoming anchors: phrase starts
        std::uint32_t beats;
        float phrase_alignment;
        float length_preference;
        TransitionStrategy strategy;
    };
    // Phrase alignment 0.82 and 1.0 fit 0.7 × 2 / 2 plus 0.12 or 0.3, the bonus split by whether
    // beats is a multiple of 16, as TrackWithoutAnyGrid checks. Equal shares put both low shares
    // at 1/3, above the 0.3 bass-swap threshold, so spans from 8 beats up are BassSwap while the
    // 1.875 s span is a ShortFade.
    const Case cases[] = {
        {0, 4, 0.82f, 0.0f, TransitionStrategy::ShortFade},
        {1, 8, 0.82f, 0.5f, TransitionStrategy::BassSwap},
        {2, 16, 1.0f, 1.0f, TransitionStrategy::BassSwap},
        {3, 32, 1.0f, 0.5f, TransitionStrategy::BassSwap},
    };
    // Each weight multiplies the partial at the same position in partial[] below; the total is
    // their weighted mean.
    const float weights[] = {1.0f, 1.2f, 1.5f, 0.8f, 0.6f, 1.0f, 0.7f, 0.9f, 0.5f};
    for (const Case& c : cases) {
        const CandidateScore& s = scored[c.index];
        SCOPED_TRACE(c.beats);
        EXPECT_EQ(s.candidate.beats, c.beats);
        EXPECT_EQ(s.beat_alignment, 1.0f);
        EXPECT_NEAR(s.phrase_alignment, c.phrase_alignment, 1e-6f);
        EXPECT_EQ(s.tempo_compatibility, 1.0f);
        EXPECT_EQ(s.spectral_compatibility, 0.75f);  // equal shares, no centroid
        EXPECT_EQ(s.loudness_compatibility, 1.0f);
        EXPECT_EQ(s.energy_flow, 1.0f);
        EXPECT_EQ(s.transient_compatibility, 1.0f);
        // A low share of 1/3 gives 1 − (1/3) / 0.7, about 0.524.
        EXPECT_NEAR(s.low_end_compatibility, 1.0f - (1.0f / 3.0f) / 0.7f, 1e-6f);
        EXPECT_NEAR(s.length_preference, c.length_preference, 1e-6f);
        const float partial[] = {
            s.beat_alignment,          s.phrase_alignment,       s.tempo_compatibility,
            s.spectral_compatibility,  s.loudness_compatibility, s.energy_flow,
            s.transient_compatibility, s.low_end_compatibility,  s.length_preference};
        float weighted = 0.0f;
        float sum = 0.0f;
        for (int k = 0; k < 9; ++k) {
            weighted += weights[k] * partial[k];
            sum += weights[k];
        }
        // Compared exactly, so this holds only if the engine's float sum matches this loop's bit
        // for bit.
        EXPECT_EQ(s.total, weighted / sum);
        EXPECT_EQ(s.strategy, c.strategy);
    }
    // The second outgoing anchor is one bar into its phrase: factor 0.4.
    const CandidateScore& off_phrase = scored[16 * 4];
    // 151.875 is 150 + 1.875, one bar into the phrase that starts at 150 s.
    EXPECT_EQ(off_phrase.candidate.outgoing_start, 151.875);
    // The incoming side keeps its factor of 1 while the outgoing one drops to 0.4, summing to 1.4.
    EXPECT_NEAR(off_phrase.phrase_alignment, 0.7f * 1.4f / 2.0f + 0.12f, 1e-6f);
}

TEST(PlannerSearch, ContrastingSpansAreBlendedAndEqualTotalsKeepTheFirst) {
    const TransitionEngine engine = engine_with();
    Track out = make_track(180.0, 128.0f);
    Track in = make_track(180.0, 128.0f);
    // Outgoing shares are 0.5, 0.5, 0 with a 1000 Hz centroid; incoming ones 0, 0.5, 0.5 at 4000
    // Hz and a quarter of the level.
    fill_frames(out, 1.0f, 1.0f, 0.0f, 1000.0f, 0.1f);
    fill_frames(in, 0.0f, 1.0f, 1.0f, 4000.0f, 0.025f);
    const auto result = plan(engine, out, in);
    ASSERT_TRUE(result.has_value());
    const std::vector<CandidateScore>& scored = candidates_of(*result);
    const CandidateScore& long_one = scored[2];
    ASSERT_EQ(long_one.candidate.beats, 16u);
    // Shares differ by 0.5 + 0 + 0.5 = 1, giving a band term of 1 − 1 / 2 = 0.5; with the two
    // centroids two octaves apart the brightness term comes out 0, and the mean is 0.25.
    EXPECT_EQ(long_one.spectral_compatibility, 0.25f);
    EXPECT_EQ(long_one.loudness_compatibility, 0.0f);  // 12.04 dB apart
    // The incoming low share is 0, so 1 − 0 / 0.7 = 1.
    EXPECT_EQ(long_one.low_end_compatibility, 1.0f);
    // A spectral compatibility below 0.5 selects FilteredBlend, as StrategyChoice shows at 0.495.
    EXPECT_EQ(long_one.strategy, TransitionStrategy::FilteredBlend);

    // Many anchors tie; the first of the highest totals wins.
    float best = std::numeric_limits<float>::lowest();
    for (const CandidateScore& score : scored) {
        best = std::max(best, score.total);
    }
    const auto first_best = std::ranges::find_if(
        scored, [best](const CandidateScore& score) { return score.total == best; });
    EXPECT_GT(
        std::ranges::count_if(scored, [best](const CandidateScore& s) { return s.total == best; }),
        1);
    // chosen_index is that first best candidate's position in diagnostics order, and the plan
    // copies its start and strategy.
    EXPECT_EQ(result->diagnostics->chosen_index,
              static_cast<std::uint64_t>(first_best - scored.begin()));
    EXPECT_EQ(result->outgoing_start, first_best->candidate.outgoing_start);
    EXPECT_EQ(result->strategy, first_best->strategy);
}

TEST(PlannerSearch, TempoFieldsOfThePlan) {
    struct Case {
        float outgoing_bpm;
        float incoming_bpm;
        float plan_incoming_bpm;
        float target_bpm;
        bool matched;
    };
    // At 64 BPM the incoming tempo is reported doubled as 128; 100 against 140 stays unmatched and
    // keeps the outgoing 100 as target.
    const Case cases[] = {
        {128.0f, 64.0f, 128.0f, 128.0f, true},    // folded
        {100.0f, 140.0f, 140.0f, 100.0f, false},  // ratio 1.4: unmatched
    };
    const TransitionEngine engine = engine_with();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incoming_bpm);
        const auto result =
            plan(engine, make_track(90.0, c.outgoing_bpm), make_track(90.0, c.incoming_bpm));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->outgoing_bpm, c.outgoing_bpm);
        EXPECT_EQ(result->incoming_bpm, c.plan_incoming_bpm);
        EXPECT_EQ(result->target_bpm, c.target_bpm);
        // Neither case stretches a side: folded tempos already agree, and unmatched ones are left
        // as they are.
        EXPECT_EQ(result->outgoing_tempo_ratio, 1.0f);
        EXPECT_EQ(result->incoming_tempo_ratio, 1.0f);
        EXPECT_EQ(result->outgoing_pitch_semitones, 0.0f);
        for (const CandidateScore& score : candidates_of(*result)) {
            EXPECT_EQ(score.candidate.tempo_matched, c.matched);
            // Every duration is beats × 60 / target, e.g. 16 × 0.6 = 9.6 s at 100 BPM.
            EXPECT_EQ(score.candidate.duration, score.candidate.beats * 60.0 / c.target_bpm);
            if (!c.matched) {
                EXPECT_EQ(score.tempo_compatibility, 0.35f);
                EXPECT_NE(score.candidate.beats, 32u);  // 19.2 s is too long
                // Unmatched candidates never get BeatmatchedCrossfade or BassSwap.
                EXPECT_TRUE(score.strategy == TransitionStrategy::ShortFade ||
                            score.strategy == TransitionStrategy::FilteredBlend ||
                            score.strategy == TransitionStrategy::EqualPowerCrossfade);
            }
        }
    }
}

TEST(PlannerSearch, StretchedSidesAndPitch) {
    EngineConfig config;
    // With pitch not preserved, stretching the outgoing side also shifts its pitch.
    config.preserve_pitch = false;
    const TransitionEngine engine = engine_with(config);
    const auto result = plan(engine, make_track(90.0, 124.0f), make_track(90.0, 128.0f));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->target_bpm, 128.0f);
    // The target is the incoming 128 BPM, so only the outgoing side is stretched, by 128 / 124 ≈
    // 1.032.
    EXPECT_EQ(result->outgoing_tempo_ratio, 128.0f / 124.0f);
    EXPECT_EQ(result->incoming_tempo_ratio, 1.0f);
    // 12 × log2(1.032) is about 0.55 semitones up.
    EXPECT_EQ(result->outgoing_pitch_semitones, 12.0f * std::log2(128.0f / 124.0f));
    EXPECT_EQ(result->incoming_pitch_semitones, 0.0f);
    const CandidateScore& first = candidates_of(*result).front();
    EXPECT_EQ(first.tempo_compatibility, 1.0f);  // 3.2 % is within the preferred 4 %
}

TEST(PlannerSearch, BeatLengthConstraintKeepsOnlyListedLengths) {
    const TransitionEngine engine = engine_with();
    TransitionConstraints constraints;
    constraints.beat_lengths = std::vector<std::uint32_t>{8};
    const auto result =
        plan(engine, make_track(180.0, 128.0f), make_track(180.0, 128.0f), constraints);
    ASSERT_TRUE(result.has_value());
    const PlanDiagnostics& diagnostics = *result->diagnostics;
    for (const CandidateScore& score : diagnostics.candidates) {
        EXPECT_EQ(score.candidate.beats, 8u);
    }
    // As in the first test, 14 of the 16 outgoing anchors fit an 8-beat span, each against all 16
    // incoming anchors.
    EXPECT_EQ(diagnostics.candidates.size(), 16u * 14u);
    // The excluded lengths still count among the 1024 rejected combinations.
    EXPECT_EQ(diagnostics.rejected_combinations, 1024u - 16u * 14u);
    EXPECT_EQ(result->beats, 8u);
}

TEST(PlannerSearch, ShortOutgoingTrackKeepsItsMargin) {
    const TransitionEngine engine = engine_with();
    const auto result = plan(engine, make_track(20.0, 128.0f), make_track(180.0, 128.0f));
    ASSERT_TRUE(result.has_value());
    // Window [0, 18.25]: the ten downbeats 0 .. 16.875 s; a 16-beat span
    // (7.5 s) must start by 12.25 s, a 32-beat one (15 s) by 4.75 s.
    double latest_16 = -1.0;
    double latest_32 = -1.0;
    std::set<double> starts;
    for (const CandidateScore& score : candidates_of(*result)) {
        starts.insert(score.candidate.outgoing_start);
        if (score.candidate.beats == 16) {
            latest_16 = std::max(latest_16, score.candidate.outgoing_start);
        }
        if (score.candidate.beats == 32) {
            latest_32 = std::max(latest_32, score.candidate.outgoing_start);
        }
    }
    // Every downbeat from 0 to 9 × 1.875 s starts at least one span.
    EXPECT_EQ(starts.size(), 10u);
    // 11.25 is 6 × 1.875, the last downbeat by 12.25 s; 12.25 + 7.5 = 19.75, the track's end minus
    // 0.25 s.
    EXPECT_EQ(latest_16, 11.25);
    // 3.75 is 2 × 1.875; the next downbeat, 5.625, is past 4.75.
    EXPECT_EQ(latest_32, 3.75);
}

TEST(PlannerSearch, NoFitMessages) {
    TransitionConstraints lengths;
    lengths.beat_lengths = std::vector<std::uint32_t>{5};
    TransitionConstraints start_window;
    // Downbeats 11.25, 13.125, 15, 16.875 and 18.75 lie in 10..=20; 20.625 does not, so widening
    // to 20.5 below adds none.
    start_window.outgoing.start_window = TimeWindow{10.0, 20.0};
    TransitionConstraints both;
    // Limiting lengths to 4 and 8 still counts all four lengths, so the rejected total stays 5 × 1
    // × 4 = 20; no span of 1.875 s or more fits the 1 s incoming track.
    both.beat_lengths = std::vector<std::uint32_t>{4, 8};
    both.incoming.end_window = TimeWindow{4.25, 30.0};
    both.outgoing.start_window = TimeWindow{10.0, 20.5};
    struct Case {
        double outgoing_seconds;
        double incoming_seconds;
        TransitionConstraints constraints;
        std::string expected;
    };
    // The message gives the count and both track lengths to one decimal, then the active
    // constraints in the order outgoing start, incoming end, beat lengths, windows to two
    // decimals, or "unconstrained" when none apply.
    const Case cases[] = {
        {180.0, 180.0, lengths,
         "no viable transition found: no transition fits: 1024 combinations were rejected for a "
         "180.0s outgoing track and a 180.0s incoming track, with beat lengths [5]"},
        // Five downbeats in 10..=20 against the one anchor of a 1 s track.
        {180.0, 1.0, start_window,
         "no viable transition found: no transition fits: 20 combinations were rejected for a "
         "180.0s outgoing track and a 1.0s incoming track, with outgoing start in 10.00..=20.00s"},
        {180.0, 1.0, both,
         "no viable transition found: no transition fits: 20 combinations were rejected for a "
         "180.0s outgoing track and a 1.0s incoming track, with outgoing start in "
         "10.00..=20.50s, incoming end in 4.25..=30.00s, beat lengths [4, 8]"},
        // No outgoing anchor at all: nothing is tried.
        {1.0,
         180.0,
         {},
         "no viable transition found: no transition fits: 0 combinations were rejected for a "
         "1.0s outgoing track and a 180.0s incoming track, with unconstrained"},
    };
    const TransitionEngine engine = engine_with();
    for (const Case& c : cases) {
        const auto result = plan(engine, make_track(c.outgoing_seconds, 128.0f),
                                 make_track(c.incoming_seconds, 128.0f), c.constraints);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(to_string(result.error()), c.expected);
    }
}

TEST(PlannerSearch, TrackWithoutAnyGrid) {
    const TransitionEngine engine = engine_with();
    const auto result =
        plan(engine, make_track(60.0, 128.0f, false), make_track(60.0, 128.0f, false));
    ASSERT_TRUE(result.has_value());
    const std::vector<CandidateScore>& scored = candidates_of(*result);
    ASSERT_EQ(scored.size(), 4u);  // one anchor per side: the window's lower bound
    for (const CandidateScore& score : scored) {
        // 15 s is 45 s before the 60 s end, matching the 135 s bound of the first test; the
        // incoming window starts at 0.
        EXPECT_EQ(score.candidate.outgoing_start, 15.0);
        EXPECT_EQ(score.candidate.incoming_start, 0.0);
        // With no beats to snap to, beat alignment is zero.
        EXPECT_EQ(score.beat_alignment, 0.0f);
        const float bonus = score.candidate.beats % 16 == 0 ? 0.3f : 0.12f;
        EXPECT_EQ(score.phrase_alignment, 0.7f * 1.0f / 2.0f + bonus);
    }
}

TEST(PlannerSearch, NaNSearchWindowsAndOffsetLimitNothing) {
    EngineConfig config;
    // NaN for either window or the offset imposes no limit rather than making the engine fail to
    // build.
    config.outgoing_search_window = std::numeric_limits<double>::quiet_NaN();
    config.incoming_search_window = std::numeric_limits<double>::quiet_NaN();
    config.incoming_start_offset = std::numeric_limits<double>::quiet_NaN();
    const TransitionEngine engine = engine_with(config);
    // The outgoing window starts at 0; the incoming one reaches the track's
    // end, past the default 45 s, to its only grid time.
    Track in = make_track(60.0, 128.0f, false);
    // A single downbeat at 50 s, beyond the default 45 s incoming window, is its only anchor.
    in.grid.downbeats = {50.0};
    const auto result = plan(engine, make_track(60.0, 128.0f, false), in);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outgoing_start, 0.0);
    EXPECT_EQ(result->incoming_start, 50.0);
}

TEST(PlannerSearch, DiagnosticsOnlyWhenAsked) {
    // A default config leaves diagnostics off.
    auto engine = build_transition_engine(EngineConfig{});
    ASSERT_TRUE(engine.has_value());
    const auto result = plan(*engine, make_track(60.0, 128.0f), make_track(60.0, 128.0f));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->diagnostics.has_value());
    // One outgoing filter exactly when the strategy is BassSwap or FilteredBlend, none otherwise.
    EXPECT_EQ(result->outgoing_filters.size(),
              result->strategy == TransitionStrategy::BassSwap ||
                      result->strategy == TransitionStrategy::FilteredBlend
                  ? 1u
                  : 0u);
}

TEST(PlannerLoudness, OffsetsLowerTheLouderSide) {
    struct Case {
        float outgoing_lufs;
        float incoming_lufs;
        bool enabled;
        float outgoing_db;
        float incoming_db;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The louder side is cut by the LUFS difference up to 6 dB; a difference of at most 1 dB, a
    // disabled match or a NaN input leaves both at 0.
    const Case cases[] = {
        {-14.0f, -20.0f, true, -6.0f, 0.0f}, {-20.0f, -10.0f, true, 0.0f, -6.0f},  // capped at 6
        {-17.0f, -18.0f, true, 0.0f, 0.0f},  // exactly the 1 dB threshold
        {-16.0f, -18.5f, true, -2.5f, 0.0f}, {-14.0f, -20.0f, false, 0.0f, 0.0f},
        {nan, -20.0f, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EngineConfig config;
        config.loudness_match = c.enabled;
        const LoudnessOffsets offsets =
            loudness_match_offsets(config, c.outgoing_lufs, c.incoming_lufs);
        EXPECT_EQ(offsets.outgoing_gain_db, c.outgoing_db)
            << c.outgoing_lufs << " " << c.incoming_lufs;
        EXPECT_EQ(offsets.incoming_gain_db, c.incoming_db)
            << c.outgoing_lufs << " " << c.incoming_lufs;
    }
}

TEST(PlannerLoudness, TheWinnerIsMeasuredAndMatched) {
    const TransitionEngine engine = engine_with();
    Track out = make_track(60.0, 128.0f, true, kLoudnessRate);
    Track in = make_track(60.0, 128.0f, true, kLoudnessRate);
    fill_sine(out, 0.5);
    fill_sine(in, 0.1);  // about 14 dB quieter
    const auto result = plan(engine, out, in);
    ASSERT_TRUE(result.has_value());
    // 20 × log10(0.5 / 0.1) is about 14 dB, capped to a 6 dB cut on the louder outgoing side.
    EXPECT_EQ(result->outgoing_gain_db, -6.0f);
    EXPECT_EQ(result->incoming_gain_db, 0.0f);
    // 10^(−6/20) ≈ 0.50119: the outgoing gain curve ends at the offset while the incoming one
    // starts at unity.
    EXPECT_NEAR(result->outgoing_gain.back().value, 0.50119f, 1e-5f);
    EXPECT_EQ(result->incoming_gain.front().value, 1.0f);
}

}  // namespace
}  // namespace cadral
