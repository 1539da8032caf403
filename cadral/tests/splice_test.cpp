// Where the player splices: it plays the outgoing track up to the
// transition's start, then the rendered buffer, then the incoming track
// from its resume position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "dsp/mixer.h"
#include "dsp/renderer.h"
#include "dsp/splice.h"
#include "planner/config.h"
#include "render_fixtures.h"
#include "splice_measures.h"
#include "test_support.h"
#include "types/strategy.h"

namespace cadral {
namespace {

// A kick on every beat over a bass line, with hats on the off-beats.
AudioBuffer drum_loop(double seconds, std::uint32_t rate, double bpm, std::uint32_t seed) {
    // The product is truncated, so a fractional frame is dropped.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{std::vector<SampleVector>(2, SampleVector(frames)), rate};
    const double beat = 60.0 / bpm;
    for (std::size_t c = 0; c < 2; ++c) {
        // The offset gives each channel its own noise sequence.
        std::uint32_t state = seed + static_cast<std::uint32_t>(c) * 7919u;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double since_beat = std::fmod(t, beat);
            const double since_hat = std::fmod(t + beat / 2.0, beat);
            // Unsigned arithmetic wraps this step modulo 2^32.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 span [0, 2), so shifting by one gives noise in [-1,
            // 1).
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            // `sweep` is a phase in cycles. Its rate is 50 + 80 * exp(-40 t) Hz, so each kick
            // falls from 130 Hz towards 50 Hz.
            const double sweep = 50.0 * since_beat + 2.0 * (1.0 - std::exp(-since_beat * 40.0));
            // A kick decaying at 12 per second sits over a constant 55 Hz bass. A noise burst
            // decaying at 60 per second starts half a beat after each kick, because `since_hat` is
            // shifted by half a beat.
            buffer.channels[c][i] = static_cast<float>(
                0.9 * std::exp(-since_beat * 12.0) * std::sin(2.0 * std::numbers::pi * sweep) +
                0.2 * std::sin(2.0 * std::numbers::pi * 55.0 * t) +
                0.3 * std::exp(-since_hat * 60.0) * noise);
        }
    }
    return buffer;
}

// Each case renders a 4 s plan and measures both splices on both channels. The played sample step
// may be at most 1.5 times the source's, the click energy at most 3 dB above it, and the level
// change within 0.5 dB of it.
TEST(SpliceTest, ThePlayerHearsNoSpliceIntoOrOutOfAProcessedSide) {
    const std::uint32_t rate = 44100;
    const AudioBuffer outgoing = chord_with_clicks(2, 12.0, rate, 124.0, 196.0, 1);
    const AudioBuffer incoming = chord_with_clicks(2, 12.0, rate, 128.0, 233.0, 2);
    struct Case {
        const char* name;
        TransitionStrategy strategy;
        float outgoing_ratio, incoming_ratio;
    };
    const Case cases[] = {
        {"neither side processed", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 1.0f},
        {"outgoing stretched", TransitionStrategy::BeatmatchedCrossfade, 1.03f, 1.0f},
        {"both stretched", TransitionStrategy::BeatmatchedCrossfade, 1.02f, 0.98f},
        {"filtered blend", TransitionStrategy::FilteredBlend, 1.0f, 1.0f},
        {"bass swap", TransitionStrategy::BassSwap, 1.0f, 1.0f},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        TransitionPlan plan = strategy_plan(c.strategy, 4.0, 2, rate);
        plan.outgoing_start = 5.123;
        plan.incoming_start = 2.0457;
        plan.outgoing_tempo_ratio = c.outgoing_ratio;
        plan.incoming_tempo_ratio = c.incoming_ratio;
        const auto rendered = render_transition_plan(engine, outgoing, incoming, plan);
        ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());
        const std::size_t start = frame_at(plan.outgoing_start, rate);
        // The end splice uses the resume position the render reports, not `plan.incoming_start`.
        const std::size_t resume = frame_at(rendered->incoming_resume, rate);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Both splices go into one list of pairs so that the same three checks run on each.
            for (const auto& [where, figures] :
                 {std::pair{"start", start_splice(outgoing, start, rendered->audio, ch)},
                  std::pair{"end", end_splice(rendered->audio, incoming, resume, ch)}}) {
                SCOPED_TRACE(testing::Message() << c.name << ", channel " << ch << ", " << where);
                EXPECT_LE(figures.step_ratio, 1.5);
                EXPECT_LE(figures.click_db, 3.0);
                // The level may step either way, so its magnitude is what is bounded.
                EXPECT_LE(std::fabs(figures.level_step_db), 0.5);
            }
        }
    }
}

