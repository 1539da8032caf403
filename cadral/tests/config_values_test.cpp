/*
 * Tests the engine's configuration checks, its default settings and the loudness meter's
 * per-channel weighting. A table of thirteen setting changes, each expected to fail with its own
 * message, is applied alone and in every pair to show that build_transition_engine reports the
 * earliest check that fails. A second test pins every default field value and the integer values
 * of TempoTarget. The meter test puts a 2 s tone into one channel of a silent buffer with 4 to 7
 * channels and compares measure_window_loudness with the same tone measured in mono.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "planner/config.h"
#include "planner/engine.h"

namespace cadral {
namespace {

// A change that should fail one check, paired with the message expected for it, without the
// "unsupported configuration: " prefix.
struct Breach {
    std::function<void(EngineConfig&)> apply;
    const char* message;
};

// One way to fail each check, in the order of the checks.
const std::vector<Breach>& breaches() {
    // Built once. The index order is what the pair test reads as check order, so entries must stay
    // in the order the checks run.
    static const std::vector<Breach> all = {
        {[](EngineConfig& c) { c.analysis.fft_size = 48; },
         "fft_size must be a power of two >= 64, got 48"},
        {[](EngineConfig& c) { c.analysis.hop_size = 0; }, "hop_size must be in 1..=2048, got 0"},
        {[](EngineConfig& c) { c.analysis.mid_crossover_hz = 100.0f; },
         "bass_crossover_hz must be positive and below mid_crossover_hz"},
        {[](EngineConfig& c) { c.analysis.bars_per_phrase = 0; },
         "bars_per_phrase must be non-zero"},
        {[](EngineConfig& c) { c.min_duration = 0.0; }, "require 0 < min_duration < max_duration"},
        {[](EngineConfig& c) { c.allowed_beat_lengths = {0}; },
         "allowed_beat_lengths must be non-empty and contain no zeroes"},
        {[](EngineConfig& c) { c.max_anchors = 0; },
         "max_anchors and max_candidates must be non-zero"},
        {[](EngineConfig& c) { c.outgoing_search_window = -1.0; },
         "search windows must be positive"},
        {[](EngineConfig& c) { c.preferred_ratio_deviation = 0.1f; },
         "require 0 < preferred <= acceptable <= max ratio deviation < 1"},
        {[](EngineConfig& c) { c.filters.update_interval = 0; },
         "filters.update_interval must be non-zero"},
        {[](EngineConfig& c) { c.filters.q = -1.0f; }, "filters.q must be positive"},
        {[](EngineConfig& c) { c.weights.fill(0.0f); },
         "scoring weights must sum to a positive value"},
        {[](EngineConfig& c) { c.output_sample_rate = 7999; },
         "output_sample_rate must be at least 8000 Hz"},
    };
    return all;
}

// Returns an empty string when the engine builds, so a config that wrongly passes fails the
// comparison against any expected message.
std::string build_error(EngineConfig config) {
    auto engine = build_transition_engine(std::move(config));
    return engine ? "" : to_string(engine.error());
}

// Every pair of failing settings reports the earlier check.
TEST(EngineConfigOrderTest, TheFirstFailingCheckOfEveryPairIsReported) {
    const auto& all = breaches();
    // Fixes the table at 13 entries, so the inner loop below covers 13 × 12 / 2 = 78 pairs.
    ASSERT_EQ(all.size(), 13u);
    for (std::size_t first = 0; first < all.size(); ++first) {
        EngineConfig alone;
        all[first].apply(alone);
        EXPECT_EQ(build_error(alone),
                  std::string("unsupported configuration: ") + all[first].message);
        for (std::size_t second = first + 1; second < all.size(); ++second) {
            EngineConfig config;
            // The later breach is applied before the earlier one, so where both touch one field
            // the earlier one's value stands. The expected message is still the earlier check's,
            // so no later check may run first.
            all[second].apply(config);
            all[first].apply(config);
            EXPECT_EQ(build_error(config),
                      std::string("unsupported configuration: ") + all[first].message)
                << "checks " << first + 1 << " and " << second + 1;
        }
    }
}

TEST(EngineConfigDefaultsTest, EveryFieldHasItsDefault) {
    const EngineConfig c;
    EXPECT_EQ(c.allowed_beat_lengths, (std::vector<std::uint32_t>{4, 8, 16, 32}));
    EXPECT_EQ(c.min_duration, 1.5);
    EXPECT_EQ(c.max_duration, 16.0);
    EXPECT_EQ(c.outgoing_search_window, 45.0);
    EXPECT_EQ(c.incoming_search_window, 45.0);
    EXPECT_EQ(c.outgoing_end_margin, 0.25);
    EXPECT_EQ(c.incoming_start_offset, 0.0);
    EXPECT_EQ(c.max_anchors, 16u);
    EXPECT_EQ(c.max_candidates, 1024u);
    EXPECT_FALSE(c.output_sample_rate.has_value());
    EXPECT_EQ(c.loudness_match_threshold_db, 1.0f);
    EXPECT_EQ(c.loudness_match_max_db, 6.0f);
    EXPECT_EQ(c.output_ceiling_dbfs, -0.5f);
    EXPECT_TRUE(c.loudness_match);
    EXPECT_TRUE(c.output_ceiling);
    EXPECT_EQ(c.preferred_ratio_deviation, 0.04f);
    EXPECT_EQ(c.acceptable_ratio_deviation, 0.08f);
    EXPECT_EQ(c.max_ratio_deviation, 0.12f);
    EXPECT_EQ(c.tempo_target, TempoTarget::Incoming);
    // Pins the enumerators' integer values as well as the default, so reordering TempoTarget fails
    // here.
    EXPECT_EQ(static_cast<int>(TempoTarget::Incoming), 0);
    EXPECT_EQ(static_cast<int>(TempoTarget::Outgoing), 1);
    EXPECT_EQ(static_cast<int>(TempoTarget::GeometricMean), 2);
    EXPECT_EQ(static_cast<int>(TempoTarget::Unmatched), 3);
    EXPECT_TRUE(c.preserve_pitch);
    EXPECT_TRUE(c.allow_half_double_time);
    EXPECT_EQ(c.analysis.fft_size, 2048u);
    EXPECT_EQ(c.analysis.hop_size, 512u);
    EXPECT_EQ(c.analysis.bass_crossover_hz, 200.0f);
    EXPECT_EQ(c.analysis.mid_crossover_hz, 2000.0f);
    EXPECT_EQ(c.analysis.transient_threshold, 1.5f);
    EXPECT_EQ(c.analysis.bars_per_phrase, 4u);
    EXPECT_EQ(c.filters.update_interval, 32u);
    EXPECT_EQ(c.filters.bass_cut_hz, 180.0f);
    EXPECT_EQ(c.filters.lowpass_closed_hz, 400.0f);
    EXPECT_EQ(c.filters.lowpass_open_hz, 18000.0f);
    EXPECT_EQ(c.filters.highpass_open_hz, 20.0f);
    EXPECT_EQ(c.filters.q, 0.70710677f);
    EXPECT_EQ(c.short_fade_max_duration, 2.5);
    EXPECT_EQ(c.preferred_beats, 16u);
    EXPECT_EQ(c.bass_swap_min_low_share, 0.3f);
    EXPECT_EQ(c.blend_spectral_threshold, 0.5f);
    // Compares all nine weights in order as one value.
    EXPECT_EQ(c.weights, (ScoreWeights{1.0f, 1.2f, 1.5f, 0.8f, 0.6f, 1.0f, 0.7f, 0.9f, 0.5f}));
    EXPECT_TRUE(c.allow_resampling);
    EXPECT_FALSE(c.diagnostics);
}

// A 997 Hz sine at amplitude 0.1, always sampled at 16000 Hz, whose mean power is 0.1² / 2 =
// 0.005.
std::vector<float> tone(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] =
            static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 16000.0));
    }
    return samples;
}

// The same tone in one channel of a silent multichannel buffer. Left,
// right and centre count fully, the surround channels with the weight 1.41
// (10 log10 1.41 = +1.49 dB), and an unused channel not at all, which
// leaves no gated block and the RMS fallback.
TEST(MeterChannelRolesTest, FourFiveAndSixOrMoreChannels) {
    // 2 × 16000 frames is 2 s, matching the 0.0 to 2.0 window measured below.
    const SampleVector signal = copy_samples(tone(2 * 16000));
    const AudioBuffer mono{.channels = {signal}, .sample_rate = 16000};
    const auto reference = measure_window_loudness(mono, 0.0, 2.0);
    // The reference must come from gated blocks rather than the estimated fallback, so the level
    // differences below compare like with like.
    ASSERT_TRUE(reference && !reference->estimated);
    struct Case {
        std::size_t channels;
        std::size_t index;
        const char* role;
        double gain_db;  // NaN: unused
    };
    const double surround = 10.0 * std::log10(1.41);
    // NaN marks an unused channel; it is detected with isnan because NaN compares unequal to
    // everything, including itself.
    const double unused = std::nan("");
    const Case cases[] = {
        {4, 0, "left", 0.0},
        {4, 1, "right", 0.0},
        {4, 2, "left surround", surround},
        {4, 3, "right surround", surround},
        {5, 2, "centre", 0.0},
        {5, 3, "left surround", surround},
        {5, 4, "right surround", surround},
        {6, 2, "centre", 0.0},
        {6, 3, "unused", unused},
        {6, 4, "left surround", surround},
        {6, 5, "right surround", surround},
        {7, 6, "unused", unused},
    };
    for (const Case& c : cases) {
        // Every channel starts silent and as long as the signal, so only the channel at c.index
        // carries the tone.
        AudioBuffer buffer{
            .channels = std::vector<SampleVector>(c.channels, SampleVector(signal.size(), 0.0f)),
            .sample_rate = 16000};
        buffer.channels[c.index] = signal;
        const auto loudness = measure_window_loudness(buffer, 0.0, 2.0);
        ASSERT_TRUE(loudness);
        SCOPED_TRACE(std::to_string(c.channels) + " channels, channel " + std::to_string(c.index) +
                     " " + c.role);
        if (std::isnan(c.gain_db)) {
            // sqrt(power of the tone / channels), power 0.1^2 / 2.
            EXPECT_TRUE(loudness->estimated);
            // The fallback spreads the tone's power over every channel, silent ones included. For
            // example, with 6 channels 0.1 / sqrt(12) ≈ 0.0289 gives about -30.8 dB.
            EXPECT_NEAR(loudness->lufs, 20.0 * std::log10(0.1 / std::sqrt(2.0 * c.channels)), 0.01);
        } else {
            EXPECT_FALSE(loudness->estimated);
            // Taken as a difference from the mono reference, so any fixed offset in the meter's
            // absolute scale cancels and only the channel weight remains.
            EXPECT_NEAR(loudness->lufs - reference->lufs, c.gain_db, 0.01);
        }
    }
}

}  // namespace
}  // namespace cadral
