/*
 * Builds the RenderResult for both outcomes and writes it out as a JavaScript object. From a
 * report, it sets rendered true, moves the channels in and copies the timing, tempo and summary
 * values. From an error string, it sets rendered false and leaves every other field at the
 * struct's defaults. write_render_result emits the same keys in one fixed order in both cases, so
 * a rejected result still carries empty channels, zero numbers and tempo ratios of 1.
 */
#include "render_result.h"

#include <utility>

#include "binding/write.h"

RenderResult build_render_result(cadral::TransitionReport report) {
    RenderResult result;
    // rejected stays empty on success, so a rendered result writes an empty string under that key.
    result.rendered = true;
    result.channels = std::move(report.channels);
    result.sample_rate = report.sample_rate;
    result.duration = report.duration;
    result.beats = report.beats;
    result.strategy = std::move(report.strategy_name);
    result.outgoing_start = report.outgoing_start;
    result.incoming_start = report.incoming_start;
    result.outgoing_resume = report.outgoing_resume;
    result.incoming_resume = report.incoming_resume;
    result.outgoing_tempo_ratio = report.outgoing_tempo_ratio;
    result.incoming_tempo_ratio = report.incoming_tempo_ratio;
    result.target_bpm = report.target_bpm;
    result.summary = std::move(report.summary);
    return result;
}

RenderResult build_render_result(std::string rejected) {
    RenderResult result;
    result.rejected = std::move(rejected);
    return result;
}

binding::BindingResult<napi_value> write_render_result(napi_env env, RenderResult result) {
    using binding::write_f64;
    // result is taken by value, so moving its channels into the list empties only this function's
    // copy.
    auto write_channels = [&](napi_env channels_env) {
        return binding::write_list(channels_env, std::move(result.channels),
                                   binding::write_float32_array);
    };
    return binding::ObjectWriter(env)
        .field("rendered", binding::write_bool, result.rendered)
        .field("rejected", binding::write_string, result.rejected)
        .field("channels", write_channels)
        .field("sampleRate", write_f64, result.sample_rate)
        .field("duration", write_f64, result.duration)
        .field("beats", binding::write_u32, result.beats)
        .field("strategy", binding::write_string, result.strategy)
        .field("outgoingStart", write_f64, result.outgoing_start)
        .field("incomingStart", write_f64, result.incoming_start)
        .field("outgoingResume", write_f64, result.outgoing_resume)
        .field("incomingResume", write_f64, result.incoming_resume)
        .field("outgoingTempoRatio", write_f64, result.outgoing_tempo_ratio)
        .field("incomingTempoRatio", write_f64, result.incoming_tempo_ratio)
        .field("targetBpm", write_f64, result.target_bpm)
        .field("summary", binding::write_string, result.summary)
        .finish();
}
