// Where a stretched side's beats land: each kick where the plan puts it,
// the two sides' kicks together, and the incoming track resuming on its
// beat, played as the player plays it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/buffer.h"
#include "beat_measures.h"
#include "drum_loops.h"
#include "dsp/automation.h"
#include "dsp/renderer.h"
#include "render_fixtures.h"
#include "test_support.h"

namespace cadral {
namespace {

// Each side is rendered for 6 s. The same figure is the plan's duration that predicts the ideal
// resume at the end splice, and it sizes the second test's source.
constexpr double kSideSeconds = 6.0;

// Only the rate and the two tempo ratios vary between plans. The starts and linear fades are
// fixed, so each side's expected kick time is (source onset - start) / ratio.
TransitionPlan side_plan(std::uint32_t rate, float outgoing_ratio, float incoming_ratio) {
    TransitionPlan plan;
    plan.duration = kSideSeconds;
    plan.channels = 2;
    plan.sample_rate = rate;
    plan.outgoing_fade = plan.incoming_fade = FadeShape::Linear;
    plan.outgoing_start = 2.0123;
    plan.incoming_start = 1.0457;
    plan.outgoing_tempo_ratio = outgoing_ratio;
    plan.incoming_tempo_ratio = incoming_ratio;
    return plan;
}

// Each side is rendered against silence on the other side, so a side's band holds only its own
// kicks. This lets kick_in's correlation find them without the other loop's hits.
TEST(BeatTimingTest, StretchedSidesKeepThePlansBeat) {
    struct Case {
        std::uint32_t rate, incoming_rate;
        float outgoing_ratio, incoming_ratio;
    };
    const Case cases[] = {
        {44100, 44100, 0.92f, 1.08f}, {44100, 44100, 1.04f, 0.96f}, {48000, 48000, 1.08f, 0.92f},
        {22050, 22050, 0.92f, 1.08f},  // below 44.1 kHz the stretcher works at twice the rate
        {44100, 48000, 1.04f, 0.96f},  // the incoming side converted
    };
    // One engine renders every case in turn, so each render starts from whatever state the
    // previous one left in it.
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.incoming_rate << " Hz into " << c.rate << " Hz, ratios "
                     << c.outgoing_ratio << " / " << c.incoming_ratio);
        const TransitionPlan plan = side_plan(c.rate, c.outgoing_ratio, c.incoming_ratio);
        const Loop loop{124.0, true, 5};
        // The source is long enough for the fastest ratio: the incoming side ends at 1.0457 + 1.08
        // * 6 = 7.5257 s of its 10.48 s. That leaves more than the 2 s that are appended after the
        // resume point.
        const double length = 1.08 * kSideSeconds + 4.0;
        const AudioBuffer outgoing = drum_loop(loop, length, c.rate);
        const AudioBuffer incoming = drum_loop(loop, length, c.incoming_rate);
        const auto outgoing_alone =
            render_transition_plan(engine, outgoing, silent_like(incoming), plan);
        const auto incoming_alone =
            render_transition_plan(engine, silent_like(outgoing), incoming, plan);
        ASSERT_TRUE(outgoing_alone && incoming_alone);

        const std::vector<double> kicks = kick_times(loop, length);
        // The incoming source is converted to the output rate before its kicks are measured.
        // kick_in reads the render's band at the Kicks' own rate, so source and render must share
        // one rate.
        const AudioBuffer incoming_played = played_at(incoming, c.rate);
        const Timing out = side_timing(outgoing_alone->audio, source_kicks(outgoing, kicks),
                                       plan.outgoing_start, c.outgoing_ratio);
        const Kicks incoming_kicks = source_kicks(incoming_played, kicks);
        const Timing in = side_timing(incoming_alone->audio, incoming_kicks, plan.incoming_start,
                                      c.incoming_ratio);
        // At least ten found kicks are required, so a median of 0 ms cannot pass on a handful of
        // matches.
        ASSERT_GE(out.hits.size(), 10u);
        ASSERT_GE(in.hits.size(), 10u);
        EXPECT_NEAR(out.median_ms, 0.0, 1.0) << "outgoing kicks";
        EXPECT_NEAR(in.median_ms, 0.0, 1.0) << "incoming kicks";
        // The two sides' medians must agree within 1.5 ms, so their kicks land together rather
        // than as a flam.
        EXPECT_NEAR(out.median_ms - in.median_ms, 0.0, 1.5) << "flam";

        // The reported resume must equal the incoming start plus what the render consumed, within
        // 1 ms.
        const double consumed_end = plan.incoming_start + incoming_alone->incoming_consumed;
        EXPECT_NEAR(incoming_alone->incoming_resume, consumed_end, 0.001);
        // This is the render followed by two seconds of incoming source from the resume frame, at
        // the output rate, so the measured interval spans the splice as heard.
        const AudioBuffer played =
            played_through_end(incoming_alone->audio, incoming_played,
                               frame_at(incoming_alone->incoming_resume, c.rate), 2 * c.rate);
        EXPECT_NEAR(end_interval_error_ms(played, incoming_kicks, kSideSeconds, plan.incoming_start,
                                          c.incoming_ratio),
                    0.0, 1.0)
            << "interval across the end splice";
    }
}

// A window that ends just before its source does resumes where it ends,
// stretched or not.
TEST(BeatTimingTest, AWindowEndingAtTheSourcesEndResumesThere) {
    // The incoming window ends 30 ms before its source does. For example, at ratio 1.04 the length
    // is 1.0457 + 6.24 + 0.03 = 7.3157 s.
    TransitionEngine engine = default_engine();
    for (const float ratio : {0.96f, 1.0f, 1.04f}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const TransitionPlan plan = side_plan(44100, 1.0f, ratio);
        const double length = plan.incoming_start + ratio * kSideSeconds + 0.03;
        const AudioBuffer incoming = drum_loop({124.0, true, 6}, length, 44100);
        const auto rendered = render_transition_plan(engine, silent_like(incoming), incoming, plan);
        ASSERT_TRUE(rendered.has_value());
        EXPECT_NEAR(rendered->incoming_resume, plan.incoming_start + rendered->incoming_consumed,
                    0.001);
        // The resume point must never fall past the end of the source.
        EXPECT_LE(rendered->incoming_resume, length);
    }
}

}  // namespace
}  // namespace cadral
