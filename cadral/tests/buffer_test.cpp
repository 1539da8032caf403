/*
 * These tests check how audio buffers and beat analyses are built and validated. They compare
 * exact error text and show which checks run first, that built buffers take over their vectors,
 * and how interleaved samples are split. They also cover how windows pad past the end, how samples
 * are made fit to play, and how grid times are chosen between two bounds. Every input is built
 * directly, and results are compared exactly: as message strings, vector equality or raw float
 * bits.
 */
#include "audio/buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "types/beat.h"

namespace cadral {
namespace {

using Channels = std::vector<SampleVector>;

// This returns "ok" on success or the error's text, so success and each failure fit in one table
// of expected strings.
std::string message_of(const Result<AudioBuffer>& result) {
    return result ? std::string("ok") : to_string(result.error());
}

std::string message_of(const Result<BeatAnalysis>& result) {
    return result ? std::string("ok") : to_string(result.error());
}

// The case order shows the check order. Mismatched lengths with rate 0 report the rate, so the
// rate is checked before the lengths. No channels with rate 0 reports the channel count, so the
// channel count is checked first.
TEST(AudioBufferTest, ChecksInOrderWithExactMessages) {
    const std::vector<float> six(6, 0.5f);
    struct Case {
        Result<AudioBuffer> result;
        const char* message;
    };
    // A single empty channel is accepted, so zero frames are valid.
    const Case cases[] = {
        {build_audio_buffer(Channels{{}}, 44100), "ok"},
        {build_audio_buffer(Channels{SampleVector(4), SampleVector(5)}, 44100),
         "invalid audio: channels differ in length"},
        {build_audio_buffer(Channels{SampleVector(4), SampleVector(5)}, 0),
         "invalid audio: sample rate must be non-zero"},
        {build_audio_buffer(Channels{}, 0), "invalid audio: buffer needs at least one channel"},
        {deinterleave_samples(six, 0, 44100), "invalid audio: channel count must be non-zero"},
        {deinterleave_samples(six, 4, 44100),
         "invalid audio: interleaved length 6 is not divisible by 4 channels"},
        {deinterleave_samples(six, 2, 0), "invalid audio: sample rate must be non-zero"},
        {make_silent_buffer(0, 10, 44100), "invalid audio: buffer needs at least one channel"},
        {make_silent_buffer(2, 10, 0), "invalid audio: sample rate must be non-zero"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(c.result), c.message);
    }
}

// The data pointer survives the move, which shows the channel vectors were taken over rather than
// copied.
TEST(AudioBufferTest, BuildTakesTheVectorsOver) {
    Channels channels{{1.0f, 2.0f}};
    const float* data = channels[0].data();
    auto buffer = build_audio_buffer(std::move(channels), 48000);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->channels[0].data(), data);
    EXPECT_EQ(buffer->frame_count(), 2u);
}

// Sample i goes to channel i % channels at frame i / channels; for example, 5 goes to channel 1,
// frame 2. Empty input with three channels gives three empty channels.
TEST(AudioBufferTest, DeinterleavesFrameByFrame) {
    const std::vector<float> interleaved{0, 1, 2, 3, 4, 5};
    auto buffer = deinterleave_samples(interleaved, 2, 44100);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->channels, (Channels{{0, 2, 4}, {1, 3, 5}}));
    auto empty = deinterleave_samples({}, 3, 44100);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->channels, (Channels{{}, {}, {}}));
}

