// Tracks at two sample rates: each side is cut and resumed in its own
// track's frames and seconds, and the buffer, at the output rate, joins the
// outgoing track where the transition starts and the incoming one where it
// resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "dsp/renderer.h"
#include "test_support.h"

namespace cadral {
namespace {

// Two tones, given as a function of the track's own seconds.
struct Tones {
    double low_hz, high_hz, phase;

    double at(double seconds) const {
        return 0.3 * std::sin(2.0 * std::numbers::pi * low_hz * seconds) +
               0.2 * std::sin(2.0 * std::numbers::pi * high_hz * seconds + phase);
    }

    AudioBuffer track(double seconds, std::uint32_t rate) const {
        SampleVector samples(frame_at(seconds, rate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(at(static_cast<double>(i) / rate));
        }
        return AudioBuffer{std::vector<SampleVector>(2, samples), rate};
    }
};

TEST(TwoRatesTest, EachSideIsCutAndResumedInItsOwnTrack) {
    const Tones outgoing_tones{220.0, 1100.0, 1.0}, incoming_tones{330.0, 1500.0, 2.0};
    struct Case {
        std::uint32_t outgoing_rate, incoming_rate;
        float outgoing_ratio, incoming_ratio;
    };
    const Case cases[] = {
        {44100, 48000, 1.0f, 1.0f},
        {48000, 44100, 1.0f, 1.0f},
        {44100, 48000, 1.02f, 0.98f},
        {48000, 44100, 0.97f, 1.03f},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "outgoing " << c.outgoing_rate << " Hz x" << c.outgoing_ratio
                     << ", incoming " << c.incoming_rate << " Hz x" << c.incoming_ratio);
        const std::uint32_t rate = c.incoming_rate;  // the output's, as the render tasks choose
        TransitionPlan plan;
        plan.duration = 2.0;
        plan.channels = 2;
        plan.sample_rate = rate;
        plan.outgoing_start = 3.2345;
        plan.incoming_start = 1.1111;
        plan.outgoing_tempo_ratio = c.outgoing_ratio;
        plan.incoming_tempo_ratio = c.incoming_ratio;
        plan.outgoing_fade = plan.incoming_fade = FadeShape::Linear;
        const auto rendered =
            render_transition_plan(engine, outgoing_tones.track(8.0, c.outgoing_rate),
                                   incoming_tones.track(8.0, c.incoming_rate), plan);
        ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());
        const std::size_t n = rendered->audio.frame_count();
        ASSERT_EQ(n, frame_at(plan.duration, rate));

        // Where each side starts and resumes, in its own track's seconds.
        const auto own_time = [](double seconds, std::uint32_t own_rate) {
            return static_cast<double>(frame_at(seconds, own_rate)) / own_rate;
        };
        const double outgoing_from = own_time(plan.outgoing_start, c.outgoing_rate);
        const double incoming_from = own_time(plan.incoming_start, c.incoming_rate);
        const auto used = [&](float ratio, std::uint32_t own_rate) {
            return static_cast<double>(
                       frame_at(plan.duration * static_cast<double>(ratio), own_rate)) /
                   own_rate;
        };
        // A stretched incoming side may resume up to half a period of 40 Hz
        // off, where its seam is cleanest.
        EXPECT_NEAR(rendered->outgoing_resume,
                    outgoing_from + used(c.outgoing_ratio, c.outgoing_rate), 1e-9);
        EXPECT_NEAR(rendered->incoming_resume,
                    incoming_from + used(c.incoming_ratio, c.incoming_rate),
                    c.incoming_ratio == 1.0f ? 1e-9 : 0.0125);

        // The mix the buffer should hold, frame i at output time i / rate:
        // each side's track at its own time, under its fade. A stretched
        // side is its track as it is only where it is spliced to it: from
        // the start for the outgoing side, up to the resume for the
        // incoming one.
        SampleVector fade_out, fade_in;
        fill_fade_out_curve(fade_out, n, FadeShape::Linear);
        fill_fade_in_curve(fade_in, n, FadeShape::Linear);
        const auto expected = [&](std::size_t i) {
            const double t = static_cast<double>(i) / rate;
            const double incoming =
                c.incoming_ratio == 1.0f
                    ? incoming_from + t
                    : rendered->incoming_resume - static_cast<double>(n - i) / rate;
            return fade_out[i] * outgoing_tones.at(outgoing_from + t) +
                   fade_in[i] * incoming_tones.at(incoming);
        };
        // The whole buffer where neither side is stretched; else 0.2 ms at
        // each end, where the splice fades hold the side to its track.
        const bool stretched = c.outgoing_ratio != 1.0f || c.incoming_ratio != 1.0f;
        const std::size_t reach = stretched ? rate / 5000 : n;
        double largest_error = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= reach && i < n - reach) {
                continue;
            }
            for (const SampleVector& channel : rendered->audio.channels) {
                largest_error = std::max(largest_error,
                                         std::fabs(static_cast<double>(channel[i]) - expected(i)));
            }
        }
        EXPECT_LT(largest_error, 0.001);
    }
}

}  // namespace
}  // namespace cadral
