/*
 * These tests check the engine configuration's validation, its defaults, and the engine built from
 * those defaults. Each rejection case changes one field of a default configuration and expects one
 * full message, with the "unsupported configuration: " prefix, naming only the first check that
 * fails. The engine tests look at the analyzer that was built: its window shape, its buffer sizes
 * from the FFT size, scratch buffers still empty, a refused transform size, and the flat spectrum
 * of an impulse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "planner/config.h"
#include "planner/engine.h"

namespace cadral {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// An empty string means the engine was built. Otherwise this returns the error's text, so passing
// and failing cases compare the same way.
std::string build_error(const EngineConfig& config) {
    auto engine = build_transition_engine(config);
    return engine ? "" : to_string(engine.error());
}

// The NaN cases differ in outcome. A NaN crossover and a NaN deviation are rejected, while a NaN
// search window and a NaN q pass, so each check's comparison decides how it treats NaN.
TEST(EngineConfigTest, RejectsEachBadSettingWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(EngineConfig&)> change;
        const char* message;  // empty: the configuration passes
    };
    const std::string p = "unsupported configuration: ";
    const Case cases[] = {
        {"fft 48", [](EngineConfig& c) { c.analysis.fft_size = 48; },
         "fft_size must be a power of two >= 64, got 48"},
        {"fft 1000", [](EngineConfig& c) { c.analysis.fft_size = 1000; },
         "fft_size must be a power of two >= 64, got 1000"},
        {"fft 64", [](EngineConfig& c) { c.analysis.fft_size = 64, c.analysis.hop_size = 64; }, ""},
        {"hop = fft", [](EngineConfig& c) { c.analysis.hop_size = 2048; }, ""},
        {"hop 4096", [](EngineConfig& c) { c.analysis.hop_size = 4096; },
         "hop_size must be in 1..=2048, got 4096"},
        {"hop 0", [](EngineConfig& c) { c.analysis.hop_size = 0; },
         "hop_size must be in 1..=2048, got 0"},
        {"equal crossovers",
         [](EngineConfig& c) { c.analysis.bass_crossover_hz = c.analysis.mid_crossover_hz = 2000; },
         "bass_crossover_hz must be positive and below mid_crossover_hz"},
        {"NaN crossover", [](EngineConfig& c) { c.analysis.bass_crossover_hz = kNan; },
         "bass_crossover_hz must be positive and below mid_crossover_hz"},
        {"first failure only",
         [](EngineConfig& c) { c.analysis.fft_size = 100, c.analysis.bars_per_phrase = 0; },
         "fft_size must be a power of two >= 64, got 100"},
        {"bars 0", [](EngineConfig& c) { c.analysis.bars_per_phrase = 0; },
         "bars_per_phrase must be non-zero"},
        {"durations", [](EngineConfig& c) { c.max_duration = c.min_duration; },
         "require 0 < min_duration < max_duration"},
        {"lengths with 0",
         [](EngineConfig& c) {
             // The list is non-empty, but a single zero is enough to reject it.
             c.allowed_beat_lengths = {8, 0};
         },
         "allowed_beat_lengths must be non-empty and contain no zeroes"},
        {"no lengths", [](EngineConfig& c) { c.allowed_beat_lengths.clear(); },
         "allowed_beat_lengths must be non-empty and contain no zeroes"},
        {"anchors 0", [](EngineConfig& c) { c.max_candidates = 0; },
         "max_anchors and max_candidates must be non-zero"},
        {"window 0", [](EngineConfig& c) { c.incoming_search_window = 0; },
         "search windows must be positive"},
        {"NaN window", [](EngineConfig& c) { c.outgoing_search_window = kNan; }, ""},
        {"equal deviations",
         [](EngineConfig& c) {
             // All three deviations equal at 0.04 pass, so preferred <= acceptable <= max allows
             // equality between them.
             c.preferred_ratio_deviation = c.acceptable_ratio_deviation = c.max_ratio_deviation =
                 0.04f;
         },
         ""},
        {"max deviation 1", [](EngineConfig& c) { c.max_ratio_deviation = 1.0f; },
         "require 0 < preferred <= acceptable <= max ratio deviation < 1"},
        {"NaN deviation", [](EngineConfig& c) { c.acceptable_ratio_deviation = kNan; },
         "require 0 < preferred <= acceptable <= max ratio deviation < 1"},
        {"update interval 0", [](EngineConfig& c) { c.filters.update_interval = 0; },
         "filters.update_interval must be non-zero"},
        {"q 0", [](EngineConfig& c) { c.filters.q = 0; }, "filters.q must be positive"},
        {"NaN q", [](EngineConfig& c) { c.filters.q = kNan; }, ""},
        {"weights 0", [](EngineConfig& c) { c.weights.fill(0.0f); },
         "scoring weights must sum to a positive value"},
        {"one weight", [](EngineConfig& c) { c.weights.fill(0.0f), c.weights[4] = 0.1f; }, ""},
        {"rate 7999", [](EngineConfig& c) { c.output_sample_rate = 7999; },
         "output_sample_rate must be at least 8000 Hz"},
        {"rate 8000", [](EngineConfig& c) { c.output_sample_rate = 8000; }, ""},
    };
    // Each case starts from a fresh default configuration, so one case's change never carries into
    // the next.
    for (const Case& c : cases) {
        EngineConfig config;
        c.change(config);
        // An empty expected message marks a case that must pass. Otherwise the shared prefix is
        // added to it.
        const std::string expected = *c.message ? p + c.message : "";
        EXPECT_EQ(build_error(config), expected) << c.name;
    }
}

// This pins the default values, including optional fields that start unset and an FFT size of 2048
// with a hop of 512.
TEST(EngineConfigTest, DefaultsAreTheRenderTasksSettings) {
    const EngineConfig config;
    EXPECT_EQ(config.allowed_beat_lengths, (std::vector<std::uint32_t>{4, 8, 16, 32}));
    EXPECT_EQ(config.max_candidates, 1024u);
    EXPECT_FALSE(config.output_sample_rate.has_value());
    EXPECT_EQ(config.tempo_target, TempoTarget::Incoming);
    EXPECT_EQ(config.analysis.fft_size, 2048u);
    EXPECT_EQ(config.analysis.hop_size, 512u);
    EXPECT_EQ(config.filters.q, 0.70710677f);
    EXPECT_EQ(config.weights[2], 1.5f);
    EXPECT_EQ(config.weights[8], 0.5f);
    EXPECT_FALSE(config.diagnostics);
}

// For a periodic Hann window of 2048 points, w[n] = 0.5(1 - cos(2πn/2048)). That gives 0 at n = 0,
// 1 at n = 1024 and 0.5 at n = 512. The spectra hold 2048 / 2 + 1 = 1025 bins, and no scratch or
// stretcher handle exists until rendering uses it.
TEST(TransitionEngineTest, DefaultEngineHasAPeriodicHannAndEmptyScratch) {
    auto engine = build_transition_engine(EngineConfig{});
    ASSERT_TRUE(engine.has_value());
    const SpectralAnalyzer& analyzer = engine->analyzer;
    ASSERT_EQ(analyzer.window.size(), 2048u);
    EXPECT_EQ(analyzer.window[0], 0.0f);
    EXPECT_EQ(analyzer.window[1024], 1.0f);
    EXPECT_FLOAT_EQ(analyzer.window[512], 0.5f);
    EXPECT_EQ(analyzer.magnitudes.size(), 1025u * SpectralAnalyzer::magnitude_columns);
    EXPECT_EQ(analyzer.fft_output.size(), 1025u);
    EXPECT_TRUE(analyzer.mono.empty());
    EXPECT_TRUE(engine->gain_buffer.empty());
    EXPECT_TRUE(engine->automation_buffer.empty());
    EXPECT_FALSE(engine->stretcher.handle);
}

// 2^32 points is refused when the engine is built, and the error reports the size in full.
TEST(TransitionEngineTest, RefusesATransformLongerThanTheLibraryTakes) {
    EngineConfig config;
    config.analysis.fft_size = std::uint64_t{1} << 32;
    EXPECT_EQ(build_error(config),
              "dsp failure: FFT: cannot plan a transform of 4294967296 points");
}

// An impulse of 2 at index 0 transforms to 2 in every bin, so bins across the range, including
// both ends, must all read exactly 2.
TEST(TransitionEngineTest, TransformsAnImpulseIntoAFlatSpectrum) {
    auto engine = build_transition_engine(EngineConfig{});
    ASSERT_TRUE(engine.has_value());
    SpectralAnalyzer& analyzer = engine->analyzer;
    std::ranges::fill(analyzer.fft_input, 0.0f);
    analyzer.fft_input[0] = 2.0f;
    analyzer.transform();
    for (std::size_t k : {0u, 1u, 700u, 1024u}) {
        EXPECT_EQ(analyzer.fft_output[k], 2.0f) << k;
    }
}

}  // namespace
}  // namespace cadral
