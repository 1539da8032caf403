// The object both render functions resolve with: the rendered transition, or
// `rendered` false with the engine's error text.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sample_memory.h"
#include "binding/error.h"
#include "planner/report.h"

struct RenderResult {
    bool rendered = false;
    std::string rejected;
    std::vector<cadral::SampleVector> channels;
    double sample_rate = 0.0;
    double duration = 0.0;
    std::uint32_t beats = 0;
    std::string strategy;
    double outgoing_start = 0.0;
    double incoming_start = 0.0;
    double outgoing_resume = 0.0;
    double incoming_resume = 0.0;
    double outgoing_tempo_ratio = 1.0;
    double incoming_tempo_ratio = 1.0;
    double target_bpm = 0.0;
    std::string summary;
};

// Takes the report's channels over without copying a sample.
RenderResult build_render_result(cadral::TransitionReport report);
// A failed render: the engine error's display text, no stretch, every other number 0.
RenderResult build_render_result(std::string rejected);

// The 15 keys in order; the channels become Float32Arrays without a copy.
binding::BindingResult<napi_value> write_render_result(napi_env env, RenderResult result);
