// analyze(samples, sampleRate, duration): whole-track analysis on a worker
// thread, resolving with the track analysis object.
#include <node_api.h>

#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "analysis/track.h"
#include "analyzer_pool.h"
#include "audio/sample_memory.h"
#include "binding/callback.h"
#include "binding/read.h"
#include "binding/registry.h"
#include "binding/task.h"
#include "exports.h"
#include "sample_arguments.h"
#include "track_analysis_object.h"

using binding::BindingError;
using binding::BindingResult;
using binding::fail;

namespace {

// Task body for binding::queue_task: execute produces the TrackAnalysis, and write later turns
// that Output into the JavaScript object through the napi_env it is given.
struct AnalyzeTask {
    using Output = cadral::TrackAnalysis;

    // The task's own copy of the samples, made by copy_as_played before queuing, so the worker
    // reads only memory the task owns.
    cadral::SampleVector samples;
    double sample_rate = 0.0;  // passed on unchanged, never made an integer
    double duration = 0.0;

    BindingResult<Output> execute() {
        // The analyzer context is borrowed from the process-wide pool only while analyze_track
        // runs and goes back when the lease ends. A lock failure or an engine error comes back as
        // a failed result, not an exception.
        return run_with_analyzer([&](cadral::AnalyzerContext& context) {
            return cadral::analyze_track(context, samples, sample_rate, duration);
        });
    }

    // napi values can only be made with the environment handed in here, which is why the
    // conversion happens in write and not in execute.
    BindingResult<napi_value> write(napi_env env, Output&& analysis) {
        return write_track_analysis(env, to_js_track_analysis(std::move(analysis)));
    }
};

// The three values are not compared with each other: the engine gets them as given.
bool valid_arguments(std::span<const float> samples, double sample_rate, double duration) {
    // A duration that is 0, negative, NaN or infinite fails. For example, an empty array fails
    // even with a good rate and duration.
    return is_valid_sample_rate(sample_rate) && std::isfinite(duration) && duration > 0.0 &&
           !samples.empty();
}

BindingResult<napi_value> queue_analysis(napi_env env, napi_callback_info info) {
    // Each TRY_BIND returns early with its error, so a bad first argument stops the call before
    // the later ones are read.
    TRY_BIND(arguments, binding::read_arguments(env, info, 3));
    TRY_BIND(samples, binding::read_float32_array(env, (*arguments)[0]));
    TRY_BIND(sample_rate, binding::read_f64(env, (*arguments)[1]));
    TRY_BIND(duration, binding::read_f64(env, (*arguments)[2]));
    if (!valid_arguments(samples->samples(), *sample_rate, *duration)) {
        return fail(BindingError(binding::BindingStatus::InvalidArg,
                                 "audio samples, sample rate, and duration must be valid"));
    }
    // Validation runs on the borrowed view before this copy, so a rejected call copies nothing.
    AnalyzeTask task{samples->copy_as_played(), *sample_rate, *duration};
    return binding::queue_task(env, std::move(task));
}

napi_value analyze(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&] { return queue_analysis(env, info); });
}

}  // namespace

BindingResult<napi_value> create_analyze_function(napi_env env) {
    return binding::create_function(env, "analyze", "analyze", &analyze);
}
