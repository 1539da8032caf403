// Renders a planned transition: both sides prepared, filtered, shaped by their
// fades and gain curves, summed and held under the output ceiling.
#pragma once

#include <cstdint>
#include <span>

#include "audio/buffer.h"
#include "dsp/mixer.h"
#include "planner/engine.h"
#include "planner/plan.h"
#include "types/error.h"

namespace cadral {

struct RenderOutput {
    AudioBuffer audio;               // the plan's channels, frame count and rate
    double outgoing_consumed = 0.0;  // source seconds used on each side
    double incoming_consumed = 0.0;
    double outgoing_resume = 0.0;  // where each track continues afterwards
    double incoming_resume = 0.0;
    float ceiling_gain_db = 0.0f;  // deepest gain of the ceiling; 0 when it changed nothing
};

Result<RenderOutput> render_transition_plan(TransitionEngine& engine, const AudioBuffer& outgoing,
                                            const AudioBuffer& incoming,
                                            const TransitionPlan& plan);

struct PreparedSides {
    Result<PreparedSegment> outgoing;
    Result<PreparedSegment> incoming;
};

// Both sides of the plan at `frames` frames, each through a stretcher of its
// own fitted to the plan's layout: the incoming side on a second thread, so
// that two stretched sides take the time of one. Each stretcher starts every
// segment afresh, so the samples are those of preparing the sides one after
// the other through one stretcher.
PreparedSides prepare_transition_sides(TransitionEngine& engine, const AudioBuffer& outgoing,
                                       const AudioBuffer& incoming, const TransitionPlan& plan,
                                       std::uint64_t frames);

struct MixedTransition {
    AudioBuffer audio;
    float ceiling_gain_db = 0.0f;
};

// Both prepared (filtered and spliced) sides shaped by their fades and gain
// curves, summed into `frames` frames and held under the output ceiling.
Result<MixedTransition> mix_transition_sides(TransitionEngine& engine, const TransitionPlan& plan,
                                             const PreparedSegment& outgoing,
                                             const PreparedSegment& incoming, std::uint64_t frames);

// output[c][i] += source[c][i] * gain[i] over the channels both buffers have
// and the frames all three have.
void mix_add_with_gain(AudioBuffer& output, const AudioBuffer& source, std::span<const float> gain);

}  // namespace cadral
