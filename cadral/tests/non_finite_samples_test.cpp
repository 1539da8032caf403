// A NaN or infinite sample in a source is silence to the render: filters,
// the splice fades and the output ceiling would otherwise spread it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/buffer.h"
#include "dsp/renderer.h"
#include "render_fixtures.h"
#include "test_support.h"

namespace cadral {
namespace {

// Counts frames, not samples: a frame that differs in both channels adds one to differing, while
// non_finite adds one for each non-finite sample.
struct FrameDifferences {
    std::size_t differing = 0;
    std::size_t non_finite = 0;
};

FrameDifferences frame_differences(const AudioBuffer& rendered, const AudioBuffer& reference) {
    FrameDifferences result;
    for (std::size_t i = 0; i < rendered.frame_count(); ++i) {
        bool differs = false;
        for (std::size_t c = 0; c < rendered.channel_count(); ++c) {
            const float x = rendered.channels[c][i];
            result.non_finite += std::isfinite(x) ? 0 : 1;
            // A NaN in the render never compares equal, so it counts as a difference even where
            // the reference also holds a NaN.
            differs = differs || !(x == reference.channels[c][i]);
        }
        result.differing += differs ? 1 : 0;
    }
    return result;
}

TEST(NonFiniteSamplesTest, OneBadSampleRendersAsSilence) {
    const std::uint32_t rate = 44100;
    const double duration = 2.0;
    const AudioBuffer outgoing = chord_with_clicks(2, 6.0, rate, 124.0, 196.0, 1);
    const AudioBuffer incoming = chord_with_clicks(2, 6.0, rate, 128.0, 233.0, 2);
    // Used below as the index of the bad sample in the last case, and to place that case's window
    // so that it ends there.
    const std::size_t last_frame = outgoing.frame_count() - 1;
    // A stretched window that ends on the source's last frame: its context
    // repeats the source's edge.
    const double reaching_the_end =
        static_cast<double>(last_frame + 1 -
                            frame_at(duration * static_cast<double>(1.03f), rate)) /
        rate;
    struct Case {
        const char* name;
        TransitionStrategy strategy;
        float outgoing_ratio;
        double outgoing_start;
        bool in_outgoing;
        double at;  // seconds into its source
    };
    // The cases put the bad sample inside a fade, a bass-swapped side, the high-passed incoming
    // side, the middle of a buffer and the last frame of a source.
    const Case cases[] = {
        {"in the fade where a stretched side starts", TransitionStrategy::BeatmatchedCrossfade,
         1.03f, 2.0, true, 2.005},
        {"inside a bass-swapped side", TransitionStrategy::BassSwap, 1.0f, 2.0, true, 3.0},
        {"inside the high-passed side of a filtered blend", TransitionStrategy::FilteredBlend, 1.0f,
         2.0, false, 2.0},
        {"mid-buffer", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 2.0, true, 3.0},
        {"at the last frame of a source that a stretched window reaches",
         TransitionStrategy::BeatmatchedCrossfade, 1.03f, reaching_the_end, true,
         static_cast<double>(last_frame) / rate},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        // Starts from the strategy's plan, then pins both start positions and the tempo ratio so
        // that the case's sample falls where its name says.
        TransitionPlan plan = strategy_plan(c.strategy, duration, 2, rate);
        plan.outgoing_start = c.outgoing_start;
        plan.incoming_start = 1.0;
        plan.outgoing_tempo_ratio = c.outgoing_ratio;
        AudioBuffer out = outgoing, in = incoming;
        float& sample = (c.in_outgoing ? out : in).channels[1][frame_at(c.at, rate)];
        // The reference is rendered with zero at the bad sample's place, so matching it means the
        // bad value is treated as silence.
        sample = 0.0f;
        const auto reference = render_transition_plan(engine, out, in, plan);
        ASSERT_TRUE(reference.has_value()) << to_string(reference.error());
        for (const float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()}) {
            // The reference is the same pair of buffers with zero at this sample, so a render that
            // matches it differs only in the value written here.
            sample = bad;
            const auto rendered = render_transition_plan(engine, out, in, plan);
            ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());
            const FrameDifferences d = frame_differences(rendered->audio, reference->audio);
            SCOPED_TRACE(testing::Message() << c.name << ", " << bad);
            EXPECT_EQ(d.non_finite, 0u);
            EXPECT_EQ(d.differing, 0u);
            // Equal ceiling gains show that the bad value did not pull the output limiter's gain
            // down.
            EXPECT_EQ(rendered->ceiling_gain_db, reference->ceiling_gain_db);
        }
    }
}

}  // namespace
}  // namespace cadral
