/*
 * Derives the loudness-match gain offsets. The louder side is turned down by the LUFS difference,
 * capped at loudness_match_max_db. Matching is skipped when it is off, when the difference is
 * non-finite, or when it lies within the threshold.
 */
#include "planner/loudness_match.h"

#include <algorithm>
#include <cmath>

namespace cadral {

LoudnessOffsets loudness_match_offsets(const EngineConfig& config, float outgoing_lufs,
                                       float incoming_lufs) {
    const float difference = outgoing_lufs - incoming_lufs;
    LoudnessOffsets offsets;
    if (!std::isfinite(difference) || !config.loudness_match ||
        std::abs(difference) <= config.loudness_match_threshold_db) {
        return offsets;
    }
    // With the defaults, -8 against -14 LUFS gives a difference of 6 and an outgoing offset of -6
    // dB.
    const float correction = std::min(std::abs(difference), config.loudness_match_max_db);
    if (difference > 0.0f) {
        offsets.outgoing_gain_db = -correction;
    } else {
        offsets.incoming_gain_db = -correction;
    }
    return offsets;
}

}  // namespace cadral
