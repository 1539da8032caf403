// The working object of one render call: a checked configuration with the
// spectral-analysis state, the renderer's scratch vectors and the stretcher.
#pragma once

#include <vector>

#include "analysis/spectral_analyzer.h"
#include "dsp/stretcher.h"
#include "planner/config.h"
#include "types/error.h"

namespace cadral {

struct TransitionEngine {
    EngineConfig config;
    SpectralAnalyzer analyzer;
    std::vector<float> gain_buffer;        // per-sample gain of one side
    std::vector<float> automation_buffer;  // one automation curve per sample
    StretcherSlot stretcher;
};

// Checks the configuration (UnsupportedConfiguration on the first failed
// check) and builds the engine around it.
Result<TransitionEngine> build_transition_engine(EngineConfig config);

}  // namespace cadral
