// A transition the caller chose, in the engine's widths, and the checks it
// must pass before it is rendered.
#pragma once

#include <cstdint>

#include "audio/buffer.h"
#include "planner/config.h"
#include "transition_inputs.h"
#include "types/error.h"
#include "types/strategy.h"

struct SelectedTransition {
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
    cadral::TransitionStrategy strategy = cadral::TransitionStrategy::EqualPowerCrossfade;
};

SelectedTransition assemble_selected_transition(const JsSelectedTransition& selected,
                                                cadral::TransitionStrategy strategy);

// InvalidSelectedTransition with the first check that fails; `output_rate`
// is the rate the transition is rendered at.
cadral::Result<void> check_selected_transition(const SelectedTransition& selected, const cadral::EngineConfig& config,
                                               std::uint32_t output_rate, const cadral::AudioBuffer& outgoing,
                                               const cadral::AudioBuffer& incoming);
