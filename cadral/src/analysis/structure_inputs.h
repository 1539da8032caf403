// What the structure and mix-point steps read from earlier stages, and the
// level-window helpers they share.
#pragma once

#include <cstddef>
#include <span>

#include "analysis/levels.h"
#include "types/track_analysis.h"

namespace cadral {

struct StructureInputs {
    std::span<const double> levels;  // block i stands for i x 0.25 s
    double level_p85 = 0.0;
    double audible_start = 0.0;
    double content_end = 0.0;
    std::span<const double> downbeats;  // ascending
    double beat_interval = 0.0;         // 0 without an accepted tempo
    double beat_confidence = 0.0;
    double grid_start = 0.0;   // first downbeat, else the audible start
    double phrase_span = 0.0;  // 32 beats, else 16 s

    // Index of the block holding `time`, limited to the block count (a
    // window starting there is empty either way).
    std::size_t block_index(double time) const;
    // Mean level of blocks [first, end), cut at the last block; 0 if empty.
    double window_mean(std::size_t first, std::size_t end) const;
};

// Borrows the envelope and the downbeats; both must outlive the result.
StructureInputs gather_structure_inputs(const TrackAnalysis& track, const LevelProfile& levels);

}  // namespace cadral
