// The transition search: where each track's part begins, how many beats it
// lasts, at which tempo, with which strategy and how loud each side is.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/spectrum.h"
#include "audio/buffer.h"
#include "planner/engine.h"
#include "planner/plan.h"
#include "planner/region.h"
#include "types/beat.h"
#include "types/error.h"

namespace cadral {

struct TransitionConstraints {
    RegionConstraint outgoing;
    RegionConstraint incoming;
    // When present, only the allowed lengths that are also listed here are tried.
    std::optional<std::vector<std::uint32_t>> beat_lengths;
};

// Everything one search reads, borrowed from the caller.
struct PlanRequest {
    const AudioBuffer& outgoing_audio;
    const AudioBuffer& incoming_audio;
    const BeatAnalysis& outgoing_beats;
    const BeatAnalysis& incoming_beats;
    // Frames covering the regions the search can reach.
    const SpectralWindow& outgoing_spectrum;
    const SpectralWindow& incoming_spectrum;
    const TransitionConstraints& constraints;
    std::uint64_t channels;
    std::uint32_t sample_rate;
};

// NoViableTransition when no combination survives; the DspFailure of the
// loudness meter when the winner cannot be measured.
Result<TransitionPlan> plan_transition(const TransitionEngine& engine, const PlanRequest& request);

}  // namespace cadral
