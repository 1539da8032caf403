/*
 * Exercises analyze_track on synthetic audio: input validation and its error text, the fallback
 * for a non-positive duration, the defaults for silence and very short input, loudness and peak of
 * a known sine, and the clamping of times to a duration shorter than the audio. It also covers
 * blips near the audibility threshold and inputs with non-finite samples or extreme rates. All
 * tests share one AnalyzerContext built once per suite by the AnalyzerContextTest fixture.
 */
#include "analysis/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "test_support.h"

namespace cadral {
namespace {

// Uses the suite-wide context_ from AnalyzerContextTest, so every TEST_F passes *context_ rather
// than building its own.
class AnalyzeTrackTest : public AnalyzerContextTest {};

// A full-scale sine of period 105 samples (420 Hz at 44100 Hz), repeated
// exactly, so that every 0.25 s block at 44100 Hz has the same level.
std::vector<float> full_scale_sine(double seconds, double rate) {
    // 44100 / 105 = 420, so a 0.25 s block of 11025 samples holds exactly 105 whole periods.
    constexpr std::size_t kPeriod = 105;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Taking i % kPeriod restarts the phase every period, so every period is computed from the
        // same 105 arguments and is identical.
        samples[i] = static_cast<float>(
            std::sin(2.0 * std::numbers::pi * static_cast<double>(i % kPeriod) / kPeriod));
    }
    return samples;
}

TEST_F(AnalyzeTrackTest, InputCheckInOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<float> one(100, 0.0f);
    const std::string bad_input =
        "invalid audio: samples must be non-empty and sample rate must be at least 1000 Hz";
    const std::string bad_duration = "invalid audio: duration must be finite";
    struct Case {
        std::size_t samples;
        double rate;
        double duration;
        std::string message;
    };
    // Samples and rate are checked before duration: {100, inf, nan} reports the input message
    // despite its NaN duration. An infinite rate and a rate of 999.9 both fail, while a rate of
    // 1000 passes on to the duration check.
    const Case cases[] = {
        {0, 44100, 1, bad_input}, {100, 999.9, 1, bad_input},     {100, inf, nan, bad_input},
        {100, nan, 1, bad_input}, {100, 1000, nan, bad_duration}, {100, 1000, -inf, bad_duration},
    };
    for (const Case& c : cases) {
        const auto result =
            analyze_track(*context_, std::span(one).first(c.samples), c.rate, c.duration);
        ASSERT_FALSE(result) << c.rate;
        EXPECT_EQ(to_string(result.error()), c.message);
    }
}

// With zero, negative zero or a negative duration, the duration becomes samples over rate: 2000 /
// 1000 = 2.0 s.
TEST_F(AnalyzeTrackTest, DurationThatIsNotPositiveMeansTheSampleLength) {
    const std::vector<float> silence(2000, 0.0f);
    for (const double duration : {0.0, -0.0, -3.0}) {
        const auto result = analyze_track(*context_, silence, 1000, duration);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->duration, 2.0);
    }
}

// For silence, loudness and peak sit at the -70 floor, and the energy curve has one zero point
// every 0.25 s: 10 s gives 40 points.
TEST_F(AnalyzeTrackTest, TenSecondsOfSilence) {
    const std::vector<float> silence(441000, 0.0f);
    const auto result = analyze_track(*context_, silence, 44100, 10.0);
    ASSERT_TRUE(result);
    const TrackAnalysis& a = *result;
    EXPECT_EQ(a.duration, 10.0);
    EXPECT_EQ(a.audible_start_time, 0.0);
    EXPECT_EQ(a.pickup_time, 0.0);
    EXPECT_EQ(a.pickup_confidence, 0.0);
    EXPECT_EQ(a.content_end_time, 0.0);
    EXPECT_EQ(a.mix_out_time, 0.0);
    EXPECT_EQ(a.loudness_lufs, -70.0);
    EXPECT_EQ(a.peak_dbfs, -70.0);
    EXPECT_EQ(a.dynamic_range_db, 0.0);
    ASSERT_EQ(a.energy_curve.size(), 40u);
    for (std::size_t k = 0; k < 40; ++k) {
        EXPECT_EQ(a.energy_curve[k].time, 0.25 * static_cast<double>(k));
        EXPECT_EQ(a.energy_curve[k].energy, 0.0);
    }
    EXPECT_EQ(a.meter.source, "assumed-4-4");
    EXPECT_EQ(a.meter.confidence, 0.15);
    EXPECT_EQ(a.meter.beats_per_bar, 4u);
    // The tempo prior alone decides: lag 175 onset frames.
    EXPECT_DOUBLE_EQ(a.bpm, 20671.875 / 175.0);
    EXPECT_DOUBLE_EQ(a.bpm, 118.125);
    EXPECT_NEAR(a.beat_interval, 0.5079365, 1e-7);
    // The first beat falls 256 samples in, two onset frames of 128.
    EXPECT_DOUBLE_EQ(a.first_beat, 256.0 / 44100.0);
    EXPECT_NEAR(a.beat_confidence, 0.0282, 5e-5);
    ASSERT_GT(a.beats.size(), 1u);
    EXPECT_NEAR(a.beats[1] - a.beats[0], 175.0 * 128.0 / 44100.0, 1e-9);
}

