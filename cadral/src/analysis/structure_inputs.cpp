/*
 * Fills StructureInputs from the track and level profile, copying the scalars and borrowing the
 * envelope and downbeats. It also defines the two block helpers the structure steps share:
 * block_index maps seconds to a block limited to the count, and window_mean averages a block range
 * cut at the envelope's end.
 */
#include "analysis/structure_inputs.h"

#include <algorithm>

#include "analysis/counting.h"
#include "analysis/mean.h"

namespace cadral {

std::size_t StructureInputs::block_index(double time) const {
    return std::min<std::uint64_t>(floor_to_count(time / kLevelBlockSeconds), levels.size());
}

double StructureInputs::window_mean(std::size_t first, std::size_t end) const {
    end = std::min(end, levels.size());
    return first < end ? mean_of(levels.subspan(first, end - first)) : 0.0;
}

StructureInputs gather_structure_inputs(const TrackAnalysis& track, const LevelProfile& levels) {
    StructureInputs inputs;
    inputs.levels = levels.envelope;
    inputs.level_p85 = levels.p85;
    inputs.audible_start = track.audible_start_time;
    inputs.content_end = track.content_end_time;
    inputs.downbeats = track.downbeats;
    inputs.beat_interval = track.beat_interval;
    inputs.beat_confidence = track.beat_confidence;
    inputs.grid_start =
        track.downbeats.empty() ? track.audible_start_time : track.downbeats.front();
    // E.g. 0.5 s beats give a 16 s phrase span, the same as the fallback.
    inputs.phrase_span = track.beat_interval > 0.0 ? 32.0 * track.beat_interval : 16.0;
    return inputs;
}

}  // namespace cadral
