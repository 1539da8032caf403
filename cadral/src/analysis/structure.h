// Track structure: intro end, outro start, phrases and mix points, from the
// level envelope and the downbeats.
#pragma once

#include "analysis/levels.h"
#include "types/track_analysis.h"

namespace cadral {

// Reads the beat grid, audible start, content end and mix-out time already
// in `track`; writes the intro end, outro start, phrase boundaries, phrases,
// mix-in time and confidence and both candidate lists.
void analyze_track_structure(TrackAnalysis& track, const LevelProfile& levels);

}  // namespace cadral