// A full-scale sine should read about 0 dBFS peak and -3.70 LUFS. Content runs to the full 10 s,
// and the pickup confidence is about zero.
TEST_F(AnalyzeTrackTest, FullScaleSine) {
    const auto samples = full_scale_sine(10.0, 44100);
    const auto result = analyze_track(*context_, samples, 44100, 10.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->audible_start_time, 0.0);
    EXPECT_EQ(result->content_end_time, 10.0);
    EXPECT_NEAR(result->loudness_lufs, -3.70, 5e-3);
    EXPECT_NEAR(result->peak_dbfs, 0.0, 2e-3);
    EXPECT_NEAR(result->pickup_confidence, 0.0, 1e-6);
}

TEST_F(AnalyzeTrackTest, ShortInputKeepsTheAudibleStartDefaults) {
    // Five level blocks: no complete audible-start window.
    const auto samples = full_scale_sine(1.2, 44100);
    const auto result = analyze_track(*context_, samples, 44100, 0.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->audible_start_time, 0.0);
    EXPECT_EQ(result->pickup_confidence, 0.0);
    EXPECT_DOUBLE_EQ(result->content_end_time, result->duration);
    EXPECT_NEAR(result->loudness_lufs, -3.70, 5e-3);
    // These counts sit around 512 samples, the length of one onset frame. All of them, even 1 and
    // 2 samples, are expected to analyze without error.
    for (const std::size_t count : {1, 2, 511, 513}) {
        EXPECT_TRUE(analyze_track(*context_, std::span(samples).first(count), 44100, 0.0)) << count;
    }
}

// The structural times must never run backwards, whatever the input.
void expect_structure_in_order(const TrackAnalysis& a) {
    EXPECT_LE(a.audible_start_time, a.intro_end_time);
    EXPECT_LE(a.intro_end_time, a.outro_start_time);
    EXPECT_LE(a.outro_start_time, a.content_end_time);
}

// 20 s of silence followed by 20 s of sine at 8000 Hz, with a claimed duration of 10 s. The
// audible start, pickup and content end are all clamped to 10.0. Loudness and peak stay at -70
// because the claimed span is silent.
TEST_F(AnalyzeTrackTest, DurationFarShorterThanTheAudio) {
    // Silence for 20 s, then sound; the caller claims 10 s. The sound starts,
    // for this track, at its end.
    std::vector<float> samples(20 * 8000, 0.0f);
    const auto sine = full_scale_sine(20.0, 8000);
    samples.insert(samples.end(), sine.begin(), sine.end());
    const auto result = analyze_track(*context_, samples, 8000, 10.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->audible_start_time, 10.0);
    EXPECT_EQ(result->pickup_time, 10.0);
    EXPECT_EQ(result->content_end_time, 10.0);
    expect_structure_in_order(*result);
    EXPECT_EQ(result->loudness_lufs, -70.0);
    EXPECT_EQ(result->peak_dbfs, -70.0);
}

// Block b covers b x 0.25 s, so blocks 1..6 lie at 0.25..1.75 s, 20..23 at 5.0..6.0 s and block 59
// at 14.75..15 s.
TEST_F(AnalyzeTrackTest, BlipsNearTheThresholdKeepTheStructureInOrder) {
    // 15 s at 1000 Hz, every 0.25 s block a square wave of the given level:
    // audible from 4.4 s, while a window at 0.25 .. 1.75 s passes the
    // content-end test that no window after 4.4 s passes.
    std::vector<float> samples(15000, 0.0f);
    // Alternating +value and -value gives a square wave whose peak and RMS both equal value.
    const auto level = [&](std::size_t block, float value) {
        for (std::size_t i = 0; i < 250; ++i) {
            samples[block * 250 + i] = i % 2 == 0 ? value : -value;
        }
    };
    for (const std::size_t b : {1, 2, 3}) {
        level(b, 0.0026f);
    }
    for (const std::size_t b : {4, 5, 6}) {
        level(b, 0.0018f);
    }
    for (const std::size_t b : {20, 21, 22}) {
        level(b, 0.00255f);
    }
    level(23, 0.0037f);
    level(59, 0.0016f);
    const auto result = analyze_track(*context_, samples, 1000, 15.0);
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result->audible_start_time, 4.4);
    EXPECT_EQ(result->content_end_time, 15.0);
    expect_structure_in_order(*result);
    // Measured over the sound from 4.4 s on.
    EXPECT_GT(result->loudness_lufs, -70.0);
    // The peak is the loudest block, 0.0037, or about -48.6 dBFS.
    EXPECT_NEAR(result->peak_dbfs, 20.0 * std::log10(0.0037), 1e-4);
}

// A NaN, an infinity and -FLT_MAX in the samples must not make the analysis fail. The cases also
// use huge, denormal and negative durations and rates up to DBL_MAX.
TEST_F(AnalyzeTrackTest, ExtremeInputNeverFails) {
    std::vector<float> odd = full_scale_sine(3.0, 8000);
    odd[100] = std::numeric_limits<float>::quiet_NaN();
    odd[200] = std::numeric_limits<float>::infinity();
    odd[300] = -std::numeric_limits<float>::max();
    struct Case {
        double rate;
        double duration;
    };
    for (const Case c : {Case{8000, 3.0}, Case{1e300, 0.0}, Case{1000, 5e-324}, Case{8000, 1e300},
                         Case{std::numeric_limits<double>::max(), -1.0}}) {
        const auto result = analyze_track(*context_, odd, c.rate, c.duration);
        ASSERT_TRUE(result) << c.rate << " " << c.duration;
        EXPECT_FALSE(result->energy_curve.empty()) << c.rate << " " << c.duration;
    }
}

}  // namespace
}  // namespace cadral
