/*
 * Tests the spectral analysis in two parts: `analyze_spectral_window`, which cuts a track span
 * into windowed frames, and `summarize_spectral_window`, which reduces a selection of frames to
 * one summary. The fixture builds a transition engine from a default `EngineConfig` and passes its
 * analyzer and analysis settings to each call, with a default grid that has no beats or downbeats.
 * With those settings a frame is 2048 samples, the hop is 512 samples, and each frame's time is
 * its centre. A step-by-step reference, `plain_frames`, is run through the same analyzer so that
 * the faster analysis can be checked bit for bit against it. The summary tests build frames by
 * hand to check selection bounds, neutral defaults, transient counting and the level trend.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>

#include "analysis/spectrum.h"
#include "test_support.h"

namespace cadral {
namespace {

// Every frame count in these tests is a sample count at this rate, so a time in seconds is a count
// divided by it.
constexpr std::uint32_t kRate = 44100;

class SpectralWindowTest : public ::testing::Test {
protected:
    // The default grid has no beats or downbeats at 120 bpm; only the bar-length test passes a
    // grid of its own.
    SpectralWindow analyze(const AudioBuffer& buffer, double start, double duration,
                           const BeatAnalysis& grid = {.beats = {}, .downbeats = {}, .bpm = 120}) {
        return analyze_spectral_window(engine_->analyzer, buffer, grid, engine_->config.analysis,
                                       start, duration);
    }

    Result<TransitionEngine> engine_ = build_transition_engine(EngineConfig{});
};

// 0.02 s is 882 samples, fewer than one 2048-sample frame, yet the window still reports its
// bounds, timing, track length and phrase size.
TEST_F(SpectralWindowTest, WindowShorterThanAFrameHasNoFrames) {
    const AudioBuffer buffer{.channels = {copy_samples(sine(kRate, 440, kRate))},
                             .sample_rate = kRate};
    const SpectralWindow window = analyze(buffer, 0.5, 0.02);
    EXPECT_TRUE(window.frames.empty());
    EXPECT_DOUBLE_EQ(window.start, 0.5);
    EXPECT_DOUBLE_EQ(window.end, 0.52);
    // The first frame would be centred half a frame, 1024 samples, after the window's start.
    EXPECT_DOUBLE_EQ(window.first_frame_time, 0.5 + 1024.0 / kRate);
    EXPECT_DOUBLE_EQ(window.hop_seconds, 512.0 / kRate);
    // One second of samples at 44100 Hz gives a track of exactly 1.0 s.
    EXPECT_DOUBLE_EQ(window.track_duration, 1.0);
    EXPECT_EQ(window.bars_per_phrase, 4u);
}

TEST_F(SpectralWindowTest, WindowOfOneFrameSizeGivesOneFrame) {
    const AudioBuffer buffer{.channels = {copy_samples(sine(kRate, 1000, kRate))},
                             .sample_rate = kRate};
    // The start of 0.25 s is sample 11025, and the duration is exactly one frame, so the single
    // frame is centred at sample 11025 + 1024.
    const SpectralWindow window = analyze(buffer, 0.25, 2048.0 / kRate);
    ASSERT_EQ(window.frames.size(), 1u);
    const SpectralFrame& frame = window.frames[0];
    EXPECT_DOUBLE_EQ(frame.time, 11025.0 / kRate + 1024.0 / kRate);
    // Against all-zero previous magnitudes the flux is the mean magnitude.
    EXPECT_NEAR(frame.flux, (frame.low + frame.mid + frame.high) / 1025.0f, 1e-3f);
    // A full-scale sine has an RMS of 1/sqrt(2), and the RMS is taken over the raw samples, not
    // the windowed ones.
    EXPECT_NEAR(frame.rms, std::sqrt(0.5f), 1e-3f);
    // 1 kHz lies in the mid band (bins 9 to 92).
    EXPECT_GT(frame.mid, 10.0f * (frame.low + frame.high));
    // Window leakage spreads magnitude into neighbouring bins, so the centroid is only expected
    // near 1 kHz.
    EXPECT_NEAR(frame.centroid_hz, 1000.0f, 150.0f);
}

TEST_F(SpectralWindowTest, FramesFollowTheHop) {
    const AudioBuffer buffer{.channels = {copy_samples(sine(kRate, 440, kRate))},
                             .sample_rate = kRate};
    const SpectralWindow window = analyze(buffer, 0.0, 1.0);
    // (44100 - 2048) / 512 + 1
    ASSERT_EQ(window.frames.size(), 83u);
    EXPECT_DOUBLE_EQ(window.frames[1].time - window.frames[0].time, 512.0 / kRate);
    // A steady tone stops adding magnitude after the first frame.
    EXPECT_LT(window.frames[5].flux, 0.05f * window.frames[0].flux);
}

// A start 2 s past the end of a 1 s track clamps both bounds to the track's end.
TEST_F(SpectralWindowTest, StartPastTheEndGivesAnEmptyWindowAtTheEnd) {
    const AudioBuffer buffer{.channels = {copy_samples(sine(kRate, 440, kRate))},
                             .sample_rate = kRate};
    const SpectralWindow window = analyze(buffer, 3.0, 1.0);
    EXPECT_TRUE(window.frames.empty());
    EXPECT_DOUBLE_EQ(window.start, 1.0);
    EXPECT_DOUBLE_EQ(window.end, 1.0);
}

// The mono mix halves each channel and adds them, so x * 0.5 + (-x) * 0.5 cancels exactly and
// every frame is silent. The centroid then falls back to zero. The window of 1 s is longer than
// the 8192-sample buffer.
TEST_F(SpectralWindowTest, OppositeChannelsMixToSilence) {
    SampleVector left = copy_samples(sine(8192, 440, kRate));
    SampleVector right = left;
    for (float& s : right) {
        s = -s;
    }
    const AudioBuffer buffer{.channels = {left, right}, .sample_rate = kRate};
    const SpectralWindow window = analyze(buffer, 0.0, 1.0);
    ASSERT_FALSE(window.frames.empty());
    for (const SpectralFrame& frame : window.frames) {
        EXPECT_EQ(frame.rms, 0.0f);
        EXPECT_EQ(frame.low + frame.mid + frame.high, 0.0f);
        EXPECT_EQ(frame.centroid_hz, 0.0f);
    }
}

// The buffer is 100 silent samples, so only the grid matters. At 120 bpm a beat is 0.5 s, and a 2
// s spacing between downbeats gives 4 beats per bar while 1.5 s gives 3. The 10 s spacing would
// give 20 beats per bar, and that case expects 4 instead.
TEST_F(SpectralWindowTest, BarLengthComesFromTheMedianDownbeatSpacing) {
    const AudioBuffer buffer{.channels = {SampleVector(100)}, .sample_rate = kRate};
    struct Case {
        std::vector<double> downbeats;
        std::uint32_t beats_per_bar;
    };
    const Case cases[] = {
        {{0, 2, 4, 6}, 4},       {{0, 1.5, 3, 4.5}, 3}, {{0, 2}, 4},
        {{0, 10, 20}, 4},         // 20 beats per bar is out of range
        {{0, 1.5, 3.5, 5.5}, 4},  // upper median of an even count
    };
    for (const Case& c : cases) {
        const BeatAnalysis grid{.beats = {}, .downbeats = c.downbeats, .bpm = 120};
        EXPECT_EQ(analyze(buffer, 0.0, 1.0, grid).beats_per_bar, c.beats_per_bar)
            << c.downbeats.size() << " downbeats";
    }
}

// The frames of a mono signal the plain way, one frame at a time: hypot per
// bin and every sum in sample or bin order. With the defaults at 44100 Hz
// the low band is bins 0 to 8 and the mid band bins 9 to 92.
std::vector<SpectralFrame> plain_frames(SpectralAnalyzer& analyzer,
                                        const std::vector<float>& mono) {
    // 1025 bins is 2048 / 2 + 1. The band edges are the first bins of the mid and high bands.
    constexpr std::size_t kSize = 2048, kHop = 512, kBins = 1025, kLowEnd = 9, kMidEnd = 93;
    // The bin width is 44100 / 2048 ≈ 21.53 Hz, so bin 9 starts near 194 Hz and bin 93 near 2002
    // Hz.
    const float bin_width = static_cast<float>(kRate) / static_cast<float>(kSize);
    // Starting from zero magnitudes makes the first frame's flux the mean of its magnitudes.
    std::vector<float> previous(kBins, 0.0f);
    std::vector<float> magnitudes(kBins);
    std::vector<SpectralFrame> frames;
    for (std::size_t offset = 0; offset + kSize <= mono.size(); offset += kHop) {
        SpectralFrame frame;
        double squares = 0.0;
        for (std::size_t j = 0; j < kSize; ++j) {
            // This writes into the analyzer's own input, so the reference and the analysis share
            // one window and one transform. The squares are summed in double from the unwindowed
            // samples.
            analyzer.fft_input[j] = mono[offset + j] * analyzer.window[j];
            squares += static_cast<double>(mono[offset + j]) * mono[offset + j];
        }
        analyzer.transform();
        float weighted = 0.0f, total = 0.0f, flux = 0.0f;
        for (std::size_t k = 0; k < kBins; ++k) {
            const std::complex<float> bin = analyzer.fft_output[k];
            const float m = std::hypot(bin.real(), bin.imag());
            magnitudes[k] = m;
            weighted += (static_cast<float>(k) * bin_width) * m;
            total += m;
            // Only rises in magnitude count. std::max returns its first argument when the
            // comparison with NaN is false, so a NaN magnitude carries into the flux.
            flux += std::max(m - previous[k], 0.0f);
            (k < kLowEnd ? frame.low : k < kMidEnd ? frame.mid : frame.high) += m;
        }
        frame.time = static_cast<double>(offset + kSize / 2) / kRate;
        frame.rms = static_cast<float>(std::sqrt(squares / kSize));
        // The threshold is the float epsilon; at or below it the centroid is reported as zero
        // rather than divided out.
        frame.centroid_hz = total > 1.1920929e-7f ? weighted / total : 0.0f;
        frame.flux = flux / kBins;
        frames.push_back(frame);
        // The copy comes after the frame is finished, so the next frame's flux compares against
        // this one.
        previous = magnitudes;
    }
    return frames;
}

// Equality on bit patterns tells -0 from +0, which == would not. Any two NaNs count as equal
// whatever their payload.
bool same_value(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// The frames are summed several at a time and the magnitudes computed
// without a call per bin; none of that may change a bit of any frame.
TEST_F(SpectralWindowTest, FramesMatchThePlainComputationBitForBit) {
    // A fixed seed makes the noise, and so every expected bit, the same on each run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const auto noisy_tones = [&](std::size_t frames) {
        SampleVector left = copy_samples(sine(frames, 440, kRate));
        SampleVector right = copy_samples(sine(frames, 3520, kRate));
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = 0.5f * left[i] + noise(random);
            // The right tone's amplitude ramps from 0 up to just under 0.25 every 300 samples,
            // then drops back.
            right[i] = 0.25f * right[i] * static_cast<float>(i % 300) / 300.0f + noise(random);
        }
        return std::vector<SampleVector>{left, right};
    };
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t odd_sample;  // where `odd_value` replaces the left sample
        float odd_value;
    };
    const Case cases[] = {
        {"noise and tones", 3 * kRate, 0, 0.0f},  // 255 frames: a partial last batch
        // NaN reaches every bin of the frames around it and must stay in their flux.
        {"a NaN sample", 9000, 5000, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBuffer buffer{.channels = noisy_tones(c.frames), .sample_rate = kRate};
        // An `odd_sample` of zero means no replacement, so sample 0 cannot be the one replaced.
        if (c.odd_sample > 0) {
            buffer.channels[0][c.odd_sample] = c.odd_value;
        }
        std::vector<float> mono(c.frames);
        for (std::size_t i = 0; i < c.frames; ++i) {
            // The sum starts from 0.0f and adds the left half and then the right half. Float
            // addition rounds at each step, and a bit-for-bit comparison needs this exact order.
            mono[i] = (0.0f + buffer.channels[0][i] * 0.5f) + buffer.channels[1][i] * 0.5f;
        }
        // The reference runs before `analyze`, and it overwrites the analyzer's input buffer.
        const std::vector<SpectralFrame> expected = plain_frames(engine_->analyzer, mono);
        // 100 s reaches past the end of the track, so the window covers every frame.
        const SpectralWindow window = analyze(buffer, 0.0, 100.0);
        ASSERT_EQ(window.frames.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const SpectralFrame& got = window.frames[i];
            const SpectralFrame& want = expected[i];
            // Frame times are compared exactly, not within a tolerance.
            EXPECT_EQ(got.time, want.time) << "frame " << i;
            EXPECT_TRUE(same_value(got.rms, want.rms) && same_value(got.low, want.low) &&
                        same_value(got.mid, want.mid) && same_value(got.high, want.high) &&
                        same_value(got.centroid_hz, want.centroid_hz) &&
                        same_value(got.flux, want.flux))
                << "frame " << i;
        }
    }
}

// Band sums of 1, 2 and 1 give shares of 0.25, 0.5 and 0.25 in any selection.
SpectralFrame frame_at(double time, float rms, float flux) {
    return {
        .time = time, .rms = rms, .low = 1, .mid = 2, .high = 1, .centroid_hz = 500, .flux = flux};
}

void expect_neutral(const SpectralSummary& summary) {
    EXPECT_EQ(summary.rms, 0.0f);
    EXPECT_EQ(summary.rms_db, -120.0f);
    // 0.33333334f is the float nearest to one third, so an even split is expected whenever no
    // frame is selected.
    EXPECT_EQ(summary.low_share, 0.33333334f);
    EXPECT_EQ(summary.mid_share, 0.33333334f);
    EXPECT_EQ(summary.high_share, 0.33333334f);
    EXPECT_EQ(summary.centroid_hz, 0.0f);
}

// The three selections are an end before the start, a range between the two frame times, and no
// frames at all.
TEST(SpectralSummaryTest, EmptySelectionsAreNeutral) {
    const std::vector<SpectralFrame> frames = {frame_at(1, 0.5f, 1), frame_at(2, 0.5f, 1)};
    expect_neutral(summarize_spectral_window(frames, 2.0, 1.0, 1.5f));
    expect_neutral(summarize_spectral_window(frames, 1.2, 1.8, 1.5f));
    expect_neutral(summarize_spectral_window({}, 0.0, 10.0, 1.5f));
}

TEST(SpectralSummaryTest, SingleFrameHasNoTrendOrTransients) {
    const std::vector<SpectralFrame> frames = {frame_at(1, 0.5f, 1), frame_at(2, 0.1f, 9)};
    // Both bounds are inclusive.
    const SpectralSummary summary = summarize_spectral_window(frames, 2.0, 2.0, 1.5f);
    EXPECT_FLOAT_EQ(summary.rms, 0.1f);
    // 20 * log10(0.1) = -20 dB.
    EXPECT_FLOAT_EQ(summary.rms_db, -20.0f);
    EXPECT_EQ(summary.low_share, 0.25f);
    EXPECT_EQ(summary.mid_share, 0.5f);
    EXPECT_EQ(summary.centroid_hz, 500.0f);
    EXPECT_EQ(summary.flux, 9.0f);
    EXPECT_EQ(summary.transient_density, 0.0f);
    EXPECT_EQ(summary.level_slope, 0.0f);
}

// Frame i is at 0.1 * i s with a level of -40 + i dB. Frame 6 has a flux of 10 against 1
// everywhere else, and that one frame in ten gives a density of 0.1.
TEST(SpectralSummaryTest, TransientsAndLevelTrend) {
    std::vector<SpectralFrame> frames;
    for (int i = 0; i < 10; ++i) {
        // The level rises by 10 dB per second.
        const float rms = std::pow(10.0f, (-40.0f + 10.0f * 0.1f * i) / 20.0f);
        frames.push_back(frame_at(0.1 * i, rms, i == 6 ? 10.0f : 1.0f));
    }
    const SpectralSummary summary = summarize_spectral_window(frames, 0.0, 5.0, 1.5f);
    EXPECT_FLOAT_EQ(summary.transient_density, 0.1f);
    EXPECT_NEAR(summary.level_slope, 10.0f, 1e-3f);

    for (SpectralFrame& frame : frames) {
        frame.flux = 3.0f;
    }
    // When every frame has the same flux, none stands out, so the density is zero.
    EXPECT_EQ(summarize_spectral_window(frames, 0.0, 5.0, 1.5f).transient_density, 0.0f);
}

TEST(SpectralSummaryTest, ANaNLevelCountsAsTheFloorInTheTrend) {
    // Levels -90, -60, -60 dB at 0, 0.1, 0.2 s: a slope of 150 dB per second.
    const std::vector<SpectralFrame> frames = {
        frame_at(0.0, std::numeric_limits<float>::quiet_NaN(), 1),
        frame_at(0.1, 1e-3f, 1),
        frame_at(0.2, 1e-3f, 1),
    };
    // A least-squares line through (0, -90), (0.1, -60) and (0.2, -60) has a slope of 3 / 0.02 =
    // 150 dB per second.
    EXPECT_NEAR(summarize_spectral_window(frames, 0.0, 1.0, 1.5f).level_slope, 150.0f, 1e-3f);
}

}  // namespace
}  // namespace cadral
