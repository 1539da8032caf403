// How much each side of a transition is turned down so both play equally loud.
#pragma once

#include "planner/config.h"

namespace cadral {

// Offsets in dB, 0 or negative: the louder side is lowered by the difference,
// up to loudness_match_max_db, when it exceeds loudness_match_threshold_db.
struct LoudnessOffsets {
    float outgoing_gain_db = 0.0f;
    float incoming_gain_db = 0.0f;
};

LoudnessOffsets loudness_match_offsets(const EngineConfig& config, float outgoing_lufs,
                                       float incoming_lufs);

}  // namespace cadral
