// Fixtures and signals shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "analysis/fft.h"
#include "planner/engine.h"
#include "signals.h"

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

}  // namespace cadral
