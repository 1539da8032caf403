// A transition the caller chose, in the engine's widths, and the checks it
// must pass before it is rendered.
#pragma once

#include <cstdint>

#include "audio/buffer.h"
#include "planner/config.h"
#include "planner/plan_assembly.h"
#include "transition_inputs.h"
#include "types/error.h"
#include "types/strategy.h"

using SelectedTransition = cadral::ChosenTransition;

SelectedTransition assemble_selected_transition(const JsSelectedTransition& selected,
                                                cadral::TransitionStrategy strategy);

// InvalidSelectedTransition with the first check that fails; `output_rate`
// is the rate the transition is rendered at.
cadral::Result<void> check_selected_transition(const SelectedTransition& selected,
                                               const cadral::EngineConfig& config,
                                               std::uint32_t output_rate,
                                               const cadral::AudioBuffer& outgoing,
                                               const cadral::AudioBuffer& incoming);
