#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "dsp/output_limiter.h"
#include "dsp/renderer.h"
#include "planner/engine.h"
#include "render_fixtures.h"
#include "test_support.h"

namespace cadral {
namespace {

constexpr std::uint32_t kRate = 44100;
const float kCeiling = std::pow(10.0f, -0.5f / 20.0f);

// A held stereo chord whose loudest sample is `peak`.
AudioBuffer chord(double seconds, double root_hz, float peak) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    AudioBuffer buffer{std::vector<SampleVector>(2, SampleVector(frames)), kRate};
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double sample = 0.0;
            for (const double step : {1.0, 1.26, 1.5}) {
                sample += std::sin(2.0 * std::numbers::pi * root_hz * step * (1.0 + 0.002 * c) * t +
                                   static_cast<double>(c));
            }
            buffer.channels[c][i] = static_cast<float>(sample);
        }
    }
    return normalised_to_peak(std::move(buffer), peak);
}

// Per frame of [from, from + n), the loudest sample of any channel within
// at least `reach` frames of it.
std::vector<float> level_near(const AudioBuffer& audio, std::size_t from, std::size_t n,
                              std::size_t reach) {
    std::vector<float> blocks(n / reach + 1, 0.0f);
    for (const auto& channel : audio.channels) {
        for (std::size_t i = 0; i < n && from + i < channel.size(); ++i) {
            blocks[i / reach] = std::max(blocks[i / reach], std::fabs(channel[from + i]));
        }
    }
    std::vector<float> level(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = i / reach;
        level[i] = std::max({blocks[b], b > 0 ? blocks[b - 1] : 0.0f,
                             b + 1 < blocks.size() ? blocks[b + 1] : 0.0f});
    }
    return level;
}

double rms_db(const AudioBuffer& audio, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const auto& channel : audio.channels) {
        for (std::size_t i = from; i < to; ++i) {
            sum += static_cast<double>(channel[i]) * channel[i];
        }
    }
    return 10.0 * std::log10(sum / static_cast<double>(audio.channel_count() * (to - from)));
}

// Two loud chords crossfaded over 2 s, played as the player plays them: the
// outgoing source up to the start, the buffer, the incoming source from its
// resume position.
TEST(OutputLimiterTest, LevelContinuesAcrossBothSplices) {
    const double start = 0.5;
    const double duration = 2.0;
    for (const float peak : {0.9f, 0.95f, 1.0f}) {
        for (const FadeShape fade : {FadeShape::Linear, FadeShape::EqualPower}) {
            SCOPED_TRACE(testing::Message()
                         << "peak " << peak << ", fade " << static_cast<int>(fade));
            const AudioBuffer outgoing = chord(4.0, 220.0, peak);
            const AudioBuffer incoming = chord(4.0, 196.0, peak);
            TransitionPlan plan;
            plan.outgoing_start = start;
            plan.duration = duration;
            plan.channels = 2;
            plan.sample_rate = kRate;
            plan.outgoing_fade = fade;
            plan.incoming_fade = fade;
            TransitionEngine engine = default_engine();
            const auto limited = render_transition_plan(engine, outgoing, incoming, plan);
            engine.config.output_ceiling = false;
            const auto mixed = render_transition_plan(engine, outgoing, incoming, plan);
            ASSERT_TRUE(limited && mixed);
            const AudioBuffer& audio = limited->audio;
            const std::size_t n = audio.frame_count();
            const auto window = static_cast<std::size_t>(0.1 * kRate);
            const auto first = static_cast<std::size_t>(start * kRate);
            const std::size_t resume = frame_at(limited->incoming_resume, kRate);

            EXPECT_NEAR(rms_db(audio, 0, window), rms_db(outgoing, first - window, first), 0.5);
            EXPECT_NEAR(rms_db(incoming, resume, resume + window), rms_db(audio, n - window, n),
                        0.5);

            // Above the ceiling only as high as a source reaches on its own
            // near there (the incoming side starts at its frame 0).
            const std::vector<float> own_level =
                level_near(outgoing, first, n, static_cast<std::size_t>(0.0125 * kRate));
            const std::vector<float> incoming_level =
                level_near(incoming, 0, n, static_cast<std::size_t>(0.0125 * kRate));
            for (std::size_t c = 0; c < 2; ++c) {
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_LE(std::fabs(audio.channels[c][i]),
                              std::max({kCeiling, own_level[i], incoming_level[i]}))
                        << "channel " << c << ", frame " << i;
                }
            }

            // The gain, 1 on both sides of the buffer, moves by less than 1 %
            // a frame (measured where the mix is loud enough to read it).
            double previous_frame = -1.0;
            float previous_gain = 1.0f;
            float steepest = 0.0f;
            const auto step_to = [&](double frame, float gain) {
                steepest = std::max(steepest, std::fabs(gain - previous_gain) /
                                                  static_cast<float>(frame - previous_frame));
                previous_frame = frame;
                previous_gain = gain;
            };
            for (std::size_t i = 0; i < n; ++i) {
                const float mix = mixed->audio.channels[0][i];
                if (std::fabs(mix) >= 0.1f) {
                    step_to(static_cast<double>(i), audio.channels[0][i] / mix);
                }
            }
            step_to(static_cast<double>(n), 1.0f);
            EXPECT_LT(steepest, 0.01f);
        }
    }
}

