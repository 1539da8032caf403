#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/onset.h"
#include "analysis/tempo.h"
#include "analysis/track.h"

namespace cadral {
namespace {

constexpr double kRate = 44100.0;

// Short high clicks on every beat; the first beat of each bar adds a
// decaying 70 Hz kick, the first accent falling on click `first_accent`.
std::vector<float> click_track(double bpm, double seconds, double first_click, int first_accent) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate), 0.0f);
    const auto click_length = static_cast<std::size_t>(0.08 * kRate);
    for (int beat = 0;; ++beat) {
        const auto start =
            static_cast<std::size_t>(std::llround((first_click + beat * 60.0 / bpm) * kRate));
        if (start >= samples.size()) {
            break;
        }
        const bool accent = (beat - first_accent) % 4 == 0;
        for (std::size_t i = 0; i < click_length && start + i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            double value =
                0.5 * std::exp(-t / 0.004) * std::sin(2.0 * std::numbers::pi * 2500.0 * t);
            if (accent) {
                value += 0.8 * std::exp(-t / 0.04) * std::sin(2.0 * std::numbers::pi * 70.0 * t);
            }
            samples[start + i] += static_cast<float>(value);
        }
    }
    return samples;
}

// Signed distance from `time` to the nearest click of the grid.
double grid_error(double time, double first_click, double period) {
    return time - (first_click + std::round((time - first_click) / period) * period);
}

TEST(TempoTest, LagRangesFollowTheSampleRate) {
    struct Case {
        double rate;
        std::int32_t min_lag;
        std::int32_t max_lag;
    };
    for (const Case c : {Case{44100, 103, 296}, Case{48000, 112, 322}, Case{22050, 51, 148}}) {
        const LagRange range = tempo_lag_range(c.rate);
        EXPECT_EQ(range.min_lag, c.min_lag) << c.rate;
        EXPECT_EQ(range.max_lag, c.max_lag) << c.rate;
    }
}

TEST(TempoTest, SilentCurvesLeaveThePriorToDecide) {
    // Ten seconds at 44100 Hz: 3442 onset frames, lag 175, no snapping.
    const std::vector<double> zeros(3442, 0.0);
    const BeatGrid grid = estimate_beat_grid(zeros, zeros, kRate, 10.0, 0.0);
    EXPECT_EQ(grid.bpm, 118.125);
    EXPECT_DOUBLE_EQ(grid.beat_interval, 60.0 / 118.125);
    EXPECT_EQ(grid.first_beat, 256.0 / kRate);
    EXPECT_NEAR(grid.beat_confidence, 0.0282, 5e-5);
    ASSERT_EQ(grid.beats.size(), 20u);
    for (std::size_t i = 0; i < grid.beats.size(); ++i) {
        EXPECT_NEAR(grid.beats[i], static_cast<double>(i) * 175.0 * 128.0 / kRate + 256.0 / kRate,
                    1e-12);
    }
    ASSERT_EQ(grid.downbeats.size(), 5u);
    for (std::size_t i = 0; i < grid.downbeats.size(); ++i) {
        EXPECT_EQ(grid.downbeats[i], grid.beats[4 * i]);
    }
}

TEST(TempoTest, ShortCurvesHaveNoTempoOrThePriorsTempo) {
    struct Case {
        std::size_t frames;
        double rate;
        double bpm;
    };
    const Case cases[] = {
        {63, 8000, 0.0},       // fewer than 64 onset frames
        {64, 8000, 117.1875},  // 64 frames hold lags 18 .. 54: the prior picks 32
        // Shorter than one beat at 200 BPM: every autocorrelation is 0, so the
        // prior alone picks the lag, as for silence.
        {64, kRate, 118.125},
        {100, kRate, 118.125},
        {103, kRate, 118.125},
        {100, 48000, 22500.0 / 191.0},
        {300, 96000, 45000.0 / 381.0},
        {1000, 1e12, 0.0},  // lags beyond one per input sample are not scanned
    };
    for (const Case& c : cases) {
        const std::vector<double> zeros(c.frames, 0.0);
        const BeatGrid grid = estimate_beat_grid(zeros, zeros, c.rate, 60.0, 0.0);
        EXPECT_EQ(grid.bpm, c.bpm) << c.frames << " frames at " << c.rate;
        EXPECT_EQ(grid.beats.empty(), c.bpm == 0.0);
        if (c.bpm == 0.0) {
            EXPECT_EQ(grid.beat_interval, 0.0);
            EXPECT_EQ(grid.first_beat, 0.0);
            EXPECT_EQ(grid.beat_confidence, 0.0);
            EXPECT_TRUE(grid.downbeats.empty());
        }
    }
}

