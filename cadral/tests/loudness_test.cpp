/*
 * Tests measure_window_loudness on AudioBuffer windows: when it gives a gated measurement and when
 * an RMS estimate flagged `estimated`, what empty, silent, unplayable or too-slow input yields,
 * and when a meter refusal becomes a dsp failure error. Each result holds lufs, peak and the
 * estimated flag, or an error printable with to_string. sum_channel_power is checked apart, and
 * the local sine helper builds each test signal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "analysis/loudness.h"
#include "audio/buffer.h"

namespace cadral {
namespace {

// Used both as a start and as a duration to show that a NaN position selects no window and a NaN
// start counts as zero.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

SampleVector sine(double seconds, std::uint32_t rate, float amplitude, double hz = 1000.0) {
    // The count is seconds × rate truncated, so 0.3 s at 44100 Hz gives 13230 samples.
    SampleVector samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The phase is computed from the index in double for each sample, so no rounding drift
        // builds up over a long signal.
        samples[i] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    }
    return samples;
}

TEST(WindowLoudnessTest, EmptyWindowsMeasureNothing) {
    const AudioBuffer buffer{.channels = {sine(1.0, 44100, 1.0f)}, .sample_rate = 44100};
    // Pairs of (start, duration): a start beyond the 1 s buffer, a zero, negative or NaN duration;
    // each still returns a value, at -70 LUFS with peak 0.
    const std::pair<double, double> windows[] = {
        {1.0, 0.5}, {5.0, 1.0}, {0.0, 0.0}, {0.0, -1.0}, {0.0, kNan}};
    for (auto [start, duration] : windows) {
        auto loudness = measure_window_loudness(buffer, start, duration);
        ASSERT_TRUE(loudness.has_value());
        EXPECT_EQ(loudness->lufs, -70.0f) << start << " " << duration;
        EXPECT_EQ(loudness->peak, 0.0f);
        EXPECT_TRUE(loudness->estimated);
    }
}

TEST(WindowLoudnessTest, ShortWindowFallsBackToRmsLevel) {
    SampleVector samples = sine(0.3, 44100, 1.0f);
    // The tone fills only the first 0.3 s; that window is too short to gate, so its estimate comes
    // from the mean square 0.5 of a full-scale sine, 10 log10(0.5) ≈ -3.0103.
    samples.resize(44100, 0.0f);
    const AudioBuffer buffer{.channels = {samples}, .sample_rate = 44100};
    // A start that is not positive counts as the buffer's start.
    for (double start : {0.0, -5.0, kNan}) {
        auto loudness = measure_window_loudness(buffer, start, 0.3);
        ASSERT_TRUE(loudness.has_value());
        EXPECT_TRUE(loudness->estimated);
        EXPECT_NEAR(loudness->lufs, -3.0103f, 0.001f) << start;
        EXPECT_NEAR(loudness->peak, 1.0f, 1e-4f);
    }
}

TEST(WindowLoudnessTest, SilentRightChannelHalvesThePower) {
    const SampleVector left = sine(0.2, 48000, 0.5f, 441.0);
    const AudioBuffer buffer{.channels = {left, SampleVector(left.size(), 0.0f)},
                             .sample_rate = 48000};
    // The expected level averages the left power over both channels, dividing its RMS by √2, about
    // 3 dB below the left channel alone.
    double squares = 0.0;
    for (float s : left) {
        squares += double(s) * s;
    }
    const float left_rms = static_cast<float>(std::sqrt(squares / left.size()));
    auto loudness = measure_window_loudness(buffer, 0.0, 0.2);
    ASSERT_TRUE(loudness.has_value());
    EXPECT_TRUE(loudness->estimated);
    EXPECT_FLOAT_EQ(loudness->lufs, 20.0f * std::log10(left_rms / std::sqrt(2.0f)));
}

TEST(WindowLoudnessTest, SilenceFallsToTheFloor) {
    // Ten seconds of zeros fall to the -70 floor and are still marked estimated.
    const AudioBuffer buffer{.channels = {SampleVector(441000, 0.0f)}, .sample_rate = 44100};
    auto loudness = measure_window_loudness(buffer, 0.0, 10.0);
    ASSERT_TRUE(loudness.has_value());
    EXPECT_EQ(loudness->lufs, -70.0f);
    EXPECT_TRUE(loudness->estimated);
}

TEST(WindowLoudnessTest, StereoSineAtMinus20DbfsIsGatedMinus20Lufs) {
    // Amplitude 0.1; ten seconds are long enough for the gated meter, so estimated is false.
    const float amplitude = std::pow(10.0f, -20.0f / 20.0f);
    const SampleVector channel = sine(10.0, 48000, amplitude);
    const AudioBuffer buffer{.channels = {channel, channel}, .sample_rate = 48000};
    auto loudness = measure_window_loudness(buffer, 0.0, 10.0);
    ASSERT_TRUE(loudness.has_value());
    EXPECT_FALSE(loudness->estimated);
    EXPECT_NEAR(loudness->lufs, -20.0f, 0.1f);
    EXPECT_NEAR(loudness->peak, amplitude, 1e-4f);
}

// A render plays a NaN or infinite sample as silence and a huge one at the
// bound, and its loudness match measures the window so, from the copy that
// makes the samples playable: gated, and in the RMS estimate of a short window.
TEST(WindowLoudnessTest, SamplesMeasureAsPlayed) {
    using limits = std::numeric_limits<float>;
    const SampleVector channel = sine(3.0, 44100, 0.1f);
    // Each case pairs a stored sample with the value that plays in its place: zero for NaN or
    // infinity, the signed bound for huge magnitudes.
    const float bound = kMaxPlayedMagnitude;
    const std::pair<float, float> cases[] = {
        {limits::quiet_NaN(), 0.0f}, {limits::infinity(), 0.0f}, {-limits::infinity(), 0.0f},
        {limits::max(), bound},      {-1e30f, -bound},
    };
    // 3.0 s takes the gated path and 0.2 s the RMS estimate, so both must read the copied samples
    // as played.
    for (const double seconds : {3.0, 0.2}) {
        for (const auto& [given, played] : cases) {
            AudioBuffer as_played{.channels = {channel, channel}, .sample_rate = 44100};
            // Sample 4410 (0.1 s in) of the right channel; one buffer holds the played value
            // directly, the other passes the raw value through copy_as_played, and all three
            // fields must match exactly.
            as_played.channels[1][4410] = played;
            SampleVector held = channel;
            held[4410] = given;
            const AudioBuffer copied{.channels = {channel, copy_as_played(held)},
                                     .sample_rate = 44100};
            const auto expected = measure_window_loudness(as_played, 0.0, seconds);
            const auto loudness = measure_window_loudness(copied, 0.0, seconds);
            ASSERT_TRUE(expected.has_value() && loudness.has_value());
            EXPECT_TRUE(std::isfinite(loudness->lufs)) << seconds << " s, " << given;
            EXPECT_EQ(loudness->lufs, expected->lufs) << seconds << " s, " << given;
            EXPECT_EQ(loudness->peak, expected->peak) << seconds << " s, " << given;
            EXPECT_EQ(loudness->estimated, expected->estimated) << seconds << " s, " << given;
        }
    }
}

TEST(WindowLoudnessTest, MeterRefusalIsADspFailure) {
    // 65 channels and a 10 Hz rate are both refused by the meter and reported with the same error
    // text.
    const AudioBuffer too_many{.channels = std::vector<SampleVector>(65, SampleVector(100)),
                               .sample_rate = 44100};
    const AudioBuffer too_slow{.channels = {SampleVector(100)}, .sample_rate = 10};
    for (const AudioBuffer* buffer : {&too_many, &too_slow}) {
        auto loudness = measure_window_loudness(*buffer, 0.0, 100.0);
        ASSERT_FALSE(loudness.has_value());
        EXPECT_EQ(to_string(loudness.error()), "dsp failure: loudness meter: NoMem");
    }
}

// The meter library accepts 16 and 17 Hz and then overruns its own buffer;
// there the window gets the RMS estimate, while 15 Hz stays refused.
TEST(WindowLoudnessTest, RatesTheMeterCannotBlockAreEstimated) {
    for (const std::uint32_t rate : {16u, 17u}) {
        SampleVector left(200), right(200, 0.0f);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Alternating 0.5 and -0.25 give the left a mean square of (0.25 + 0.0625) / 2 =
            // 0.15625, and its peak is 0.5.
            left[i] = i % 2 == 0 ? 0.5f : -0.25f;
        }
        const AudioBuffer buffer{.channels = {left, right}, .sample_rate = rate};
        const auto loudness = measure_window_loudness(buffer, 0.0, 100.0);
        ASSERT_TRUE(loudness.has_value()) << rate;
        EXPECT_TRUE(loudness->estimated);
        // Mean square 0.15625 on the left, 0 on the right, over two channels.
        EXPECT_NEAR(loudness->lufs, 20.0f * std::log10(std::sqrt(0.15625f / 2.0f)), 1e-4f);
        EXPECT_EQ(loudness->peak, 0.5f);
    }
    // 15 Hz is the fastest rate shown here that the meter still refuses, unlike 16 and 17 Hz.
    const AudioBuffer slowest_refused{.channels = {SampleVector(200, 0.5f)}, .sample_rate = 15};
    const auto refused = measure_window_loudness(slowest_refused, 0.0, 100.0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "dsp failure: loudness meter: NoMem");
}

TEST(WindowLoudnessTest, EmptySliceAddsNoPower) {
    const SampleVector loud{1.0f, -1.0f};
    // The loud slice has mean square 1 and the total stays 1.0, so the empty slice adds nothing
    // and no NaN from its zero length.
    const std::span<const float> slices[] = {loud, {}};
    EXPECT_EQ(sum_channel_power(slices), 1.0f);
}

}  // namespace
}  // namespace cadral
