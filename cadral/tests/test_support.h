// Fixtures and signals shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "analysis/fft.h"
#include "planner/engine.h"

namespace cadral {

// One analyzer context for a whole suite: building it plans every transform.
class AnalyzerContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { context_ = new AnalyzerContext(build_analyzer_context()); }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    inline static AnalyzerContext* context_ = nullptr;
};

inline TransitionEngine default_engine() {
    auto engine = build_transition_engine(EngineConfig{});
    EXPECT_TRUE(engine.has_value());
    return std::move(*engine);
}

// The frame a player lands on for a time, rounding to the nearest.
inline std::size_t frame_at(double seconds, std::uint32_t rate) {
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// amplitude * sin(2 pi hz n / rate + phase) for n in [0, frames).
inline std::vector<float> sine(std::size_t frames, double hz, double rate, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        samples[n] = static_cast<float>(
            amplitude *
            std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate + phase));
    }
    return samples;
}

}  // namespace cadral
