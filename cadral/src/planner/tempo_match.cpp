/*
 * Finds the shared tempo of a transition. The incoming tempo is optionally folded by half or
 * double time toward the outgoing one, and a target is picked per config. The resulting playback
 * ratios are kept only if neither deviates from 1 by more than the maximum. Otherwise both sides
 * keep their own speed at ratio 1, with the target left at the outgoing tempo.
 */
#include "planner/tempo_match.h"

#include <algorithm>
#include <cmath>

namespace cadral {

namespace {

// Distance of two tempi on the log scale.
float log_distance(float bpm, float reference) { return std::fabs(std::log2(bpm / reference)); }

// Doubles, then halves, the incoming tempo when that brings it strictly
// closer to the outgoing one; a tie keeps the current value.
float fold_incoming_tempo(float outgoing, float incoming) {
    // With outgoing 140 and incoming 72, doubling gives 144, which is closer; halving gives 36,
    // which is farther than 144, so 144 is returned.
    const float doubled = 2.0f * incoming;
    const float halved = 0.5f * incoming;
    const float candidate =
        log_distance(incoming, outgoing) > log_distance(doubled, outgoing) ? doubled : incoming;
    return log_distance(candidate, outgoing) > log_distance(halved, outgoing) ? halved : candidate;
}

float target_tempo(TempoTarget target, float outgoing, float incoming) {
    switch (target) {
        case TempoTarget::Outgoing: return outgoing;
        // The stretch is split evenly in log terms: 120 and 135 give about 127.3, with ratios of
        // about 1.06 and 0.94.
        case TempoTarget::GeometricMean: return std::sqrt(outgoing * incoming);
        case TempoTarget::Incoming:
        case TempoTarget::Unmatched: break;
    }
    return incoming;
}

}  // namespace

TempoMatch match_tempo(const EngineConfig& config, float outgoing_bpm, float incoming_bpm) {
    const float folded = config.allow_half_double_time && outgoing_bpm > 0.0f && incoming_bpm > 0.0f
                             ? fold_incoming_tempo(outgoing_bpm, incoming_bpm)
                             : incoming_bpm;
    TempoMatch match{
        .outgoing_bpm = outgoing_bpm,
        .incoming_bpm = folded,
        .target_bpm = outgoing_bpm,
        .outgoing_tempo_ratio = 1.0f,
        .incoming_tempo_ratio = 1.0f,
        .tempo_matched = false,
    };
    // A non-positive or NaN tempo, or the Unmatched target, returns the defaults unchanged.
    if (!(folded > 0.0f && outgoing_bpm > 0.0f) || config.tempo_target == TempoTarget::Unmatched) {
        return match;
    }
    const float target = target_tempo(config.tempo_target, outgoing_bpm, folded);
    const float outgoing_ratio = target / outgoing_bpm;
    const float incoming_ratio = target / folded;
    const float deviation =
        std::max(std::fabs(outgoing_ratio - 1.0f), std::fabs(incoming_ratio - 1.0f));
    // The 120/135 pair above deviates by about 0.06, so a maximum of 0.05 leaves it unmatched.
    if (deviation <= config.max_ratio_deviation) {
        match.target_bpm = target;
        match.outgoing_tempo_ratio = outgoing_ratio;
        match.incoming_tempo_ratio = incoming_ratio;
        match.tempo_matched = true;
    }
    return match;
}

}  // namespace cadral