TEST(TempoTest, AClipShorterThanOneBeatGetsThePriorsTempo) {
    // 0.25 s at 44100 Hz: 83 onset frames, fewer than the fastest lag (103).
    AnalyzerContext context = build_analyzer_context();
    const std::vector<float> clip = click_track(120.0, 0.25, 0.05, 0);
    const auto analysis = analyze_track(context, clip, kRate, 0.25);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->bpm, 118.125);
    EXPECT_DOUBLE_EQ(analysis->beat_interval, 60.0 / 118.125);
    EXPECT_EQ(analysis->beats.size(), 1u);
    EXPECT_EQ(analysis->downbeats, analysis->beats);
    EXPECT_GT(analysis->beat_confidence, 0.0);
}

TEST(TempoTest, ShortInputHasNoTempoButTheAssumedMeter) {
    // Five seconds at 1000 Hz: 36 onset frames.
    AnalyzerContext context = build_analyzer_context();
    const std::vector<float> samples(5000, 0.25f);
    const auto analysis = analyze_track(context, samples, 1000.0, 5.0);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->bpm, 0.0);
    EXPECT_EQ(analysis->beat_interval, 0.0);
    EXPECT_EQ(analysis->first_beat, 0.0);
    EXPECT_EQ(analysis->beat_confidence, 0.0);
    EXPECT_TRUE(analysis->beats.empty());
    EXPECT_TRUE(analysis->downbeats.empty());
    EXPECT_EQ(analysis->meter.source, "assumed-4-4");
    EXPECT_EQ(analysis->meter.confidence, 0.15);
    EXPECT_EQ(analysis->meter.beats_per_bar, 4u);
}

TEST(TempoTest, TrackerSnapsToPeaksAndOtherwiseKeepsItsPeriod) {
    std::vector<double> one_peak(400, 0.0);
    one_peak[105] = 1.0;
    const std::vector<double> flat(400, 0.0);
    struct Case {
        const std::vector<double>* curve;
        double duration;
        double fps;
        double start;
        std::vector<double> positions;
        std::vector<double> periods;
    };
    const Case cases[] = {
        // The peak 5 frames late moves the beat by a fifth of that and the
        // period by a hundredth.
        {&one_peak, 300, 1, 0, {0, 101, 201.05}, {100.05}},
        {&flat, 300, 1, 0, {0, 100, 200, 300}, {}},
        {&flat, 2, 100, -0.5, {0, 50, 150}, {}},  // a start before 0 is placed at 0
        {&flat, 2, 100, 2.5, {}, {}},             // a start after the end
    };
    for (const Case& c : cases) {
        const BeatTrack track = track_beats(*c.curve, c.duration, c.fps, 100.0, c.start);
        ASSERT_EQ(track.positions.size(), c.positions.size()) << c.start;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_NEAR(track.positions[i], c.positions[i], 1e-9);
        }
        ASSERT_EQ(track.periods.size(), c.periods.size());
        for (std::size_t i = 0; i < c.periods.size(); ++i) {
            EXPECT_NEAR(track.periods[i], c.periods[i], 1e-9);
        }
    }
}

TEST(TempoTest, NormalizationRemovesTheLocalMean) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> two_peaks{0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 3};
    struct Case {
        std::vector<double> curve;
        double fps;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{}, 1, {}},
        {{3, 3, 3, 3, 3}, 1, {0, 0, 0, 0, 0}},  // nothing stands above its mean
        {{0, 0, 4, nan, 0, 0, 0}, 1, {0, 0, 0, 0, 0, 0, 0}},
        // Half-width 2 frames (0.35 s at 1 frame per second is below 3): the
        // last peak keeps 3 - 1.08 x 3/3 against 9 - 1.08 x 9/5.
        {two_peaks, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, std::sqrt(1.92 / 7.056)}},
        // Half-width 7 frames at 20 frames per second.
        {two_peaks, 20, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, std::sqrt(1.38 / 7.92)}},
    };
    for (Case c : cases) {
        normalize_onset_curve(c.curve, c.fps);
        ASSERT_EQ(c.curve.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(c.curve[i], c.expected[i], 1e-12) << i << " at " << c.fps;
        }
    }
}

TEST(TempoTest, OnsetCurvesCountFramesOfTheFirst1200Seconds) {
    AnalyzerContext context = build_analyzer_context();
    struct Case {
        std::size_t samples;
        double rate;
        std::size_t frames;
    };
    const Case cases[] = {
        {511, kRate, 0},
        {512, kRate, 1},
        {512 + 128 * 63, kRate, 64},
        {1200 * 1000 + 5000, 1000, (1200 * 1000 - 512) / 128 + 1},
    };
    for (const Case& c : cases) {
        const std::vector<float> samples(c.samples, 0.1f);
        const auto curves = compute_onset_strength(context, samples, c.rate);
        ASSERT_TRUE(curves);
        EXPECT_EQ(curves->full.size(), c.frames) << c.samples;
        EXPECT_EQ(curves->low.size(), c.frames);
    }
}