// One loud frame in the middle of a steady stereo mix.
TEST(OutputLimiterTest, DipsOnlyAroundAPeakAndKeepsTheImage) {
    const std::size_t n = kRate;
    const std::size_t spike = n / 2;
    AudioBuffer output{{SampleVector(n, 0.5f), SampleVector(n, -0.25f)}, kRate};
    output.channels[0][spike] = 1.2f;
    const AudioBuffer before = output;
    EXPECT_NEAR(apply_output_ceiling(output, true, -0.5f), -2.0836f, 1e-3f);
    EXPECT_LE(output.channels[0][spike], kCeiling);
    EXPECT_GT(output.channels[0][spike], kCeiling * 0.9999f);
    // A little more than the attack: frames this far from the spike keep gain 1.
    const auto ahead = static_cast<std::size_t>(0.006 * kRate);
    for (std::size_t i = 0; i < n; ++i) {
        const float left = output.channels[0][i] / before.channels[0][i];
        const float right = output.channels[1][i] / before.channels[1][i];
        ASSERT_FLOAT_EQ(left, right) << "frame " << i;
        if (i + ahead < spike) {
            ASSERT_EQ(left, 1.0f) << "frame " << i;
        }
    }
    // The release takes its time (100 ms to recover all but a third): 50 ms
    // on, more than half the dip is left. It is back to within 0.02 dB half
    // a second later.
    const float dip = 1.0f - output.channels[1][spike] / -0.25f;
    const float left = 1.0f - output.channels[1][spike + frame_at(0.05, kRate)] / -0.25f;
    EXPECT_GT(left, 0.5f * dip);
    EXPECT_GT(output.channels[1][n - ahead] / -0.25f, 0.9977f);
}

TEST(OutputLimiterTest, ExamplesOfTheCeiling) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool enabled;
        float ceiling_dbfs;
    };
    const Case unchanged[] = {
        {"silence", {0.0f, 0.0f}, true, -0.5f},
        {"below the ceiling", {0.5f, -0.9f, nan}, true, -0.5f},
        {"disabled", {1.5f, -0.2f}, false, -0.5f},
        {"NaN ceiling", {1.5f}, true, nan},
    };
    for (const auto& c : unchanged) {
        AudioBuffer output{{copy_samples(c.samples)}, kRate};
        EXPECT_EQ(apply_output_ceiling(output, c.enabled, c.ceiling_dbfs), 0.0f) << c.name;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_TRUE(output.channels[0][i] == c.samples[i] ||
                        (std::isnan(c.samples[i]) && std::isnan(output.channels[0][i])))
                << c.name << " at " << i;
        }
    }
}

// A peak whose need, worked out in 32 bits, would land a rounding above the
// ceiling is held on or under it, whether what mixing adds (the slow stage)
// or a side's own peak (the fast one, where the side reaches it alone).
TEST(OutputLimiterTest, NoPeakRoundsAboveTheCeiling) {
    std::vector<float> peaks;
    for (float peak = kCeiling * 1.01f; peak < 2.0f && peaks.size() < 40; peak *= 1.0007f) {
        if ((kCeiling / peak) * peak > kCeiling) {
            peaks.push_back(peak);
        }
    }
    ASSERT_FALSE(peaks.empty());
    const std::size_t at = kRate / 20;
    for (const bool own_peak : {false, true}) {
        for (const float peak : peaks) {
            AudioBuffer output{{SampleVector(kRate / 10, 0.1f)}, kRate};
            output.channels[0][at] = peak;
            OwnLevels own;
            if (own_peak) {
                own.sides = silent_level_blocks(output.frame_count());
                raise_level_blocks(own.sides, output.channels[0]);
            }
            apply_output_ceiling(output, true, -0.5f, own);
            EXPECT_LE(output.channels[0][at], kCeiling)
                << "peak " << peak << (own_peak ? ", a side's own" : ", added by mixing");
        }
    }
}

