/*
 * Tests the resampler: each channel's output length is the ceiling of the frame count scaled by
 * to/from, and after conversion a sine stays in phase with the same sine generated directly at the
 * new rate, each channel converted on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/resampler.h"
#include "test_support.h"

namespace cadral {
namespace {

TEST(ResamplerTest, YieldsTheCeilingOfTheScaledLength) {
    struct Case {
        std::uint32_t from, to;
        std::size_t frames, expected;
    };
    // One frame from 44100 to 48000 Hz scales to about 1.088, so the ceiling is 2. Three frames
    // from 48000 to 44100 Hz give 2.756, so 3. Zero frames give zero.
    const Case cases[] = {
        {48000, 44100, 48000, 44100},
        {44100, 48000, 44100, 48001},  // 48000 / 44100 * 44100 is
                                       // just above 48000 in f64
        {44100, 48000, 1, 2},
        {22050, 44100, 1001, 2002},
        {48000, 44100, 3, 3},
        {44100, 22050, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resampled_frame_count(c.frames, c.from, c.to), c.expected);
        // The second channel is all zero, yet it must come out the same length as the first.
        const auto converted = resample_channels(
            std::vector<SampleVector>{SampleVector(c.frames, 0.25f), SampleVector(c.frames)},
            c.from, c.to);
        ASSERT_TRUE(converted.has_value());
        ASSERT_EQ(converted->size(), 2u);
        for (const auto& channel : *converted) {
            EXPECT_EQ(channel.size(), c.expected) << c.from << " -> " << c.to;
        }
    }
}

// With the delay removed, a sine comes out in phase with the same sine
// sampled at the new rate, each channel on its own.
TEST(ResamplerTest, KeepsTimingAndChannels) {
    for (const auto& [from, to] : {std::pair{48000u, 44100u}, std::pair{22050u, 44100u}}) {
        // Half a second at the source rate; the reference below is half a second at the target
        // rate.
        const std::size_t frames = from / 2;
        const auto converted = resample_channels(
            std::vector<SampleVector>{copy_samples(sine(frames, 1000.0, from, 0.5)),
                                      copy_samples(sine(frames, 250.0, from, 0.5, 1.0))},
            from, to);
        ASSERT_TRUE(converted.has_value());
        const std::vector<float> left = sine(to / 2, 1000.0, to, 0.5),
                                 right = sine(to / 2, 250.0, to, 0.5, 1.0);
        // Only the middle is compared: to/20 frames, 50 ms, are skipped at each end, and every
        // remaining sample must be within 1e-3.
        for (std::size_t i = to / 20; i < to / 2 - to / 20; ++i) {
            ASSERT_NEAR((*converted)[0][i], left[i], 1e-3) << from << " -> " << to << " at " << i;
            ASSERT_NEAR((*converted)[1][i], right[i], 1e-3) << from << " -> " << to << " at " << i;
        }
    }
}

}  // namespace
}  // namespace cadral
