// The common tempo of two tracks during a transition.
#pragma once

#include "planner/config.h"

namespace cadral {

struct TempoMatch {
    float outgoing_bpm = 0.0f;
    float incoming_bpm = 0.0f;  // after half/double-time folding
    float target_bpm = 0.0f;    // outgoing_bpm when unmatched
    // Playback rate of each side: source seconds per transition second.
    float outgoing_tempo_ratio = 1.0f;
    float incoming_tempo_ratio = 1.0f;
    bool tempo_matched = false;
};

TempoMatch match_tempo(const EngineConfig& config, float outgoing_bpm, float incoming_bpm);

}  // namespace cadral
