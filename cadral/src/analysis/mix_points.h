// Where a transition may start into or end out of a track.
#pragma once

#include "analysis/structure_inputs.h"
#include "types/track_analysis.h"

namespace cadral {

// Needs the intro end, outro start and mix-out time in `track`; writes the
// mix-in time and confidence and both candidate lists, each in its fixed
// order.
void place_mix_points(TrackAnalysis& track, const StructureInputs& inputs);

}  // namespace cadral
