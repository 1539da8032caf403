/*
 * Tests filter stages applied to audio buffers and the biquad coefficients beneath them. Helpers
 * build constant and step frequency curves, stages with Butterworth Q and deterministic noise, and
 * they run `apply_filter_stages` with a coefficient update interval. The tests cover rejected
 * parameters and their error texts, frequency clamping, when coefficient changes take effect block
 * by block, how the progress curve bends and holds the path, the cascading of stages with
 * per-channel state, and measured steady-state gains against closed-form responses.
 */
#include "dsp/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio/buffer.h"
#include "dsp/biquad.h"

namespace cadral {
namespace {

using Points = std::vector<AutomationPoint>;

// 1/sqrt 2 as a float, the Q of a second-order Butterworth section.
constexpr float kButterworthQ = 0.70710677f;

Points constant_curve(float hz) { return {{0.0f, hz, CurveShape::Linear}}; }

// Holds `before` up to `at`, then jumps to `after`.
Points step_curve(float before, float at, float after) {
    // Two points share position `at`, one at each value, so the curve is flat on both sides with a
    // jump between them.
    return {{0.0f, before, CurveShape::Linear},
            {at, before, CurveShape::Linear},
            {at, after, CurveShape::Linear}};
}

FilterStage stage_of(FilterKind kind, Points frequency, float gain_db = 0.0f) {
    return FilterStage{.frequency_automation = std::move(frequency),
                       .progress_automation = std::nullopt,
                       .q = kButterworthQ,
                       .gain_db = gain_db,
                       .kind = kind};
}

// Deterministic noise, so every frequency leaves a trace in the output.
AudioBuffer noise(std::size_t frames, std::uint32_t rate, std::size_t channels = 1) {
    AudioBuffer buffer{std::vector<SampleVector>(channels, SampleVector(frames)), rate};
    // The state carries over from one channel to the next, so each channel gets different samples.
    std::uint32_t state = 12345;
    for (auto& channel : buffer.channels) {
        for (float& sample : channel) {
            // A linear congruential step; the top 24 bits divided by 2^23, minus 1, give a sample
            // in [-1, 1).
            state = state * 1664525u + 1013904223u;
            sample = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        }
    }
    return buffer;
}

// Takes the buffer by value and filters that copy, records a test failure with the error text if
// applying fails, and returns the buffer either way.
AudioBuffer filtered(AudioBuffer buffer, std::vector<FilterStage> stages,
                     std::uint64_t interval = 32) {
    const auto applied = apply_filter_stages(buffer, stages, interval);
    EXPECT_TRUE(applied.has_value()) << (applied ? "" : to_string(applied.error()));
    return buffer;
}

// Returns "ok" on success and otherwise the error's display text.
std::string failure_of(AudioBuffer buffer, std::vector<FilterStage> stages) {
    const auto applied = apply_filter_stages(buffer, stages, 32);
    return applied ? "ok" : to_string(applied.error());
}

TEST(Biquad, RefusesWhatIsNoFilter) {
    struct Case {
        float rate;
        float hz;
        float q;
        std::string_view name;
    };
    // A frequency at Nyquist is refused, and a zero frequency and a zero sample rate both report
    // NegativeFrequency.
    const Case cases[] = {
        {44100.0f, 22050.0f, kButterworthQ, "OutsideNyquist"},
        {44100.0f, 1000.0f, -1.0f, "NegativeQ"},
        {44100.0f, 0.0f, kButterworthQ, "NegativeFrequency"},
        {0.0f, 1000.0f, kButterworthQ, "NegativeFrequency"},
    };
    for (const Case& c : cases) {
        const auto coefficients = biquad_coefficients(FilterKind::LowPass, c.rate, c.hz, c.q, 0.0f);
        ASSERT_FALSE(coefficients.has_value());
        EXPECT_EQ(biquad_error_name(coefficients.error()), c.name);
    }
}

TEST(Filters, NothingToDoLeavesTheBufferAlone) {
    const AudioBuffer source = noise(64, 44100);
    EXPECT_EQ(filtered(source, {}).channels, source.channels);
    // A single empty channel: a stage over zero frames leaves it empty without failing.
    const AudioBuffer empty{{{}}, 44100};
    EXPECT_EQ(filtered(empty, {stage_of(FilterKind::LowPass, constant_curve(1000.0f))}).channels,
              empty.channels);
}

TEST(Filters, FailureTexts) {
    FilterStage zero_q = stage_of(FilterKind::LowPass, constant_curve(1000.0f));
    zero_q.q = 0.0f;
    FilterStage nan_q = zero_q;
    nan_q.q = std::numeric_limits<float>::quiet_NaN();
    const FilterStage nan_hz =
        stage_of(FilterKind::HighPass, constant_curve(std::numeric_limits<float>::quiet_NaN()));
    const FilterStage no_points = stage_of(FilterKind::HighPass, {});
    const FilterStage fine = stage_of(FilterKind::LowPass, constant_curve(1000.0f));
    struct Case {
        AudioBuffer buffer;
        std::vector<FilterStage> stages;
        std::string expected;
    };
    // Q is checked even for an empty buffer, and NaN fails the same check as zero; a zero rate is
    // reported as an invalid frequency 0, a NaN frequency in the second stage is also caught, and
    // at a rate of 20 Hz the error comes from the coefficients as OutsideNyquist.
    const Case cases[] = {
        {AudioBuffer{{{}}, 44100}, {zero_q}, "dsp failure: filter Q must be positive"},
        {noise(8, 44100), {nan_q}, "dsp failure: filter Q must be positive"},
        {noise(8, 0), {fine}, "dsp failure: invalid frequency 0: NegativeFrequency"},
        {noise(8, 44100), {fine, nan_hz}, "dsp failure: invalid frequency NaN: NegativeFrequency"},
        {noise(8, 20), {fine}, "dsp failure: biquad coefficients: OutsideNyquist"},
        {noise(8, 44100), {no_points}, "dsp failure: filter automation curve has no points"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of(c.buffer, c.stages), c.expected);
    }
}

TEST(Filters, FrequencyIsClampedToTheUsableBand) {
    struct Case {
        std::uint32_t rate;
        float asked_hz;
        float used_hz;
    };
    // Above 0.45 of the rate the frequency acts as that limit (19845 Hz at 44100, 9922.5 Hz at
    // 22050), and below 10 Hz it acts as 10 Hz; in each case the output is identical to asking for
    // the limit.
    const Case cases[] = {
        {44100, 25000.0f, 19845.0f},
        {44100, 2.0f, 10.0f},
        {22050, 18000.0f, 9922.5f},
    };
    for (const Case& c : cases) {
        const AudioBuffer source = noise(256, c.rate);
        EXPECT_EQ(
            filtered(source, {stage_of(FilterKind::LowPass, constant_curve(c.asked_hz))}).channels,
            filtered(source, {stage_of(FilterKind::LowPass, constant_curve(c.used_hz))}).channels)
            << c.asked_hz;
    }
}

TEST(Filters, CoefficientsChangeAtTheFirstFrameOfEachBlock) {
    // 100 frames: with an interval of 32 the blocks start at frames 0, 32, 64
    // and 96 (positions 0, 32/99, 64/99, 96/99); 0 counts as 1.
    struct Case {
        std::uint64_t interval;
        float step_at;
        std::size_t first_changed;
    };
    // For interval 32, a step at 0.3 is first seen by the block at 32/99, about 0.32; at 0.97 even
    // the last block, 96/99 or about 0.9697, lies before the step, so nothing changes. With
    // per-frame updates, frame 90 at 90/99, about 0.909, is the first past 0.9, while 89/99 is
    // not.
    const Case cases[] = {
        {32, 0.3f, 32},   {32, 0.6f, 64}, {32, 0.9f, 96},
        {32, 0.97f, 100}, {0, 0.9f, 90},  {1, 0.9f, 90},
    };
    const AudioBuffer source = noise(100, 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << " step " << c.step_at);
        const AudioBuffer steady =
            filtered(source, {stage_of(FilterKind::LowPass, constant_curve(1000.0f))}, c.interval);
        const AudioBuffer stepped = filtered(
            source, {stage_of(FilterKind::LowPass, step_curve(1000.0f, c.step_at, 5000.0f))},
            c.interval);
        std::size_t first_changed = 0;
        // Counts the leading frames where both runs agree exactly; 100 means they never differ.
        while (first_changed < 100 &&
               stepped.channels[0][first_changed] == steady.channels[0][first_changed]) {
            ++first_changed;
        }
        EXPECT_EQ(first_changed, c.first_changed);
    }
}

TEST(Filters, ProgressBendsThePathAndNeverFallsBack) {
    const AudioBuffer source = noise(101, 44100);  // block k sits at k/100
    // Builds a low-pass stage whose frequency path is bent by the given progress curve.
    auto with_progress = [](Points frequency, Points progress) {
        FilterStage stage = stage_of(FilterKind::LowPass, std::move(frequency));
        stage.progress_automation = std::move(progress);
        return stage;
    };
    struct Case {
        FilterStage stage;
        FilterStage equivalent;
    };
    const Points half = constant_curve(0.5f);
    const Case cases[] = {
        // f0 1000 Hz, F 4000 Hz, P 0.5: geometric, 2000 Hz.
        {with_progress(step_curve(1000.0f, 0.005f, 4000.0f), half),
         stage_of(FilterKind::LowPass, step_curve(1000.0f, 0.005f, 2000.0f))},
        // f0 0: linear, F * P (the first block's 0 Hz is clamped to 10 Hz).
        {with_progress(step_curve(0.0f, 0.005f, 4000.0f), half),
         stage_of(FilterKind::LowPass, step_curve(10.0f, 0.005f, 2000.0f))},
        // Progress rising to 1 at 0.5 then falling holds at 1.
        {with_progress(step_curve(100.0f, 0.005f, 6400.0f), {{0.0f, 0.0f, CurveShape::Linear},
                                                             {0.5f, 1.0f, CurveShape::Linear},
                                                             {1.0f, 0.0f, CurveShape::Linear}}),
         with_progress(step_curve(100.0f, 0.005f, 6400.0f), {{0.0f, 0.0f, CurveShape::Linear},
                                                             {0.5f, 1.0f, CurveShape::Linear},
                                                             {1.0f, 1.0f, CurveShape::Linear}})},
    };
    for (const Case& c : cases) {
        // An update every frame makes each block one frame long, so the stage and its equivalent
        // must match sample for sample.
        EXPECT_EQ(filtered(source, {c.stage}, 1).channels,
                  filtered(source, {c.equivalent}, 1).channels);
    }
}

TEST(Filters, StagesCascadeAndEachStartsFromSilence) {
    const AudioBuffer source = noise(500, 44100, 2);
    const FilterStage high =
        stage_of(FilterKind::HighPass,
                 build_sweep_curve(CurveShape::Exponential, 20.0f, 180.0f, 0.45f, 0.55f));
    const FilterStage low = stage_of(
        FilterKind::LowPass, build_sweep_curve(CurveShape::Logistic, 18000.0f, 400.0f, 0.3f, 1.0f));
    const AudioBuffer both = filtered(source, {high, low});
    // Both stages in one call equal the high-pass run alone followed by the low-pass on its
    // output, so stages apply in list order, each to the output of the one before.
    EXPECT_EQ(both.channels, filtered(filtered(source, {high}), {low}).channels);

    // Each channel runs from zero state: equal inputs give equal outputs.
    AudioBuffer twins = source;
    twins.channels[1] = twins.channels[0];
    const AudioBuffer twins_out = filtered(twins, {high, low});
    EXPECT_EQ(twins_out.channels[0], twins_out.channels[1]);
    // The twins' output also matches the unmodified run's first channel, so one channel's samples
    // do not affect another's.
    EXPECT_EQ(twins_out.channels[0], both.channels[0]);
}

// Gain of a steady tone after the filter has settled, in dB.
double measured_gain_db(const FilterStage& stage, double tone_hz) {
    constexpr std::uint32_t kRate = 44100;
    constexpr std::size_t kFrames = 44100;
    // One second of a cosine at `tone_hz`; 0 Hz gives a constant 1, and 22050 Hz alternates
    // between 1 and -1.
    AudioBuffer buffer{{SampleVector(kFrames)}, kRate};
    for (std::size_t i = 0; i < kFrames; ++i) {
        buffer.channels[0][i] =
            static_cast<float>(std::cos(2.0 * std::numbers::pi * tone_hz * i / kRate));
    }
    const SampleVector input = buffer.channels[0];
    buffer = filtered(std::move(buffer), {stage});
    double in_power = 0.0;
    double out_power = 0.0;
    // Power is summed over the second half only, so the filter's start from rest does not enter
    // the ratio.
    for (std::size_t i = kFrames / 2; i < kFrames; ++i) {
        in_power += static_cast<double>(input[i]) * input[i];
        out_power += static_cast<double>(buffer.channels[0][i]) * buffer.channels[0][i];
    }
    return 10.0 * std::log10(out_power / in_power);
}

TEST(Filters, MeasuredResponseFollowsTheCookbook) {
    // Butterworth responses of the bilinear-transformed sections (Q = 1/sqrt 2).
    const double warp_ratio = std::tan(std::numbers::pi * 5000.0 / 44100.0) /
                              std::tan(std::numbers::pi * 1000.0 / 44100.0);
    struct Case {
        FilterStage stage;
        double tone_hz;
        double expected_db;
    };
    const Case cases[] = {
        {stage_of(FilterKind::LowPass, constant_curve(1000.0f)), 5000.0,
         -10.0 * std::log10(1.0 + std::pow(warp_ratio, 4))},  // about -28.7 dB
        {stage_of(FilterKind::HighPass, constant_curve(5000.0f)), 1000.0,
         -10.0 * std::log10(1.0 + std::pow(warp_ratio, 4))},
        {stage_of(FilterKind::LowPass, constant_curve(1000.0f)), 1000.0, -3.0103},
        {stage_of(FilterKind::Peaking, constant_curve(1000.0f), 6.0f), 1000.0, 6.0},
        {stage_of(FilterKind::LowShelf, constant_curve(1000.0f), -9.0f), 0.0, -9.0},
        {stage_of(FilterKind::HighShelf, constant_curve(1000.0f), 4.0f), 22050.0, 4.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(measured_gain_db(c.stage, c.tone_hz), c.expected_db, 0.05)
            << "kind " << static_cast<int>(c.stage.kind) << " at " << c.tone_hz << " Hz";
    }
}

}  // namespace
}  // namespace cadral