// A non-finite sample makes the magnitudes of the frames that hold it
// infinite or NaN. Read literally, ln(1 + inf) would be an infinite rise
// whose local mean then zeroes every later onset value; instead those
// frames, and the one after them (which rises from them), count as no rise.
TEST(TempoTest, ANonFiniteSampleCountsAsNoRise) {
    AnalyzerContext context = build_analyzer_context();
    const std::vector<float> clean = click_track(120.0, 10.0, 0.5, 0);
    const auto clean_curves = compute_onset_strength(context, clean, kRate);
    ASSERT_TRUE(clean_curves);
    const auto grid_of = [](OnsetCurves curves) {
        normalize_onset_curve(curves.full, kRate / 128.0);
        normalize_onset_curve(curves.low, kRate / 128.0);
        return estimate_beat_grid(curves.full, curves.low, kRate, 10.0, 0.0);
    };
    const BeatGrid clean_grid = grid_of(*clean_curves);
    constexpr std::size_t kAt = 3 * 44100 + 11042;  // between two clicks
    constexpr std::size_t kFirstFrame = (kAt - 511 + 127) / 128;
    constexpr std::size_t kLastFrame = kAt / 128 + 1;
    for (const float odd :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> samples = clean;
        samples[kAt] = odd;
        auto curves = compute_onset_strength(context, samples, kRate);
        ASSERT_TRUE(curves);
        for (std::size_t j = 0; j < curves->full.size(); ++j) {
            const bool touched = j >= kFirstFrame && j <= kLastFrame;
            EXPECT_EQ(curves->full[j], touched ? 0.0 : clean_curves->full[j])
                << odd << ", frame " << j;
            EXPECT_EQ(curves->low[j], touched ? 0.0 : clean_curves->low[j])
                << odd << ", frame " << j;
        }
        // The tempo barely notices the missing rises.
        const BeatGrid grid = grid_of(std::move(*curves));
        EXPECT_NEAR(grid.bpm, clean_grid.bpm, 0.01) << odd;
        ASSERT_EQ(grid.beats.size(), clean_grid.beats.size()) << odd;
        for (std::size_t i = 0; i < grid.beats.size(); ++i) {
            EXPECT_NEAR(grid.beats[i], clean_grid.beats[i], 0.001) << odd;
        }
    }
}

TEST(TempoTest, ClickTrackGivesTempoBeatsAndDownbeats) {
    AnalyzerContext context = build_analyzer_context();
    struct Case {
        double bpm;
        double first_click;
        int first_accent;
    };
    for (const Case c : {Case{128, 0.5, 0}, Case{100, 0.2, 2}, Case{174, 1.0, 3}}) {
        const double period = 60.0 / c.bpm;
        const auto analysis = analyze_track(
            context, click_track(c.bpm, 30.0, c.first_click, c.first_accent), kRate, 30.0);
        ASSERT_TRUE(analysis);
        EXPECT_NEAR(analysis->bpm, c.bpm, 0.05);
        EXPECT_DOUBLE_EQ(analysis->beat_interval, 60.0 / analysis->bpm);
        EXPECT_GT(analysis->beat_confidence, 0.5);
        EXPECT_EQ(analysis->first_beat, analysis->beats.front());
        // The grid starts near the audible start and runs to the end.
        EXPECT_LE(analysis->first_beat, analysis->audible_start_time + period);
        EXPECT_GT(analysis->beats.back(), 30.0 - period);
        for (const double beat : analysis->beats) {
            EXPECT_NEAR(grid_error(beat, c.first_click, period), 0.0, 0.008) << beat;
        }
        // Every downbeat falls on an accented click.
        const double first_downbeat = c.first_click + c.first_accent * period;
        ASSERT_FALSE(analysis->downbeats.empty());
        for (const double downbeat : analysis->downbeats) {
            EXPECT_NEAR(grid_error(downbeat, first_downbeat, 4.0 * period), 0.0, 0.008) << downbeat;
        }
    }
}

TEST(TempoTest, BeatsStopAfterADayWhenTheDurationIsFarBeyondTheAudio) {
    AnalyzerContext context = build_analyzer_context();
    const std::vector<float> silence(441000, 0.0f);
    TrackAnalysis analysis;
    analysis.duration = 1e12;
    ASSERT_TRUE(analyze_tempo(context, silence, kRate, analysis));
    EXPECT_EQ(analysis.bpm, 118.125);
    ASSERT_FALSE(analysis.beats.empty());
    EXPECT_LE(analysis.beats.back(), 86400.0 + 1.0);
    EXPECT_GT(analysis.beats.back(), 86400.0 - 1.0);
}

}  // namespace
}  // namespace cadral
