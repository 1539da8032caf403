// A rendered transition as the host receives it, with its summary text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sample_memory.h"
#include "dsp/renderer.h"
#include "planner/plan.h"

namespace cadral {

struct TransitionReport {
    std::vector<SampleVector> channels;
    std::string strategy_name;
    std::string summary;
    double duration = 0.0;
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double outgoing_resume = 0.0;
    double incoming_resume = 0.0;
    double outgoing_tempo_ratio = 1.0;
    double incoming_tempo_ratio = 1.0;
    double target_bpm = 0.0;
    std::uint32_t sample_rate = 0;  // of the rendered audio
    std::uint32_t beats = 0;
};

TransitionReport build_transition_report(const TransitionPlan& plan, const RenderOutput& output);

}  // namespace cadral
