/*
 * Tests rendering a transition plan: plans with nothing to render are refused, errors surface in
 * step order, both sides mix over the plan's exact frame count, and resume positions follow each
 * side's stretch. It also checks that preparing the sides at once through the engine's two
 * stretchers gives the same samples as one stretcher used in turn, that the engine keeps its
 * stretcher while the channel count and rate stay the same, and how mix_add_with_gain clips to the
 * common channels and frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/buffer.h"
#include "dsp/renderer.h"
#include "planner/engine.h"
#include "test_support.h"

namespace cadral {
namespace {

// Every sample of every channel holds `value`, so fade gains show directly in the output.
AudioBuffer constant_source(std::size_t channels, std::size_t frames, float value,
                            std::uint32_t rate) {
    return AudioBuffer{std::vector<SampleVector>(channels, SampleVector(frames, value)), rate};
}

// Plain plan: linear fades, no automation or filters, no stretch.
TransitionPlan plan_of(double duration, std::uint64_t channels, std::uint32_t rate) {
    // Fields left unset keep the plan's defaults.
    TransitionPlan plan;
    plan.duration = duration;
    plan.channels = channels;
    plan.sample_rate = rate;
    plan.outgoing_fade = FadeShape::Linear;
    plan.incoming_fade = FadeShape::Linear;
    return plan;
}

// Returns "ok" or the error text, so each case compares one string.
std::string failure_of(TransitionEngine& engine, const AudioBuffer& outgoing,
                       const AudioBuffer& incoming, const TransitionPlan& plan) {
    const auto rendered = render_transition_plan(engine, outgoing, incoming, plan);
    return rendered ? "ok" : to_string(rendered.error());
}

TEST(RendererTest, RefusesPlansWithoutOutput) {
    TransitionEngine engine = default_engine();
    const AudioBuffer source = constant_source(2, 1000, 0.1f, 44100);
    const std::string no_duration =
        "unsupported configuration: transition plan has no duration to render";
    const std::string no_layout =
        "unsupported configuration: transition plan must name a channel count and sample rate";
    struct Case {
        TransitionPlan plan;
        std::string message;
    };
    // At 44100 Hz, 1e-6 s is 0.0441 of a frame, so it counts as no duration. A zero sample rate is
    // also reported as no duration, not as a missing layout. Only the zero channel count gets the
    // layout message.
    const Case cases[] = {
        {plan_of(0.0, 2, 44100), no_duration},
        {plan_of(1e-6, 2, 44100), no_duration},
        {plan_of(std::numeric_limits<double>::quiet_NaN(), 2, 44100), no_duration},
        {plan_of(4.0, 2, 0), no_duration},
        {plan_of(4.0, 0, 44100), no_layout},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(engine, source, source, c.plan), c.message);
    }
    // None of the refused plans leaves a stretcher in the engine.
    EXPECT_FALSE(engine.stretcher.handle);
}

// Both sides are prepared before either is filtered; the outgoing side first.
TEST(RendererTest, FailuresFollowTheOrderOfTheSteps) {
    TransitionEngine engine = default_engine();
    const AudioBuffer stereo = constant_source(2, 100, 0.1f, 44100);
    const AudioBuffer three = constant_source(3, 100, 0.1f, 44100);
    const AudioBuffer four = constant_source(4, 100, 0.1f, 44100);
    // A negative Q on an outgoing filter stage fails only once filtering runs, so it shows whether
    // the earlier steps fail first.
    TransitionPlan unfilterable = plan_of(1.0, 2, 44100);
    FilterStage negative_q;
    negative_q.frequency_automation = {{0.0f, 1000.0f, CurveShape::Linear}};
    negative_q.q = -1.0f;
    unfilterable.outgoing_filters.push_back(negative_q);
    struct Case {
        const AudioBuffer* outgoing;
        const AudioBuffer* incoming;
        const TransitionPlan* plan;
        const char* message;
    };
    const TransitionPlan plain = plan_of(1.0, 2, 44100);
    // In the first case both sides have too many channels, but the outgoing side's error comes
    // back. In the second, the incoming side's mapping error beats the filter error, so both sides
    // are prepared before any filtering. Only the third reaches the filter.
    const Case cases[] = {
        {&four, &three, &plain, "invalid audio: cannot map 4 channels onto 2"},
        {&stereo, &three, &unfilterable, "invalid audio: cannot map 3 channels onto 2"},
        {&stereo, &stereo, &unfilterable, "dsp failure: filter Q must be positive"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(engine, *c.outgoing, *c.incoming, *c.plan), c.message);
    }
}

TEST(RendererTest, MixesBothSidesOverTheExactLength) {
    TransitionEngine engine = default_engine();
    // 2.0 s at 44100 Hz is 88200 frames, far fewer than the sources hold, so the plan sets the
    // length. The mono incoming side is mapped onto both output channels.
    const auto rendered =
        render_transition_plan(engine, constant_source(2, 200000, 0.5f, 44100),
                               constant_source(1, 200000, 0.25f, 44100), plan_of(2.0, 2, 44100));
    ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());
    EXPECT_EQ(rendered->audio.sample_rate, 44100u);
    ASSERT_EQ(rendered->audio.channel_count(), 2u);
    for (const auto& channel : rendered->audio.channels) {
        ASSERT_EQ(channel.size(), 88200u);
        EXPECT_FLOAT_EQ(channel.front(), 0.5f);  // all outgoing
        EXPECT_FLOAT_EQ(channel.back(), 0.25f);  // all incoming
    }
    // With linear fades between 0.5 and 0.25 the mix never exceeds 0.5, and no ceiling gain is
    // expected.
    EXPECT_EQ(rendered->ceiling_gain_db, 0.0f);
}

TEST(RendererTest, ResumesWhereEachSideStopped) {
    // 8 kHz mono keeps the 8 s stretch quick.
    TransitionEngine engine = default_engine();
    // The sources hold only 10 frames, far short of a start at 100 s, yet a result and resume
    // positions are still expected.
    TransitionPlan plan = plan_of(8.0, 1, 8000);
    plan.outgoing_start = 100.0;
    plan.outgoing_tempo_ratio = 1.02f;
    plan.incoming_start = 3.5;
    const AudioBuffer silence = constant_source(1, 10, 0.0f, 8000);
    const auto rendered = render_transition_plan(engine, silence, silence, plan);
    ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());
    // Consumed is in seconds: 8 s × 1.02.
    EXPECT_EQ(rendered->outgoing_consumed, 8.0 * static_cast<double>(1.02f));
    // On the frame after the last one used: 8 s at 1.02 is 65280 source frames.
    EXPECT_EQ(rendered->outgoing_resume, (800000 + 65280) / 8000.0);
    // The incoming side is unstretched, so it resumes at 3.5 + 8 = 11.5 s.
    EXPECT_EQ(rendered->incoming_resume, 11.5);

    // Too short for the stretcher: played at its own tempo.
    const std::uint64_t frames = 2 * engine.stretcher.handle->output_latency() - 1;
    plan.duration = static_cast<double>(frames) / 8000.0;
    const auto short_side = render_transition_plan(engine, silence, silence, plan);
    ASSERT_TRUE(short_side.has_value());
    // Even with the 1.02 ratio still set, the side resumes after exactly `frames` source frames.
    EXPECT_EQ(short_side->outgoing_resume, static_cast<double>(800000 + frames) / 8000.0);
}

// Tones and noise, different in each channel and each source.
AudioBuffer tones_source(std::size_t channels, double seconds, std::uint32_t rate, double hz) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{std::vector<SampleVector>(channels, SampleVector(frames)), rate};
    // The generator is seeded from the frequency and carries on across channels, so each channel
    // and each source gets different noise. Each later channel's sine is 10% higher.
    std::uint32_t state = static_cast<std::uint32_t>(hz);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / rate;
            // state >> 8 keeps 24 bits; divided by 2^23 and less 1 this gives noise in [-1, 1),
            // scaled to 0.05.
            buffer.channels[c][i] = static_cast<float>(
                0.4 * std::sin(2.0 * std::numbers::pi * hz * (1.0 + 0.1 * c) * t) +
                0.05 * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
        }
    }
    return buffer;
}

// The sides are prepared at once, each through its own stretcher; the
// samples must be those of preparing them one after the other through one,
// also when the engine's stretchers have been used before.
TEST(RendererTest, SidesPreparedAtOnceMatchOneAfterTheOther) {
    const std::uint32_t rate = 16000;
    const AudioBuffer outgoing = tones_source(2, 6.0, rate, 330.0);
    const AudioBuffer incoming = tones_source(2, 6.0, rate, 440.0);
    const AudioBuffer incoming_mono_22050 = tones_source(1, 6.0, 22050, 550.0);
    struct Case {
        const char* name;
        float outgoing_ratio, incoming_ratio, incoming_semitones;
        const AudioBuffer* incoming;
    };
    // The third case's mono 22050 Hz source with one semitone of shift has to be converted to
    // 16000 Hz and widened to two channels.
    const Case cases[] = {
        {"both stretched", 1.03f, 0.97f, 0.0f, &incoming},
        {"outgoing stretched", 1.03f, 1.0f, 0.0f, &incoming},
        {"incoming shifted, converted and widened", 1.0f, 1.02f, 1.0f, &incoming_mono_22050},
    };
    TransitionEngine engine = default_engine();
    // The second round reuses the engine's stretchers after the first, so anything left over from
    // earlier use would show as a mismatch.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            TransitionPlan plan = plan_of(2.0, 2, rate);
            plan.outgoing_start = 1.5;
            plan.incoming_start = 0.25;
            plan.outgoing_tempo_ratio = c.outgoing_ratio;
            plan.incoming_tempo_ratio = c.incoming_ratio;
            plan.incoming_pitch_semitones = c.incoming_semitones;
            // 2.0 s at 16000 Hz.
            const std::uint64_t frames = 32000;
            // The reference passes false for the outgoing side and true for the incoming side, in
            // that order.
            const auto request = [&](double start, float ratio, float semitones,
                                     bool resumes_after) {
                return SegmentRequest{.start = start,
                                      .duration = plan.duration,
                                      .frames = frames,
                                      .channels = plan.channels,
                                      .tempo_ratio = ratio,
                                      .semitones = semitones,
                                      .sample_rate = rate,
                                      .resumes_after = resumes_after};
            };
            // A fresh two-channel slot at the plan's rate; both reference sides go through this
            // one stretcher in turn.
            StretcherSlot one;
            one.handle = std::make_unique<TimeStretcher>(2, rate);
            one.channels = 2;
            one.sample_rate = rate;
            const auto outgoing_first = prepare_source_segment(
                one, outgoing,
                request(plan.outgoing_start, plan.outgoing_tempo_ratio, 0.0f, false));
            const auto incoming_then =
                prepare_source_segment(one, *c.incoming,
                                       request(plan.incoming_start, plan.incoming_tempo_ratio,
                                               c.incoming_semitones, true));
            ASSERT_TRUE(outgoing_first.has_value() && incoming_then.has_value());

            const PreparedSides sides =
                prepare_transition_sides(engine, outgoing, *c.incoming, plan, frames);
            ASSERT_TRUE(sides.outgoing.has_value() && sides.incoming.has_value());
            // Samples and consumed seconds must match exactly, not just within a tolerance.
            EXPECT_EQ(sides.outgoing->audio.channels, outgoing_first->audio.channels);
            EXPECT_EQ(sides.incoming->audio.channels, incoming_then->audio.channels);
            EXPECT_EQ(sides.outgoing->consumed, outgoing_first->consumed);
            EXPECT_EQ(sides.incoming->consumed, incoming_then->consumed);
        }
    }
    // Preparing at once leaves a separate incoming stretcher in the engine.
    EXPECT_NE(engine.incoming_stretcher.handle, nullptr);
}

TEST(RendererTest, KeepsOneStretcherPerLayout) {
    TransitionEngine engine = default_engine();
    const AudioBuffer source = constant_source(2, 1000, 0.1f, 44100);
    // 0.05 s is 2205 frames at 44100 Hz, enough to create the stretcher.
    ASSERT_TRUE(render_transition_plan(engine, source, source, plan_of(0.05, 2, 44100)));
    const TimeStretcher* first = engine.stretcher.handle.get();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(render_transition_plan(engine, source, source, plan_of(0.05, 2, 44100)));
    // The same channels and rate keep the same stretcher object.
    EXPECT_EQ(engine.stretcher.handle.get(), first);
    ASSERT_TRUE(render_transition_plan(engine, source, source, plan_of(0.05, 2, 48000)));
    // A new sample rate replaces the stretcher, and the slot records the new layout.
    EXPECT_NE(engine.stretcher.handle.get(), first);
    EXPECT_EQ(engine.stretcher.sample_rate, 48000u);
    EXPECT_EQ(engine.stretcher.channels, 2u);
}

TEST(MixAddWithGainTest, AddsOverTheCommonChannelsAndFrames) {
    AudioBuffer output = constant_source(2, 4, 1.0f, 44100);
    const AudioBuffer three = constant_source(3, 4, 2.0f, 44100);
    // Only three gains are given for four frames: frames 0 to 2 become 1 + 2 × 0.5 = 2, 1 + 2 ×
    // 0.25 = 1.5 and 1 + 0 = 1. Frame 3 is left alone, and the source's third channel is ignored.
    mix_add_with_gain(output, three, std::vector<float>{0.5f, 0.25f, 0.0f});
    EXPECT_EQ(output.channels, std::vector<SampleVector>(2, {2.0f, 1.5f, 1.0f, 1.0f}));

    const AudioBuffer one = constant_source(1, 2, 1.0f, 44100);
    // The mono source reaches only output channel 0 and only its two frames. The extra gains and
    // the second channel stay untouched.
    mix_add_with_gain(output, one, std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(output.channels[0], (SampleVector{3.0f, 2.5f, 1.0f, 1.0f}));
    EXPECT_EQ(output.channels[1], (SampleVector{2.0f, 1.5f, 1.0f, 1.0f}));
}

}  // namespace
}  // namespace cadral