// Frames past the source's end read as zero: a window of 4 from frame 8 of 10 gives 8, 9, 0, 0. A
// start at or beyond the end gives all zeros, and the sample rate is kept.
TEST(AudioBufferTest, CopyFrameWindowPadsWithZeros) {
    Channels channels{SampleVector(10), SampleVector(10)};
    for (int i = 0; i < 10; ++i) {
        channels[0][i] = static_cast<float>(i);
        channels[1][i] = static_cast<float>(-i);
    }
    const auto source = build_audio_buffer(std::move(channels), 22050).value();
    const AudioBuffer window = copy_frame_window(source, 8, 4);
    EXPECT_EQ(window.sample_rate, 22050u);
    EXPECT_EQ(window.channels, (Channels{{8, 9, 0, 0}, {-8, -9, 0, 0}}));
    EXPECT_EQ(copy_frame_window(source, 10, 3).channels, (Channels{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(copy_frame_window(source, 100, 2).channels, (Channels{{0, 0}, {0, 0}}));
}

// Every finite sample within the bound keeps its bits, -0 and subnormals
// included; a larger one is held at the bound.
TEST(AudioBufferTest, CopyAsPlayedSilencesNonFiniteAndBoundsHugeSamples) {
    using limits = std::numeric_limits<float>;
    const float bound = kMaxPlayedMagnitude;
    // This is the smallest float above the bound, so the clamp is tested right at its edge.
    const float above = std::nextafter(bound, limits::infinity());
    // Each sample given, then as played.
    const std::vector<std::pair<float, float>> samples = {
        {0.25f, 0.25f},
        {limits::quiet_NaN(), 0.0f},
        {-0.0f, -0.0f},
        {limits::infinity(), 0.0f},
        {limits::denorm_min(), limits::denorm_min()},
        {-1e-40f, -1e-40f},
        {-limits::infinity(), 0.0f},
        {bound, bound},
        {-bound, -bound},
        {above, bound},
        {-above, -bound},
        {limits::max(), bound},
        {-1e20f, -bound},
        {-limits::signaling_NaN(), 0.0f},
    };
    // The given samples keep the table's order, so copy[i] pairs with samples[i].
    std::vector<float> given;
    for (const auto& [sample, played] : samples) {
        given.push_back(sample);
    }
    const SampleVector copy = copy_as_played(given);
    ASSERT_EQ(copy.size(), samples.size());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        // The bits are compared instead of the floats. -0 must stay distinct from +0, and a NaN
        // would never compare equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(copy[i]),
                  std::bit_cast<std::uint32_t>(samples[i].second))
            << i;
    }
}

// A case with a bad bpm, unordered beats and a negative downbeat reports the bpm, so the bpm is
// checked first. Beats {0.1, -0.1} report the sign of beats[1], not the ordering, and come before
// the downbeats. -0.0 counts as non-negative, and the smallest subnormal bpm is accepted.
TEST(BeatAnalysisTest, ChecksInOrderWithExactMessages) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> good{0.5, 1.0};
    struct Case {
        std::vector<double> beats;
        std::vector<double> downbeats;
        float bpm;
        const char* message;
    };
    const Case cases[] = {
        {{}, {}, 120.0f, "ok"},
        {{-0.0, 1.0}, {}, 120.0f, "ok"},
        {good, good, std::numeric_limits<float>::denorm_min(), "ok"},
        {{0.5, 0.25}, {-1}, 0.0f, "invalid beat analysis: bpm must be finite and positive, got 0"},
        {good, good, -0.0f, "invalid beat analysis: bpm must be finite and positive, got -0"},
        {good, good, std::nanf(""),
         "invalid beat analysis: bpm must be finite and positive, got NaN"},
        {good, good, std::numeric_limits<float>::infinity(),
         "invalid beat analysis: bpm must be finite and positive, got inf"},
        {good, good, 128.5f, "ok"},
        {{1.0, 2.0, 2.0},
         {},
         120.0f,
         "invalid beat analysis: beats must be strictly increasing, but [2] = 2 follows 2"},
        {{0.5, 0.25},
         {},
         120.0f,
         "invalid beat analysis: beats must be strictly increasing, but [1] = 0.25 follows 0.5"},
        {{0.5, nan},
         {},
         120.0f,
         "invalid beat analysis: beats[1] must be finite and non-negative, got NaN"},
        {good,
         {-1},
         120.0f,
         "invalid beat analysis: downbeats[0] must be finite and non-negative, got -1"},
        {good,
         {1, inf},
         120.0f,
         "invalid beat analysis: downbeats[1] must be finite and non-negative, got inf"},
        {{0.1, -0.1},
         {-1},
         120.0f,
         "invalid beat analysis: beats[1] must be finite and non-negative, got -0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(build_beat_analysis(c.beats, c.downbeats, c.bpm)), c.message);
    }
}

// The grid has beats every 0.5 s from 0 to 4 and downbeats at 0, 2 and 4. Selection takes the
// downbeats inside the inclusive range if there are any, otherwise the beats inside it, otherwise
// the start alone. A reversed range also gives just its start.
TEST(BeatAnalysisTest, SelectsDownbeatsThenBeatsThenTheStart) {
    std::vector<double> beats;
    for (int i = 0; i <= 8; ++i) {
        beats.push_back(0.5 * i);
    }
    const auto grid = build_beat_analysis(beats, std::vector<double>{0, 2, 4}, 120.0f).value();
    struct Case {
        double from;
        double to;
        std::vector<double> times;
    };
    const Case cases[] = {
        {2, 4, {2, 4}},
        {2.5, 3.5, {2.5, 3, 3.5}},
        {10, 12, {10}},
        {3, 2, {3}},
        // A NaN start bounds nothing; a NaN end selects nothing.
        {std::nan(""), 2.5, {0, 2}},
        {1, std::nan(""), {1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(select_grid_times(grid, c.from, c.to), c.times) << c.from << ".." << c.to;
    }
    // With both bounds NaN, the selection falls back to the start alone, which is NaN.
    const auto nan_selection = select_grid_times(grid, std::nan(""), std::nan(""));
    ASSERT_EQ(nan_selection.size(), 1u);
    EXPECT_TRUE(std::isnan(nan_selection[0]));
}

}  // namespace
}  // namespace cadral
