// beatSpectrogram(samples, sampleRate) and vocalSpectrogram(channels,
// sampleRate): the input features of the host's models, computed on a worker
// thread and handed over as Float32Arrays without a copy.
#include <node_api.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/model_frontends.h"
#include "analyzer_pool.h"
#include "audio/sample_memory.h"
#include "binding/callback.h"
#include "binding/read.h"
#include "binding/registry.h"
#include "binding/task.h"
#include "binding/write.h"
#include "exports.h"
#include "sample_arguments.h"

using binding::BindingError;
using binding::BindingResult;
using binding::fail;

namespace {

// Frame counts stay far below 2^32 for any array the host can hold.
std::uint32_t frame_count(std::size_t frames) { return static_cast<std::uint32_t>(frames); }

// binding::queue_task runs execute with an analyzer from the pool, and write then turns its result
// into the object the host receives.
struct BeatSpectrogramTask {
    using Output = cadral::BeatSpectrogram;

    // Left empty when the rate can only give an empty spectrogram.
    cadral::SampleVector samples;
    double sample_rate = 0.0;

    BindingResult<Output> execute() {
        return run_with_analyzer([&](cadral::AnalyzerContext& context) {
            return cadral::compute_beat_spectrogram(context, samples, sample_rate);
        });
    }

    // The flat values are moved into the Float32Array. Frames, mel count and frame rate go with
    // them so the host can give the array its shape.
    BindingResult<napi_value> write(napi_env env, Output&& spectrogram) {
        return binding::ObjectWriter(env)
            .field("values", binding::write_float32_array, std::move(spectrogram.values))
            .field("frames", binding::write_u32, frame_count(spectrogram.frames))
            .field("mels", binding::write_u32, std::uint32_t{cadral::beat_spectrogram_mels})
            .field("framesPerSecond", binding::write_f64,
                   cadral::beat_spectrogram_frames_per_second)
            .finish();
    }
};

struct VocalSpectrogramTask {
    using Output = cadral::VocalSpectrogram;

    std::vector<cadral::SampleVector> channels;
    double sample_rate = 0.0;

    // The channels are moved out, so each task's execute can run only once.
    BindingResult<Output> execute() {
        return run_with_analyzer([&](cadral::AnalyzerContext& context) {
            // The computation frees each channel as soon as it is padded.
            return cadral::compute_vocal_spectrogram(context, std::move(channels), sample_rate);
        });
    }

    BindingResult<napi_value> write(napi_env env, Output&& spectrogram) {
        return binding::ObjectWriter(env)
            .field("values", binding::write_float32_array, std::move(spectrogram.values))
            .field("frames", binding::write_u32, frame_count(spectrogram.frames))
            .field("channels", binding::write_u32,
                   std::uint32_t{cadral::vocal_spectrogram_channels})
            .field("bins", binding::write_u32, std::uint32_t{cadral::vocal_spectrogram_bins})
            .field("framesPerSecond", binding::write_f64,
                   cadral::vocal_spectrogram_frames_per_second)
            .finish();
    }
};

// Both queue functions report bad input as InvalidArg with a fixed message.
BindingError invalid_arguments(const char* text) {
    return BindingError(binding::BindingStatus::InvalidArg, text);
}

// Everything is checked before any sample is copied. An empty array, or a rate that is not finite
// or is below 1000 Hz, is refused here.
BindingResult<napi_value> queue_beat_spectrogram(napi_env env, napi_callback_info info) {
    TRY_BIND(arguments, binding::read_arguments(env, info, 2));
    TRY_BIND(samples, binding::read_float32_array(env, (*arguments)[0]));
    TRY_BIND(sample_rate, binding::read_f64(env, (*arguments)[1]));
    if (!is_valid_sample_rate(*sample_rate) || samples->samples().empty()) {
        return fail(invalid_arguments("audio samples and sample rate must be valid"));
    }
    // Samples that can only give the empty spectrogram are not copied.
    cadral::SampleVector copied;
    // The accept test here looks only at the rate, not at the sample count.
    if (cadral::beat_spectrogram_accepts(*sample_rate)) {
        copied = samples->copy_as_played();
    }
    return binding::queue_task(env, BeatSpectrogramTask{std::move(copied), *sample_rate});
}

BindingResult<napi_value> queue_vocal_spectrogram(napi_env env, napi_callback_info info) {
    TRY_BIND(arguments, binding::read_arguments(env, info, 2));
    TRY_BIND(channels, binding::read_list(env, (*arguments)[0], binding::read_float32_array));
    TRY_BIND(sample_rate, binding::read_f64(env, (*arguments)[1]));
    // The lengths are gathered from the views so that validation and the accept test need no copy.
    // An empty channel list contains no zero length, so it passes this check and is left to
    // vocal_spectrogram_accepts.
    std::vector<std::size_t> lengths;
    lengths.reserve(channels->size());
    for (const binding::Float32ArrayView& channel : *channels) {
        lengths.push_back(channel.samples().size());
    }
    if (std::ranges::find(lengths, 0) != lengths.end() || !is_valid_sample_rate(*sample_rate)) {
        return fail(invalid_arguments("channels and sample rate must be valid"));
    }
    // The task starts with no channels and is filled only when the lengths and rate can give a
    // non-empty spectrogram.
    VocalSpectrogramTask task{{}, *sample_rate};
    // Channels that can only give the empty spectrogram are not copied.
    if (cadral::vocal_spectrogram_accepts(lengths, *sample_rate)) {
        task.channels.reserve(channels->size());
        for (const binding::Float32ArrayView& channel : *channels) {
            task.channels.push_back(channel.copy_as_played());
        }
    }
    return binding::queue_task(env, std::move(task));
}

// These are the entry points the host calls. Each one runs its queue function inside
// binding::run_callback.
napi_value beat_spectrogram(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&] { return queue_beat_spectrogram(env, info); });
}

napi_value vocal_spectrogram(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&] { return queue_vocal_spectrogram(env, info); });
}

}  // namespace

// The host sees the function as beatSpectrogram; the snake-case name is passed alongside it.
BindingResult<napi_value> create_beat_spectrogram_function(napi_env env) {
    return binding::create_function(env, "beatSpectrogram", "beat_spectrogram", &beat_spectrogram);
}

BindingResult<napi_value> create_vocal_spectrogram_function(napi_env env) {
    return binding::create_function(env, "vocalSpectrogram", "vocal_spectrogram",
                                    &vocal_spectrogram);
}
