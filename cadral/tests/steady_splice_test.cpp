// Steady tones through the splices, played as the player plays them: the
// outgoing track up to the transition's start, the rendered buffer, then the
// incoming track from its resume position. A stretched side must meet its
// source in phase, or the splice fade cancels the tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "beat_measures.h"
#include "dsp/automation.h"
#include "dsp/mixer.h"
#include "dsp/renderer.h"
#include "dsp/splice.h"
#include "splice_measures.h"
#include "test_support.h"

namespace cadral {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kAmplitude = 0.5;

SampleVector tone(double hz, double seconds, double phase = 0.0) {
    const std::vector<float> samples = sine(frame_at(seconds, kRate), hz, kRate, kAmplitude, phase);
    return SampleVector(samples.begin(), samples.end());
}

TEST(SteadySpliceTest, TonesKeepTheirLevelThroughBothSpliceFades) {
    struct Case {
        double hz;
        float outgoing_ratio, incoming_ratio;
        double start_offset;  // seconds: moves the tone's phase at both splices
    };
    const Case cases[] = {
        {40.0, 1.04f, 0.92f, 0.0},      {40.0, 0.97f, 1.08f, 0.0061},
        {40.0, 1.04f, 1.04f, 0.00925},  {50.0, 1.02f, 1.04f, 0.0033},
        {50.0, 1.04f, 0.97f, 0.0127},   {50.0, 0.97f, 1.02f, 0.0071},
        {50.0, 1.03f, 1.03f, 0.0},      {70.0, 1.03f, 0.97f, 0.0},
        {70.0, 0.97f, 1.04f, 0.0052},   {70.0, 1.02f, 1.03f, 0.0111},
        {70.0, 1.04f, 1.02f, 0.0087},   {110.0, 1.08f, 0.92f, 0.0023},
        {220.0, 0.92f, 1.08f, 0.0017},  {440.0, 1.02f, 0.97f, 0.0},
        {440.0, 0.97f, 1.02f, 0.0009},  {1000.0, 1.05f, 0.95f, 0.0004},
        {2000.0, 0.94f, 1.06f, 0.0002},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, ratios " << c.outgoing_ratio << " and "
                                        << c.incoming_ratio << ", start offset " << c.start_offset);
        // Smoothstep fades leave the other side under -50 dB near each splice.
        TransitionPlan plan;
        plan.duration = 1.0;
        plan.channels = 1;
        plan.sample_rate = kRate;
        plan.outgoing_fade = plan.incoming_fade = FadeShape::Smoothstep;
        plan.outgoing_start = 1.0 + c.start_offset;
        plan.incoming_start = 0.5 + 2.0 * c.start_offset;
        plan.outgoing_tempo_ratio = c.outgoing_ratio;
        plan.incoming_tempo_ratio = c.incoming_ratio;
        const AudioBuffer outgoing{{tone(c.hz, 3.0)}, kRate};
        const AudioBuffer incoming{{tone(c.hz, 3.0)}, kRate};
        const auto rendered = render_transition_plan(engine, outgoing, incoming, plan);
        ASSERT_TRUE(rendered.has_value()) << to_string(rendered.error());

        const SpliceStreams into = start_splice_streams(
            outgoing, frame_at(plan.outgoing_start, kRate), rendered->audio, 0);
        const SpliceStreams out_of = end_splice_streams(
            rendered->audio, incoming, frame_at(rendered->incoming_resume, kRate), 0);
        for (const auto& [where, levels] :
             {std::pair{"start", half_period_levels(into.played, into.at, c.hz, kRate, kAmplitude)},
              std::pair{"end",
                        half_period_levels(out_of.played, out_of.at, c.hz, kRate, kAmplitude)}}) {
            EXPECT_GE(levels.lowest_db, -1.0) << where;
            EXPECT_LE(levels.highest_db, 1.0) << where;
        }
    }
}

// A side of 0.1 s spliced into `source`, which goes on after it for as
// long again: the stream the player plays, the splice at kSideFrames.
std::vector<float> spliced_into(SampleVector side, const SampleVector& source) {
    const auto length = static_cast<std::ptrdiff_t>(side.size());
    const SpliceSpan span = splice_span(kRate);
    AudioBuffer buffer{{std::move(side)}, kRate};
    const AudioBuffer source_tail{
        {SampleVector(source.begin() + length - static_cast<std::ptrdiff_t>(span.inside),
                      source.begin() + length + static_cast<std::ptrdiff_t>(span.outside))},
        kRate};
    splice_into_source(buffer, source_tail);
    std::vector<float> played(buffer.channels[0].begin(), buffer.channels[0].end());
    played.insert(played.end(), source.begin() + length, source.end());
    return played;
}

const std::size_t kSideFrames = frame_at(0.1, kRate);

// What phase is left between a side and its source is lifted in the fade as
// much as it cancels; two that nearly cancel are lifted at most 6 dB.
TEST(SteadySpliceTest, TheFadeLiftsWhatAPhaseOffsetCancels) {
    const double hz = 440.0;
    for (const double offset_degrees : {0.0, 45.0, 90.0, 120.0, 180.0}) {
        SCOPED_TRACE(testing::Message() << offset_degrees << " degrees");
        const double offset = offset_degrees * std::numbers::pi / 180.0;
        const std::vector<float> played = spliced_into(tone(hz, 0.1, offset), tone(hz, 0.2));
        const ToneLevels levels = half_period_levels(played, kSideFrames, hz, kRate, kAmplitude);
        if (offset_degrees <= 120.0) {
            EXPECT_GE(levels.lowest_db, -1.0);
            EXPECT_LE(levels.highest_db, 1.0);
        }
        EXPECT_LE(levels.highest_db, 20.0 * std::log10(2.0));
    }
}

// Bass in phase with its source keeps its level through the fade though
// the highs above it meet the source out of phase: each is weighed alone.
TEST(SteadySpliceTest, TheFadeWeighsBassApartFromTheRest) {
    const double bass_hz = 60.0;
    const auto mix = [&](double seconds, double highs) {
        const SampleVector bass = tone(bass_hz, seconds);
        const std::vector<float> above = sine(frame_at(seconds, kRate), 2000.0, kRate, highs);
        SampleVector x(bass.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = bass[i] + above[i];
        }
        return x;
    };
    const std::vector<float> played = spliced_into(mix(0.1, -0.3), mix(0.2, 0.3));
    const ToneLevels bass =
        half_period_levels(fourth_order(played, kRate, FilterKind::LowPass, 150.0f), kSideFrames,
                           bass_hz, kRate, kAmplitude);
    EXPECT_GE(bass.lowest_db, -0.5);
    EXPECT_LE(bass.highest_db, 0.5);
}

}  // namespace
}  // namespace cadral