// Masters limited or companded to full scale keep their level through
// both splices, whatever the strategy, filter or stretch, and nothing the
// ceiling lets through passes full scale: a stretched or filtered side's
// own peaks above it are trimmed briefly.
TEST(SpliceTest, LoudMastersKeepTheirLevelAcrossBothSplicesUnderFullScale) {
    const std::uint32_t rate = 44100;
    struct Material {
        const char* name;
        AudioBuffer outgoing, incoming;
    };
    std::vector<Material> materials;
    // Each master is applied to both a chord track and a drum loop, giving four materials. Each
    // material is rendered under six cases, for 24 renders checked on two channels.
    for (const Master master : {Master::Limited, Master::Companded}) {
        materials.push_back({master_name(master),
                             mastered(chord_with_clicks(2, 8.0, rate, 124.0, 196.0, 1), master),
                             mastered(chord_with_clicks(2, 8.0, rate, 128.0, 233.0, 2), master)});
        materials.push_back({master_name(master), mastered(drum_loop(8.0, rate, 124.0, 1), master),
                             mastered(drum_loop(8.0, rate, 128.0, 2), master)});
    }
    struct Case {
        TransitionStrategy strategy;
        float outgoing_ratio, incoming_ratio;
    };
    const Case cases[] = {
        {TransitionStrategy::EqualPowerCrossfade, 1.0f, 1.0f},
        {TransitionStrategy::BeatmatchedCrossfade, 1.03f, 1.0f},
        {TransitionStrategy::BeatmatchedCrossfade, 0.96f, 1.04f},
        {TransitionStrategy::BassSwap, 1.0f, 0.98f},
        {TransitionStrategy::FilteredBlend, 1.02f, 1.0f},
        {TransitionStrategy::ShortFade, 1.04f, 0.96f},
    };
    TransitionEngine engine = default_engine();
    for (const Material& material : materials) {
        for (const Case& c : cases) {
            TransitionPlan plan = strategy_plan(c.strategy, 3.0, 2, rate);
            plan.outgoing_start = 2.123;
            plan.incoming_start = 1.0457;
            plan.outgoing_tempo_ratio = c.outgoing_ratio;
            plan.incoming_tempo_ratio = c.incoming_ratio;
            const auto rendered =
                render_transition_plan(engine, material.outgoing, material.incoming, plan);
            ASSERT_TRUE(rendered.has_value());
            const std::size_t start = frame_at(plan.outgoing_start, rate);
            const std::size_t resume = frame_at(rendered->incoming_resume, rate);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                SCOPED_TRACE(testing::Message()
                             << material.name << ", " << strategy_display_name(c.strategy) << " at "
                             << c.outgoing_ratio << " / " << c.incoming_ratio << ", channel "
                             << ch);
                // The level measured on each side of each splice must stay within 0.5 dB of the
                // source's own change there.
                EXPECT_NEAR(
                    start_splice(material.outgoing, start, rendered->audio, ch).level_step_db, 0.0,
                    0.5);
                EXPECT_NEAR(
                    end_splice(rendered->audio, material.incoming, resume, ch).level_step_db, 0.0,
                    0.5);
                // The largest magnitude anywhere in the rendered channel must not exceed full
                // scale.
                EXPECT_LE(std::ranges::max(rendered->audio.channels[ch], {},
                                           [](float x) { return std::fabs(x); }),
                          1.0f);
            }
        }
    }
}

// The side is the source itself: splicing leaves every sample as it is,
// also where the side is converted to another rate.
TEST(SpliceTest, UnprocessedSidesAreLeftAsTheyAre) {
    struct Case {
        std::uint32_t source_rate, rate;
        double start, duration;
    };
    const Case cases[] = {
        {44100, 44100, 0.1, 0.5},
        {44100, 48000, 0.1, 2.0},  // 48000 / 44100 * 88200 is just above 96000 in f64
        {48000, 44100, 0.25, 1.5},
        {22050, 48000, 0.5, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_rate << " Hz to " << c.rate << " Hz");
        AudioBuffer source = chord_with_clicks(2, 3.0, c.source_rate, 120.0, 220.0, 3);
        // The negative zero marks the segment's first sample. Float arithmetic such as adding 0.0f
        // turns it into +0, so its sign shows whether the sample was passed through untouched.
        source.channels[0][frame_at(c.start, c.source_rate)] = -0.0f;
        StretcherSlot slot;
        auto side = prepare_source_segment(slot, source,
                                           SegmentRequest{.start = c.start,
                                                          .duration = c.duration,
                                                          .frames = frame_at(c.duration, c.rate),
                                                          .channels = 2,
                                                          .sample_rate = c.rate});
        ASSERT_TRUE(side.has_value());
        // Splicing a side into its own source head and tail must leave every sample as it was
        // before.
        const std::vector<SampleVector> before = side->audio.channels;
        splice_from_source(side->audio, side->source_head);
        splice_into_source(side->audio, side->source_tail);
        // Float equality treats -0 and +0 as equal, which is why the sign of the first sample is
        // checked on its own.
        EXPECT_EQ(side->audio.channels, before);
        if (c.source_rate == c.rate) {
            // Only when the rates match is the first sample the marked source sample itself.
            EXPECT_TRUE(std::signbit(side->audio.channels[0][0]));
        }
    }
}

