// A window that runs past its source's end plays silence from there on:
// only the context around the window may continue the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/buffer.h"
#include "dsp/mixer.h"
#include "test_support.h"

namespace cadral {
namespace {

// Converted, stretched or both, crossing the end or starting at it. What
// still sounds past the end is the converter's and the stretcher's own
// spread of the frames before it, not a repeat of the source.
TEST(WindowEdgesTest, WindowFramesPastTheSourceEndAreSilence) {
    const std::uint32_t source_rate = 44100;
    AudioBuffer source{std::vector<SampleVector>(2), source_rate};
    for (SampleVector& channel : source.channels) {
        channel = copy_samples(sine(source_rate, 220.0, source_rate, 0.5));
        const std::vector<float> high = sine(source_rate, 1330.0, source_rate, 0.2);
        for (std::size_t i = 0; i < channel.size(); ++i) {
            channel[i] += high[i];
        }
    }
    struct Case {
        double start;
        float ratio;
        std::uint32_t rate;
    };
    const Case cases[] = {
        {0.5, 1.0f, 48000},  {0.5, 1.02f, 44100}, {0.5, 0.97f, 48000},  {1.0, 1.0f, 48000},
        {1.0, 1.02f, 44100}, {1.0, 0.97f, 48000}, {1.05, 1.02f, 44100},
    };
    for (const Case& c : cases) {
        StretcherSlot slot;
        slot.handle = std::make_unique<TimeStretcher>(2, c.rate);
        slot.channels = 2;
        slot.sample_rate = c.rate;
        const double duration = 1.0;
        const auto side = prepare_source_segment(slot, source,
                                                 SegmentRequest{.start = c.start,
                                                                .duration = duration,
                                                                .frames = c.rate,
                                                                .channels = 2,
                                                                .tempo_ratio = c.ratio,
                                                                .sample_rate = c.rate});
        ASSERT_TRUE(side.has_value());
        // Where the source ends in the side, and the last frame after it
        // that still sounds above -60 dBFS.
        const std::size_t end =
            frame_at(std::max(1.0 - c.start, 0.0) / static_cast<double>(c.ratio), c.rate);
        std::size_t last_sounding = end;
        for (const SampleVector& channel : side->audio.channels) {
            for (std::size_t i = end; i < channel.size(); ++i) {
                if (std::fabs(channel[i]) > 0.001f) {
                    last_sounding = std::max(last_sounding, i);
                }
            }
        }
        const double sounding_ms = 1000.0 * static_cast<double>(last_sounding - end) / c.rate;
        EXPECT_LE(sounding_ms, 40.0)
            << "start " << c.start << " s, ratio " << c.ratio << ", " << c.rate << " Hz";
    }
}

}  // namespace
}  // namespace cadral
