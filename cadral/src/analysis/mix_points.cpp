/*
 * Picks the mix-in near 32 beats after the grid start, or at the intro end without a beat
 * interval, snapped to a downbeat and kept between the audible start and the lesser of 28% of the
 * content end and 36 s, then lists the in and out candidates.
 */
#include "analysis/mix_points.h"

#include <algorithm>

#include "analysis/downbeat_snap.h"

namespace cadral {

void place_mix_points(TrackAnalysis& track, const StructureInputs& inputs) {
    const double start = inputs.audible_start;
    const double end = inputs.content_end;
    const double target = inputs.beat_interval > 0.0
                              ? inputs.grid_start + 32.0 * inputs.beat_interval
                              : track.intro_end_time;
    const double latest = std::max(start, std::min(0.28 * end, 36.0));
    const double snapped = downbeat_at_or_before(inputs.downbeats, std::min(target, latest));
    track.mix_in_time = std::min(std::max(snapped, start), latest);

    const std::size_t block = inputs.block_index(track.mix_in_time);
    const double level = inputs.window_mean(block, block + 16);
    // Weighs the level over 16 blocks from the mix-in, relative to p85, at 0.35 against beat
    // confidence at 0.65.
    const double relative = std::clamp(level / std::max(inputs.level_p85, 1e-6), 0.0, 1.0);
    track.mix_in_confidence = std::clamp(0.35 * relative + 0.65 * inputs.beat_confidence, 0.0, 1.0);

    track.mix_in_candidates.clear();
    track.mix_in_candidates.push_back({"pickup", start, 0.8});
    if (track.mix_in_time > start + 0.1) {
        track.mix_in_candidates.push_back({"intro_drop", track.mix_in_time, 0.9});
    }
    if (target > track.mix_in_time + 0.5 && 0.4 * end > target) {
        track.mix_in_candidates.push_back(
            {"main_drop", downbeat_at_or_before(inputs.downbeats, target), 0.95});
    }

    track.mix_out_candidates.clear();
    // A mix-out is offered only when positive and more than 1 s before the content end.
    if (track.mix_out_time > 0.0 && end - 1.0 > track.mix_out_time) {
        track.mix_out_candidates.push_back({"energy_cliff", track.mix_out_time, 0.95});
    }
    track.mix_out_candidates.push_back({"outro_start", track.outro_start_time, 0.9});
    track.mix_out_candidates.push_back({"content_end", end, 0.75});
}

}  // namespace cadral