// A stretched window that starts at the source's first frame or ends at
// its last keeps its level up to that edge: the stretcher hears the source
// go on rather than stop. It is held against the same window cut from a
// source that really goes on for a second either side. Two tones, not one
// period.
TEST(SpliceTest, StretchedWindowsKeepTheirLevelAtTheSourceEdges) {
    // The phase shift makes a buffer built with `offset` at time t hold what a buffer built with
    // no offset holds at t - `offset`. So `going_on` at start + 1 s carries the same signal as
    // `source` at start.
    const auto two_tones = [](std::size_t frames, std::uint32_t rate, double offset) {
        const std::vector<float> low =
            sine(frames, 110.0, rate, 0.4, -2.0 * std::numbers::pi * 110.0 * offset);
        const std::vector<float> high =
            sine(frames, 1330.0, rate, 0.3, 1.0 - 2.0 * std::numbers::pi * 1330.0 * offset);
        AudioBuffer source{std::vector<SampleVector>(2, SampleVector(frames)), rate};
        for (std::size_t i = 0; i < frames; ++i) {
            source.channels[0][i] = source.channels[1][i] = low[i] + high[i];
        }
        return source;
    };
    for (const std::uint32_t rate : {44100u, 22050u, 11025u, 48000u}) {
        const std::size_t frames = 6 * rate;
        const AudioBuffer source = two_tones(frames, rate, 0.0);
        // `going_on` is 8 s long, so it extends the 6 s source by a second of real signal on each
        // side.
        const AudioBuffer going_on = two_tones(frames + 2 * rate, rate, 1.0);
        StretcherSlot slot;
        // The slot gets a stretcher for two channels at the test rate.
        slot.handle = std::make_unique<TimeStretcher>(2, rate);
        slot.channels = 2;
        slot.sample_rate = rate;
        const float ratio = 1.02f;
        // A 2 s window at ratio 1.02 reads 2.04 s of source, which is 89964 frames at 44100 Hz.
        const std::uint64_t used = frame_at(2.0 * static_cast<double>(ratio), rate);
        const auto left_of = [&](const AudioBuffer& from, double start) {
            auto side = prepare_source_segment(slot, from,
                                               SegmentRequest{.start = start,
                                                              .duration = 2.0,
                                                              .frames = 2 * rate,
                                                              .channels = 2,
                                                              .tempo_ratio = ratio,
                                                              .sample_rate = rate});
            EXPECT_TRUE(side.has_value());
            return side ? side->audio.channels[0] : SampleVector(2 * rate);
        };
        // The first window starts at the source's first frame, and the second starts `used` frames
        // before the end so that it ends at the last frame.
        for (const double start : {0.0, static_cast<double>(frames - used) / rate}) {
            const SampleVector left = left_of(source, start);
            // The reference reads the same samples, but from the source that goes on past both
            // edges.
            const SampleVector reference = left_of(going_on, start + 1.0);
            // 5 ms windows over the first and the last 25 ms.
            const std::size_t width = rate / 200;
            const auto energy = [&](const SampleVector& samples, std::size_t from) {
                double sum = 0.0;
                for (std::size_t i = from; i < from + width; ++i) {
                    sum += static_cast<double>(samples[i]) * samples[i];
                }
                return sum;
            };
            // A window stretched from its first frame hears the repeated edge
            // through the stretcher's analysis: its first frames keep their
            // level within 2 dB there.
            const double at_first_frame = start == 0.0 ? 2.0 : 1.0;
            for (std::size_t k = 0; k < 5; ++k) {
                // Each pair is the k-th 5 ms window counted from the head with the head tolerance,
                // and the k-th counted from the tail, which always uses 1 dB.
                for (const auto& [from, tolerance] :
                     {std::pair{k * width, at_first_frame},
                      std::pair{left.size() - (k + 1) * width, 1.0}}) {
                    const double level_db =
                        10.0 * std::log10(energy(left, from) / energy(reference, from));
                    EXPECT_NEAR(level_db, 0.0, tolerance)
                        << rate << " Hz, window from " << start << " s, frame " << from;
                }
            }
        }
    }
}

}  // namespace
}  // namespace cadral
