/*
 * These tests exercise TimeStretcher::process_exact. It must fill exactly the requested
 * interleaved output, refuse out-of-range requests without touching the output, give the same
 * result after reset() as a new instance, keep non-finite input from reaching the output, place
 * clicks on the rescaled grid, and keep a sine's level and pitch. The helpers write both channels
 * of interleaved stereo identically. The measurements read only the left channel, except rms_db,
 * which averages both. Measurement helpers that take no rate argument convert frames at kRate, so
 * they are only used on 44.1 kHz material.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/stretcher.h"

namespace cadral {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kChannels = 2;

// Interleaved stereo sine, both channels alike.
std::vector<float> sine(std::size_t frames, double hz, float amplitude = 0.5f) {
    std::vector<float> samples(frames * kChannels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float value =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
        // Both channels get the same value, so any difference between them in the output comes
        // from the stretcher.
        samples[i * 2] = samples[i * 2 + 1] = value;
    }
    return samples;
}

// Short decaying 2 kHz bursts every `period` frames, the first at `period` / 2.
std::vector<float> click_track(std::size_t frames, double period, double rate = kRate) {
    std::vector<float> samples(frames * kChannels, 0.0f);
    // Each burst is 0.009 × 44100 = 396 frames long, after truncation, and decays with a 1.36 ms
    // time constant.
    const auto length = static_cast<std::size_t>(0.009 * rate);
    // Positions build up in double and are rounded one at a time, so a fractional beat such as
    // 20671.875 frames at 128 BPM and 44.1 kHz does not drift.
    for (double at = period / 2; at < frames; at += period) {
        const auto first = static_cast<std::size_t>(std::lround(at));
        for (std::size_t k = 0; k < length && first + k < frames; ++k) {
            const double t = static_cast<double>(k) / rate;
            const auto value = static_cast<float>(
                0.8 * std::sin(2.0 * std::numbers::pi * 2000.0 * t) * std::exp(-t / 0.00136));
            samples[(first + k) * 2] = samples[(first + k) * 2 + 1] = value;
        }
    }
    return samples;
}

// Frames where the left channel first exceeds a threshold after 20 ms of quiet.
std::vector<double> onsets(const std::vector<float>& samples, double rate = kRate) {
    std::vector<double> found;
    // The very low starting value makes the first loud frame always count as an onset.
    double last_loud = -1e9;
    for (std::size_t i = 0; i < samples.size() / kChannels; ++i) {
        if (std::fabs(samples[i * kChannels]) < 0.1f) {
            continue;
        }
        // A frame counts as an onset only if more than 20 ms, 882 frames at 44.1 kHz, have passed
        // since the last frame at or above 0.1.
        if (i - last_loud > 0.02 * rate) {
            found.push_back(static_cast<double>(i));
        }
        // This is updated on every loud frame, so the ringing of one burst cannot register as a
        // second onset.
        last_loud = static_cast<double>(i);
    }
    return found;
}

// Frequency from the left channel's rising zero crossings between two frames.
double measured_frequency(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from; i + 1 < to; ++i) {
        const float a = samples[i * kChannels], b = samples[(i + 1) * kChannels];
        if (a < 0.0f && b >= 0.0f) {
            // Linear interpolation between the two frames: a = −0.1 and b = 0.3 put the crossing
            // 0.25 of a frame after i.
            const double at = static_cast<double>(i) + a / (a - b);
            if (first < 0.0) {
                first = at;
            } else {
                ++crossings;
            }
            last = at;
        }
    }
    // The first crossing only marks the start, so `crossings` counts whole periods between `first`
    // and `last`, and kRate turns frames into hertz.
    return crossings / (last - first) * kRate;
}

double rms_db(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0.0;
    // Both channels of every frame in [from, to) count, so the mean divides by twice the frame
    // count.
    for (std::size_t i = from * kChannels; i < to * kChannels; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return 10.0 * std::log10(sum / static_cast<double>((to - from) * kChannels));
}

TEST(TimeStretcherTest, ReportsTheLibrarysStartDelay) {
    const TimeStretcher stretcher(kChannels, kRate);
    // The reported latency must be positive and under a tenth of a second, 4410 frames.
    EXPECT_GT(stretcher.output_latency(), 0u);
    EXPECT_LT(stretcher.output_latency(), kRate / 10);
}

TEST(TimeStretcherTest, FillsExactlyTheRequestedLength) {
    struct Case {
        std::size_t in_frames, out_frames;
        float semitones;
    };
    const Case cases[] = {
        {6180, 6000, 0.0f}, {5820, 6000, 0.0f}, {6101, 5551, 2.0f}, {6000, 6000, -3.0f}};
    TimeStretcher stretcher(kChannels, kRate);
    for (const auto& c : cases) {
        const std::vector<float> input = sine(c.in_frames, 440.0);
        // Any sample the stretcher leaves unwritten stays NaN and fails the isfinite check below.
        std::vector<float> output(c.out_frames * kChannels,
                                  std::numeric_limits<float>::quiet_NaN());
        // One stretcher serves every case, so each case resets it and sets its own transposition.
        stretcher.reset();
        stretcher.set_transposition_semitones(c.semitones);
        ASSERT_TRUE(stretcher.process_exact(input, output))
            << c.in_frames << " -> " << c.out_frames;
        for (float v : output) {
            ASSERT_TRUE(std::isfinite(v));
        }
        // The sine reaches the very end: nothing was lost to rounding.
        EXPECT_GT(std::fabs(output[output.size() - 2]) + std::fabs(output[output.size() - 40]),
                  0.0f);
    }
}

TEST(TimeStretcherTest, RefusesWithoutWriting) {
    TimeStretcher stretcher(kChannels, kRate);
    // The refusal cases are sized from twice the reported latency, the shortest output that is
    // accepted.
    const std::uint64_t minimum = 2 * stretcher.output_latency();
    struct Case {
        std::size_t in_frames, out_frames;
        float semitones;
    };
    const Case cases[] = {
        {minimum, minimum - 1, 0.0f},  // shorter than twice the latency
        {0, minimum, 0.0f},            // nothing to stretch
        {9 * minimum, minimum, 0.0f},  // more than 8x faster
        {minimum, minimum, 48.5f},     // beyond four octaves
        {minimum, minimum, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        const std::vector<float> input = sine(c.in_frames, 440.0);
        // Prefilling with 7.0 lets the comparison below show any sample written before a refusal.
        std::vector<float> output(c.out_frames * kChannels, 7.0f);
        stretcher.reset();
        stretcher.set_transposition_semitones(c.semitones);
        EXPECT_FALSE(stretcher.process_exact(input, output))
            << c.in_frames << " -> " << c.out_frames;
        EXPECT_EQ(output, std::vector<float>(c.out_frames * kChannels, 7.0f));
    }
}

TEST(TimeStretcherTest, ASegmentDoesNotDependOnThePreviousOne) {
    // The earlier segment is a transposed click track stretched slightly longer, so it leaves very
    // different internal state behind.
    const std::vector<float> earlier = click_track(30000, 5000.0);
    const std::vector<float> input = sine(25000, 330.0);
    std::vector<float> scratch(31000 * kChannels), reused(24000 * kChannels),
        fresh(24000 * kChannels);

    TimeStretcher stretcher(kChannels, kRate);
    stretcher.set_transposition_semitones(1.0f);
    ASSERT_TRUE(stretcher.process_exact(earlier, scratch));
    stretcher.reset();
    stretcher.set_transposition_semitones(0.0f);
    ASSERT_TRUE(stretcher.process_exact(input, reused));

    TimeStretcher unused(kChannels, kRate);
    ASSERT_TRUE(unused.process_exact(input, fresh));
    // Float vectors are compared exactly: reset() must leave no trace of the earlier segment.
    EXPECT_EQ(reused, fresh);
}

TEST(TimeStretcherTest, NonFiniteSamplesEnterAsSilence) {
    std::vector<float> input = sine(20000, 440.0);
    // Index 5000 is the left sample of frame 2500, and 7001 is the right sample of frame 3500.
    input[5000] = std::numeric_limits<float>::quiet_NaN();
    input[7001] = std::numeric_limits<float>::infinity();
    // At 8 kHz the segment is converted before the library sees it.
    for (const std::uint32_t rate : {kRate, 8000u}) {
        std::vector<float> output(19000 * kChannels);
        TimeStretcher stretcher(kChannels, rate);
        ASSERT_TRUE(stretcher.process_exact(input, output)) << rate;
        for (float v : output) {
            ASSERT_TRUE(std::isfinite(v)) << rate;
        }
    }
}

// Within 2 ms at every rate, the low ones included: the stretcher's timing
// there is as fine as at 44.1 kHz.
TEST(TimeStretcherTest, ClicksLandOnTheNewGrid) {
    for (const std::uint32_t rate : {8000u, 11025u, 16000u, 44100u}) {
        // One beat at 128 BPM, in frames: 3750 at 8 kHz, 20671.875 at 44.1 kHz.
        const double beat = 60.0 / 128.0 * rate;
        for (const double tempo_ratio : {128.0 / 124.0, 0.97}) {
            // Four seconds of output's worth of input: at 44.1 kHz and 128/124 this is 182090
            // frames, which round back to 176400 output frames.
            const auto in_frames = static_cast<std::size_t>(4 * rate * tempo_ratio);
            const std::vector<float> input = click_track(in_frames, beat, rate);
            std::vector<float> output(
                static_cast<std::size_t>(std::lround(in_frames / tempo_ratio)) * kChannels);
            TimeStretcher stretcher(kChannels, rate);
            ASSERT_TRUE(stretcher.process_exact(input, output));

            const std::vector<double> expected = onsets(input, rate);
            const std::vector<double> found = onsets(output, rate);
            ASSERT_EQ(found.size(), expected.size()) << rate << " Hz, tempo ratio " << tempo_ratio;
            for (std::size_t k = 0; k < found.size(); ++k) {
                // Both sides are compared in seconds, with each source onset moved to the time it
                // should have after dividing by the tempo ratio.
                EXPECT_NEAR(found[k] / rate, expected[k] / tempo_ratio / rate, 0.002)
                    << rate << " Hz, tempo ratio " << tempo_ratio << ", click " << k;
            }
        }
    }
}

TEST(TimeStretcherTest, SineKeepsLevelAndPitch) {
    struct Case {
        double tempo_ratio;
        float semitones;
        double hz;
    };
    const Case cases[] = {
        {1.03, 0.0f, 440.0}, {0.97, 0.0f, 440.0}, {1.0, 2.0f, 440.0 * std::exp2(2.0 / 12.0)}};
    for (const auto& c : cases) {
        const std::size_t out_frames = 2 * kRate;
        // The input is the 2 s output length times the ratio, so the output always has 88200
        // frames.
        const std::vector<float> input =
            sine(static_cast<std::size_t>(std::lround(out_frames * c.tempo_ratio)), 440.0);
        std::vector<float> output(out_frames * kChannels);
        TimeStretcher stretcher(kChannels, kRate);
        stretcher.set_transposition_semitones(c.semitones);
        ASSERT_TRUE(stretcher.process_exact(input, output));

        // Only the middle half is measured, away from the start delay and the end.
        const std::size_t from = out_frames / 4, to = out_frames * 3 / 4;
        EXPECT_NEAR(rms_db(output, from, to), rms_db(input, from, to), 0.1) << c.tempo_ratio;
        // The tolerance is 0.1 %: ±0.44 Hz at 440 Hz, and about ±0.49 Hz for the +2 semitone case
        // at 440·2^(2/12) ≈ 493.88 Hz.
        EXPECT_NEAR(measured_frequency(output, from, to), c.hz, c.hz * 0.001) << c.tempo_ratio;
    }
}

}  // namespace
}  // namespace cadral