// A ceiling at -120 dBFS silences a mix of silent sources; NaN samples stay
// NaN and do not pull the gain down.
TEST(OutputLimiterTest, SilencesAndPassesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t n = kRate / 10;
    AudioBuffer silenced{{SampleVector(n, 0.5f)}, kRate};
    EXPECT_EQ(apply_output_ceiling(silenced, true, -120.0f), -120.0f);
    EXPECT_EQ(silenced.channels[0], SampleVector(n, 0.0f));

    AudioBuffer with_nan{{SampleVector(n, 0.5f)}, kRate};
    with_nan.channels[0][n / 2] = nan;
    with_nan.channels[0][n / 4] = 2.0f;
    EXPECT_NEAR(apply_output_ceiling(with_nan, true, -0.5f), 20.0f * std::log10(kCeiling / 2.0f),
                1e-4f);
    EXPECT_TRUE(std::isnan(with_nan.channels[0][n / 2]));
    EXPECT_LE(with_nan.channels[0][n / 4], kCeiling);
    for (const float sample : with_nan.channels[0]) {
        EXPECT_TRUE(std::isnan(sample) || (sample > 0.0f && sample <= kCeiling));
    }
}

// The ceiling's examples hold through the renderer: a mix of quiet sources
// peaking at 1.2 is brought to -0.5 dBFS by -2.0836 dB, a ceiling at -120
// dBFS silences it, and a ceiling below loud sources holds within 0.5 dB.
TEST(OutputLimiterTest, TheExamplesHoldThroughTheRenderer) {
    // Two held levels summed through equal-power fades peak at sqrt(2) times
    // their own in the middle: 1.2 from 0.8485.
    const AudioBuffer level{{SampleVector(2 * kRate, 0.8485f)}, kRate};
    TransitionPlan plan;
    plan.duration = 1.0;
    plan.channels = 1;
    plan.sample_rate = kRate;
    plan.outgoing_fade = plan.incoming_fade = FadeShape::EqualPower;
    TransitionEngine engine = default_engine();
    engine.config.output_ceiling = false;
    const auto mixed = render_transition_plan(engine, level, level, plan);
    ASSERT_TRUE(mixed.has_value());
    const float peak = std::ranges::max(mixed->audio.channels[0]);
    EXPECT_NEAR(peak, 1.2f, 1e-3f);
    engine.config.output_ceiling = true;
    const auto held = render_transition_plan(engine, level, level, plan);
    ASSERT_TRUE(held.has_value());
    EXPECT_NEAR(held->ceiling_gain_db, 20.0f * std::log10(kCeiling / peak), 1e-3f);
    EXPECT_NEAR(held->ceiling_gain_db, -2.0836f, 0.005f);
    EXPECT_LE(std::ranges::max(held->audio.channels[0]), kCeiling);

    engine.config.output_ceiling_dbfs = -120.0f;
    const auto silenced = render_transition_plan(engine, level, level, plan);
    ASSERT_TRUE(silenced.has_value());
    EXPECT_EQ(silenced->ceiling_gain_db, -120.0f);
    EXPECT_EQ(silenced->audio.channels[0], SampleVector(kRate, 0.0f));

    // Loud chords, one side stretched: a -6 dBFS ceiling holds them within
    // 0.5 dB of it, though the sources peak at full scale.
    engine.config.output_ceiling_dbfs = -6.0f;
    plan.channels = 2;
    plan.outgoing_tempo_ratio = 1.03f;
    const auto lowered =
        render_transition_plan(engine, chord(3.0, 220.0, 0.999f), chord(3.0, 196.0, 0.999f), plan);
    ASSERT_TRUE(lowered.has_value());
    for (const SampleVector& channel : lowered->audio.channels) {
        EXPECT_LE(std::ranges::max(channel, {}, [](float x) { return std::fabs(x); }),
                  std::pow(10.0f, -5.5f / 20.0f));
    }
}

}  // namespace
}  // namespace cadral
