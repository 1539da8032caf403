// From a chosen transition to its plan: the loudness match of both windows
// and the strategy's gain and filter automation. The search and a caller's
// own selection end here alike.
#pragma once

#include <cstdint>

#include "audio/buffer.h"
#include "planner/config.h"
#include "planner/plan.h"
#include "types/error.h"
#include "types/strategy.h"

namespace cadral {

// Where and how one transition plays.
struct ChosenTransition {
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double duration = 0.0;
    std::uint32_t beats = 0;
    float outgoing_bpm = 0.0f;
    float incoming_bpm = 0.0f;
    float target_bpm = 0.0f;
    float outgoing_tempo_ratio = 1.0f;
    float incoming_tempo_ratio = 1.0f;
    float outgoing_pitch_semitones = 0.0f;
    float incoming_pitch_semitones = 0.0f;
    TransitionStrategy strategy = TransitionStrategy::EqualPowerCrossfade;
};

// The plan without diagnostics; the DspFailure of the loudness meter when a
// window cannot be measured.
Result<TransitionPlan> assemble_transition_plan(const EngineConfig& config,
                                                const AudioBuffer& outgoing,
                                                const AudioBuffer& incoming,
                                                const ChosenTransition& chosen,
                                                std::uint64_t channels, std::uint32_t sample_rate);

}  // namespace cadral
