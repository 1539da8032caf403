// The working object of one render call: a checked configuration with the
// spectral-analysis state, the renderer's scratch vectors and the stretcher.
#pragma once

#include <vector>

#include "analysis/spectral_analyzer.h"
#include "audio/sample_memory.h"
#include "dsp/stretcher.h"
#include "planner/config.h"
#include "types/error.h"

namespace cadral {

struct TransitionEngine {
    EngineConfig config;
    SpectralAnalyzer analyzer;
    SampleVector gain_buffer;          // per-sample gain of one side
    SampleVector automation_buffer;    // one automation curve per sample
    StretcherSlot stretcher;           // the outgoing side's
    StretcherSlot incoming_stretcher;  // so that both sides can be stretched at once
};

// Checks the configuration (UnsupportedConfiguration on the first failed
// check) and builds the engine around it.
Result<TransitionEngine> build_transition_engine(EngineConfig config);

}  // namespace cadral
