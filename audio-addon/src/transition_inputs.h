// The JavaScript input objects of the two render functions, read field by
// field in their order, and the checked copy of a track source.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sample_memory.h"
#include "binding/error.h"
#include "binding/read.h"

struct JsTransitionSource {
    // The length of the channels array; beyond what a render takes, no
    // element is read.
    std::size_t channel_count = 0;
    std::vector<binding::Float32ArrayView> channels;
    double sample_rate = 0.0;
    double bpm = 0.0;
    std::vector<double> beats;
    std::vector<double> downbeats;
};

struct JsRegionConstraint {
    std::optional<double> start_earliest;
    std::optional<double> start_latest;
    std::optional<double> end_earliest;
    std::optional<double> end_latest;
};

struct JsTransitionOptions {
    std::optional<JsRegionConstraint> outgoing;
    std::optional<JsRegionConstraint> incoming;
    std::optional<std::vector<std::uint32_t>> beat_lengths;  // an empty list is kept as given
    std::optional<std::vector<double>> duck_curve;           // an empty list counts as absent
    bool diagnostics = false;
};

struct JsSelectedTransition {
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double duration = 0.0;
    std::uint32_t beats = 0;
    double outgoing_bpm = 0.0;
    double incoming_bpm = 0.0;
    double target_bpm = 0.0;
    double outgoing_tempo_ratio = 0.0;
    double incoming_tempo_ratio = 0.0;
    std::optional<double> outgoing_pitch_semitones;
    std::optional<double> incoming_pitch_semitones;
    std::string strategy;
    std::optional<double> handoff_fraction;
    std::optional<double> bed_position;
    std::optional<double> bass_swap_fraction;
    std::optional<double> filter_sweep;
};

struct JsPlannedTransitionOptions {
    std::optional<std::vector<double>> duck_curve;  // an empty list counts as absent
};

// A source copied out of JavaScript memory and checked; owns all its data.
struct ValidatedSource {
    std::vector<cadral::SampleVector> channels;
    std::vector<double> beats;
    std::vector<double> downbeats;
    std::uint32_t sample_rate = 0;
    float bpm = 0.0f;
};

binding::BindingResult<JsTransitionSource> read_transition_source(napi_env env, napi_value value);
binding::BindingResult<JsRegionConstraint> read_region_constraint(napi_env env, napi_value value);
binding::BindingResult<JsTransitionOptions> read_transition_options(napi_env env, napi_value value);
binding::BindingResult<JsSelectedTransition> read_selected_transition(napi_env env,
                                                                      napi_value value);
binding::BindingResult<JsPlannedTransitionOptions> read_planned_transition_options(
    napi_env env, napi_value value);

struct ValidatedSources {
    ValidatedSource outgoing;
    ValidatedSource incoming;
};

// Checks the outgoing source, then the incoming one, each under its label,
// from the arrays' lengths and the rates alone; only when both pass are the
// channels copied, so that a refused source costs no copy. The sources'
// references are released either way.
binding::BindingResult<ValidatedSources> validate_source_pcm(JsTransitionSource outgoing,
                                                             JsTransitionSource incoming);
