// The nine partial scores of a transition candidate, their weighted total
// and the strategy that suits it.
#pragma once

#include "analysis/spectrum.h"
#include "planner/config.h"
#include "planner/plan.h"
#include "types/beat.h"

namespace cadral {

// What the scores read of one side: its grid, the analysed window around
// its anchors, and the summary of the candidate's source span.
struct ScoredSide {
    const BeatAnalysis& grid;
    const SpectralWindow& window;
    const SpectralSummary& span;
};

CandidateScore score_candidate(const EngineConfig& config, const TransitionCandidate& candidate,
                               const ScoredSide& outgoing, const ScoredSide& incoming);

}  // namespace cadral
