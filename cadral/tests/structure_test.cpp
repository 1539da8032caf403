/*
 * These tests check downbeat lookup, band-curve alignment and analyze_track_structure on
 * hand-built inputs, then run analyze_track on whole synthetic signals. profile_of turns sections
 * into an envelope of 0.25 s blocks and takes its 0.85 quantile as p85, and downbeats_every lays a
 * regular grid. analyze_track_structure fills in intro and outro times, phrase boundaries, phrases
 * and mix candidates on the TrackAnalysis it is given. The expect_ helpers compare those results
 * in order, with types and scores matched exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/band_curves.h"
#include "analysis/downbeat_snap.h"
#include "analysis/levels.h"
#include "analysis/structure.h"
#include "analysis/track.h"

namespace cadral {
namespace {

// With no downbeats both lookups return the time itself. A single downbeat is returned whatever
// the time, and a time before the first downbeat gets the first even from downbeat_at_or_before.
TEST(DownbeatSnapTest, NearestAndAtOrBefore) {
    const std::vector<double> grid = {2.0, 4.0, 6.0};
    const std::vector<double> single = {10.0};
    struct Case {
        std::vector<double> downbeats;
        double time, nearest, at_or_before;
    };
    const Case cases[] = {
        {{}, 3.3, 3.3, 3.3},        {single, 0.0, 10.0, 10.0},
        {single, 99.0, 10.0, 10.0}, {grid, 3.0, 2.0, 2.0},  // halfway: the earlier one
        {grid, 3.1, 4.0, 2.0},      {grid, 4.0, 4.0, 4.0},
        {grid, 1.0, 2.0, 2.0},  // before every downbeat: the first
        {grid, 7.5, 6.0, 6.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_downbeat(c.downbeats, c.time), c.nearest) << c.time;
        EXPECT_EQ(downbeat_at_or_before(c.downbeats, c.time), c.at_or_before) << c.time;
    }
}

TEST(BandCurveTest, AlignsToTheNearestEntryRelativeToItsQuantile) {
    const std::vector<EnergyPoint> points = {
        {0.0, 1.0}, {1.0, 0.1}, {1.5, 1.0}, {2.9, 1.0}, {10.0, 1.0}};
    const std::vector<EnergyPoint> curve = {{1.0, 2.0}, {2.0, 4.0}, {3.0, 8.0}};
    // Quantile 0.85 of {2, 4, 8} is 4; 1.5 ties between 1 and 2 and stays.
    const auto aligned = align_band_curve(points, curve);
    const std::vector<double> expected = {0.5, 0.0, 0.5, 1.5, 1.5};
    ASSERT_EQ(aligned.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Alignment keeps every point's time and replaces only its energy.
        EXPECT_EQ(aligned[i].time, points[i].time);
        EXPECT_EQ(aligned[i].energy, expected[i]) << i;
    }
    // An empty curve gives zero energy to every point, while an empty point list gives an empty
    // result.
    for (const EnergyPoint& point : align_band_curve(points, {})) {
        EXPECT_EQ(point.energy, 0.0);
    }
    EXPECT_TRUE(align_band_curve({}, curve).empty());
}

struct Section {
    double seconds;
    double level;
};

LevelProfile profile_of(const std::vector<Section>& sections) {
    LevelProfile levels;
    for (const Section& section : sections) {
        levels.envelope.insert(levels.envelope.end(),
                               static_cast<std::size_t>(section.seconds / 0.25), section.level);
    }
    levels.p85 = compute_quantile(levels.envelope, 0.85);
    return levels;
}

std::vector<double> downbeats_every(double first, double step, double end) {
    std::vector<double> downbeats;
    // The grid is built by repeated addition and stops before `end`.
    for (double t = first; t < end; t += step) {
        downbeats.push_back(t);
    }
    return downbeats;
}

struct ExpectedPhrase {
    std::string type;
    double start, end, confidence;
};

struct ExpectedCandidate {
    std::string type;
    double time, score;
};

void expect_candidates(const std::vector<MixCandidate>& actual,
                       const std::vector<ExpectedCandidate>& expected) {
    // The size is asserted first, so the indexing below stays in range.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << i;
        EXPECT_DOUBLE_EQ(actual[i].time, expected[i].time) << expected[i].type;
        // Scores are compared exactly, times with EXPECT_DOUBLE_EQ, and phrase confidences within
        // 1e-12.
        EXPECT_EQ(actual[i].score, expected[i].score) << expected[i].type;
    }
}

void expect_phrases(const std::vector<Phrase>& actual,
                    const std::vector<ExpectedPhrase>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << i;
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end) << i;
        EXPECT_NEAR(actual[i].confidence, expected[i].confidence, 1e-12) << i;
    }
}

// Quiet intro, body, breakdown, body, a short late dip that the music comes
// back from, body and a quiet outro; 120 BPM with a downbeat every 2 s.
TEST(TrackStructureTest, SectionedTrack) {
    const LevelProfile levels =
        profile_of({{24, 0.2}, {24, 1.0}, {16, 0.3}, {32, 1.0}, {8, 0.1}, {40, 1.0}, {16, 0.2}});
    ASSERT_EQ(levels.p85, 1.0);
    TrackAnalysis track;
    track.content_end_time = 160.0;
    track.mix_out_time = 150.0;
    // A 0.5 s beat is 120 BPM, and the 2 s downbeats fall every four beats.
    track.beat_interval = 0.5;
    track.beat_confidence = 0.8;
    track.downbeats = downbeats_every(0.0, 2.0, 160.0);
    analyze_track_structure(track, levels);

    // The first 4 s window at 0.62 x P starts at block 89 (22.25 s).
    EXPECT_EQ(track.intro_end_time, 22.0);
    // The late dip is rejected (the music comes back, then the rest is too
    // loud); the outro window starts at block 567 (141.75 s).
    EXPECT_EQ(track.outro_start_time, 142.0);
    // The expected values are 16 s steps plus the intro end and outro start. Blocks 89 (22.25 s)
    // and 567 (141.75 s) appear as the nearest 2 s downbeats, 22 and 142.
    const std::vector<double> boundaries = {0, 16, 22, 32, 48, 64, 80, 96, 112, 128, 142, 144, 160};
    EXPECT_EQ(track.phrase_boundaries, boundaries);
    // Confidences match each phrase's mean level over p85. For example, 22–32 s holds 2 s at 0.2
    // and 8 s at 1.0, giving (0.4 + 8) / 10 = 0.84, and 96–112 s holds 8 s at 0.1 and 8 s at 1.0,
    // giving 0.55.
    expect_phrases(track.phrases, {{"intro", 0, 16, 0.2},
                                   {"intro", 16, 22, 0.2},
                                   {"body", 22, 32, 0.84},
                                   {"body", 32, 48, 1.0},
                                   {"breakdown", 48, 64, 0.3},
                                   {"body", 64, 80, 1.0},
                                   {"body", 80, 96, 1.0},
                                   {"breakdown", 96, 112, 0.55},
                                   {"body", 112, 128, 1.0},
                                   {"body", 128, 142, 1.0},
                                   {"outro", 142, 144, 1.0},
                                   {"outro", 144, 160, 0.2}});
    EXPECT_EQ(track.mix_in_time, 16.0);
    // 0.2 is the intro phrase's confidence and 0.8 the beat confidence: 0.07 + 0.52 = 0.59.
    EXPECT_NEAR(track.mix_in_confidence, 0.35 * 0.2 + 0.65 * 0.8, 1e-12);
    expect_candidates(track.mix_in_candidates, {{"pickup", 0.0, 0.8}, {"intro_drop", 16.0, 0.9}});
    expect_candidates(
        track.mix_out_candidates,
        {{"energy_cliff", 150.0, 0.95}, {"outro_start", 142.0, 0.9}, {"content_end", 160.0, 0.75}});
}

// Constant level without a tempo: the intro search stops at once and the
// outro search accepts nothing.
TEST(TrackStructureTest, ConstantLevelWithoutTempo) {
    const LevelProfile levels = profile_of({{60, 0.5}});
    TrackAnalysis track;
    track.content_end_time = 60.0;
    track.mix_out_time = 60.0;
    analyze_track_structure(track, levels);

    // With no level change, the intro ends 16 s in and the outro starts 16 s before the 60 s
    // content end.
    EXPECT_EQ(track.intro_end_time, 16.0);
    EXPECT_EQ(track.outro_start_time, 44.0);
    EXPECT_EQ(track.phrase_boundaries, (std::vector<double>{0, 16, 32, 44, 48, 60}));
    expect_phrases(track.phrases, {{"intro", 0, 16, 1.0},
                                   {"body", 16, 32, 1.0},
                                   {"body", 32, 44, 1.0},
                                   {"outro", 44, 48, 1.0},
                                   {"outro", 48, 60, 1.0}});
    EXPECT_EQ(track.mix_in_time, 16.0);
    // A level of 0.5 against a p85 of 0.5 gives a phrase confidence of 1.0, so 0.35 × 1.0 is the
    // whole value here.
    EXPECT_EQ(track.mix_in_confidence, 0.35);
    expect_candidates(track.mix_in_candidates, {{"pickup", 0.0, 0.8}, {"intro_drop", 16.0, 0.9}});
    expect_candidates(track.mix_out_candidates,
                      {{"outro_start", 44.0, 0.9}, {"content_end", 60.0, 0.75}});
}

TEST(TrackStructureTest, MixInIsCappedEarlyInShortTracks) {
    struct Case {
        double first_downbeat;
        double mix_in;
        double main_drop;
    };
    // Content end 50 s caps the mix-in at 14 s; the drop 32 beats after the
    // first downbeat stays a candidate of its own.
    const Case cases[] = {{0.0, 14.0, 16.0}, {1.0, 13.0, 17.0}};
    for (const Case& c : cases) {
        TrackAnalysis track;
        track.content_end_time = 50.0;
        track.beat_interval = 0.5;
        track.downbeats = downbeats_every(c.first_downbeat, 2.0, 50.0);
        analyze_track_structure(track, profile_of({{50, 0.5}}));
        EXPECT_EQ(track.mix_in_time, c.mix_in);
        expect_candidates(track.mix_in_candidates, {{"pickup", 0.0, 0.8},
                                                    {"intro_drop", c.mix_in, 0.9},
                                                    {"main_drop", c.main_drop, 0.95}});
    }
}

// Ten seconds of silence: every clamp collapses to the audible start.
TEST(TrackStructureTest, Silence) {
    TrackAnalysis track;
    // This is about a 0.508 s beat. The downbeats below start 256 frames in at 44.1 kHz and repeat
    // every four beats.
    track.beat_interval = 60.0 / 118.125;
    track.beat_confidence = 0.0282;
    track.downbeats = downbeats_every(256.0 / 44100.0, 4.0 * track.beat_interval, 10.0);
    analyze_track_structure(track, profile_of({{10, 0.0}}));
    EXPECT_EQ(track.intro_end_time, 0.0);
    EXPECT_EQ(track.outro_start_time, 0.0);
    // An all-zero profile has a p85 of zero; only the audible start, 0 s, remains as a boundary.
    EXPECT_EQ(track.phrase_boundaries, std::vector<double>{0.0});
    EXPECT_TRUE(track.phrases.empty());
    EXPECT_EQ(track.mix_in_time, 0.0);
    EXPECT_DOUBLE_EQ(track.mix_in_confidence, 0.65 * 0.0282);
    expect_candidates(track.mix_in_candidates, {{"pickup", 0.0, 0.8}});
    expect_candidates(track.mix_out_candidates,
                      {{"outro_start", 0.0, 0.9}, {"content_end", 0.0, 0.75}});
}

// First sound after 48 s: the intro end is raised to the audible start
// rather than left before it.
TEST(TrackStructureTest, LateFirstSoundKeepsTheIntroEndAtTheAudibleStart) {
    const LevelProfile levels = profile_of({{50, 0.0}, {30, 1.0}});
    TrackAnalysis track;
    track.audible_start_time = 49.9;
    track.content_end_time = 80.0;
    track.mix_out_time = 80.0;
    analyze_track_structure(track, levels);

    EXPECT_EQ(track.intro_end_time, 49.9);
    EXPECT_EQ(track.outro_start_time, 64.0);
    // 64 s is 16 s before the 80 s content end, and 65.9 s is 16 s after the 49.9 s audible start.
    EXPECT_EQ(track.phrase_boundaries, (std::vector<double>{49.9, 64.0, 65.9, 80.0}));
    ASSERT_EQ(track.phrases.size(), 3u);
    EXPECT_EQ(track.phrases[0].type, "body");
    EXPECT_EQ(track.mix_in_time, 49.9);
    expect_candidates(track.mix_in_candidates, {{"pickup", 49.9, 0.8}});
}

// A caller's duration that ends before the first sound: the intro still
// ends at the audible start, the outro at the content end.
TEST(TrackStructureTest, AudibleStartAfterTheContentEnd) {
    TrackAnalysis track;
    track.audible_start_time = 19.9;
    track.content_end_time = 10.0;
    analyze_track_structure(track, profile_of({{20, 0.0}, {20, 1.0}}));
    EXPECT_EQ(track.intro_end_time, 19.9);
    EXPECT_EQ(track.outro_start_time, 10.0);
    EXPECT_EQ(track.mix_in_time, 19.9);
    // The boundaries stay in ascending order even though the content end comes before the audible
    // start.
    EXPECT_EQ(track.phrase_boundaries, (std::vector<double>{10.0, 19.9}));
}

// The fixture builds the analyzer context anew for each test that uses it.
class WholeTrackStructureTest : public ::testing::Test {
protected:
    AnalyzerContext context_ = build_analyzer_context();
};

TEST_F(WholeTrackStructureTest, TenSecondsOfSilence) {
    // Ten seconds at 44.1 kHz, with the 10 s duration passed alongside.
    const std::vector<float> silence(441000, 0.0f);
    const auto result = analyze_track(context_, silence, 44100, 10.0);
    ASSERT_TRUE(result);
    const TrackAnalysis& a = *result;
    EXPECT_EQ(a.key, "");
    EXPECT_EQ(a.key_confidence, 0.0);
    EXPECT_EQ(a.chroma, std::vector<double>(12, 0.0));
    // Even pure silence yields these fixed nonzero vocal and instrumental probabilities and mask
    // values.
    EXPECT_NEAR(a.vocal_probability, 0.0831727, 1e-7);
    EXPECT_NEAR(a.instrumental_probability, 0.9168273, 1e-7);
    ASSERT_EQ(a.vocal_activity_mask.size(), 40u);
    for (const double value : a.vocal_activity_mask) {
        EXPECT_NEAR(value, 0.0249518, 1e-7);
    }
    for (const auto* curve : {&a.low_energy_curve, &a.mid_energy_curve, &a.high_energy_curve}) {
        // Forty entries over 10 s is one per 0.25 s.
        ASSERT_EQ(curve->size(), 40u);
        for (const EnergyPoint& point : *curve) {
            EXPECT_EQ(point.energy, 0.0);
        }
    }
    EXPECT_EQ(a.intro_end_time, 0.0);
    EXPECT_EQ(a.outro_start_time, 0.0);
    EXPECT_EQ(a.phrase_boundaries, std::vector<double>{0.0});
    EXPECT_TRUE(a.phrases.empty());
    EXPECT_EQ(a.mix_in_time, 0.0);
    // The beat confidence is whatever the analysis found, so the expectation is built from it.
    EXPECT_DOUBLE_EQ(a.mix_in_confidence, 0.65 * a.beat_confidence);
    expect_candidates(a.mix_in_candidates, {{"pickup", 0.0, 0.8}});
    expect_candidates(a.mix_out_candidates,
                      {{"outro_start", 0.0, 0.9}, {"content_end", 0.0, 0.75}});
}

TEST_F(WholeTrackStructureTest, FirstSoundAfter48Seconds) {
    constexpr double rate = 8000.0;
    std::vector<float> samples(static_cast<std::size_t>(80 * rate), 0.0f);
    // The tone begins at frame 400000, exactly 50 s in at 8 kHz.
    for (std::size_t i = static_cast<std::size_t>(50 * rate); i < samples.size(); ++i) {
        samples[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    }
    // A duration of 0.0 is passed, so the timing checks below are only relative, against the
    // analysed audible start and content end.
    const auto result = analyze_track(context_, samples, rate, 0.0);
    ASSERT_TRUE(result);
    const TrackAnalysis& a = *result;
    EXPECT_GT(a.audible_start_time, 48.0);
    EXPECT_EQ(a.intro_end_time, a.audible_start_time);
    EXPECT_LE(a.intro_end_time, a.outro_start_time);
    EXPECT_LE(a.outro_start_time, a.content_end_time);
    EXPECT_GE(a.mix_in_time, a.audible_start_time);
    // A 440 Hz tone must yield some key, unlike the silence above.
    EXPECT_FALSE(a.key.empty());
}

}  // namespace
}  // namespace cadral
