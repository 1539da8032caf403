// A planned transition and the scored candidates of the search behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/automation.h"
#include "types/strategy.h"

namespace cadral {

// One surviving combination of anchors and length.
struct TransitionCandidate {
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double duration = 0.0;  // output seconds: beats * 60 / target_bpm
    std::uint32_t beats = 0;
    float target_bpm = 0.0f;  // the outgoing BPM when not tempo-matched
    float outgoing_tempo_ratio = 1.0f;
    float incoming_tempo_ratio = 1.0f;
    bool tempo_matched = false;
};

struct CandidateScore {
    float total = 0.0f;
    float beat_alignment = 0.0f;
    float phrase_alignment = 0.0f;
    float tempo_compatibility = 0.0f;
    float spectral_compatibility = 0.0f;
    float loudness_compatibility = 0.0f;
    float energy_flow = 0.0f;
    float transient_compatibility = 0.0f;
    float low_end_compatibility = 0.0f;
    float length_preference = 0.0f;
    TransitionCandidate candidate;
    TransitionStrategy strategy = TransitionStrategy::EqualPowerCrossfade;
};

struct PlanDiagnostics {
    std::vector<CandidateScore> candidates;  // in search order
    std::uint64_t chosen_index = 0;
    std::uint64_t rejected_combinations = 0;
};

// Everything the renderer and the report need of one transition.
struct TransitionPlan {
    std::vector<AutomationPoint> outgoing_gain;
    std::vector<AutomationPoint> incoming_gain;
    FadeShape outgoing_fade = FadeShape::EqualPower;
    FadeShape incoming_fade = FadeShape::EqualPower;
    std::vector<FilterStage> outgoing_filters;
    std::vector<FilterStage> incoming_filters;
    std::optional<PlanDiagnostics> diagnostics;
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double duration = 0.0;
    std::uint64_t channels = 0;
    std::uint32_t beats = 0;
    std::uint32_t sample_rate = 0;
    float outgoing_bpm = 0.0f;
    float incoming_bpm = 0.0f;  // after half/double-time folding
    float target_bpm = 0.0f;
    float outgoing_tempo_ratio = 1.0f;
    float incoming_tempo_ratio = 1.0f;
    float outgoing_pitch_semitones = 0.0f;
    float incoming_pitch_semitones = 0.0f;
    float outgoing_gain_db = 0.0f;  // loudness-match offsets, 0 or negative
    float incoming_gain_db = 0.0f;
    TransitionStrategy strategy = TransitionStrategy::EqualPowerCrossfade;
};

}  // namespace cadral
