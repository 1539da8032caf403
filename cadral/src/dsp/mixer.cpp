#include "dsp/mixer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "analysis/counting.h"
#include "dsp/resampler.h"

namespace cadral {
namespace {

// Ratios this close to 1 are played as they are.
constexpr float kStretchTolerance = 0.0001f;

bool is_stretch_candidate(const SegmentRequest& request) {
    return std::fabs(request.tempo_ratio - 1.0f) > kStretchTolerance || request.semitones != 0.0f;
}

// Source frames of real audio given to the stretcher on each side of a
// stretched window: twice its latency in output time covers its start-up
// and its flush, which otherwise fade the segment in and out.
std::uint64_t context_frames(std::uint64_t latency, const SegmentRequest& request,
                             std::uint32_t source_rate) {
    const double output_frames = 2.0 * static_cast<double>(latency);
    return ceil_to_count(output_frames * static_cast<double>(request.tempo_ratio) *
                         static_cast<double>(source_rate) /
                         static_cast<double>(request.sample_rate));
}

Result<AudioBuffer> convert_rate(AudioBuffer segment, std::uint32_t sample_rate) {
    if (sample_rate == 0) {
        return fail(EngineError::invalid_audio("target sample rate must be non-zero"));
    }
    if (segment.frame_count() == 0) {
        return build_audio_buffer(std::vector<SampleVector>(segment.channel_count()), sample_rate);
    }
    auto converted = resample_channels(segment.channels, segment.sample_rate, sample_rate);
    if (!converted) {
        return fail(std::move(converted.error()));
    }
    return build_audio_buffer(std::move(*converted), sample_rate);
}

Result<AudioBuffer> map_channels(AudioBuffer segment, std::uint64_t channels) {
    const std::uint64_t count = segment.channel_count();
    if (channels == 0) {
        return fail(EngineError::invalid_audio("channel count must be non-zero"));
    }
    if (count == 1) {
        std::vector<SampleVector> copies(channels, segment.channels.front());
        return build_audio_buffer(std::move(copies), segment.sample_rate);
    }
    if (channels == 1) {
        SampleVector mono(segment.frame_count(), 0.0f);
        const float weight = 1.0f / static_cast<float>(count);
        for (const SampleVector& channel : segment.channels) {
            const std::size_t n = std::min(mono.size(), channel.size());
            for (std::size_t i = 0; i < n; ++i) {
                mono[i] = channel[i] * weight + mono[i];
            }
        }
        std::vector<SampleVector> single;
        single.push_back(std::move(mono));
        return build_audio_buffer(std::move(single), segment.sample_rate);
    }
    return fail(EngineError::invalid_audio("cannot map " + std::to_string(count) +
                                           " channels onto " + std::to_string(channels)));
}

// Stretches `segment`, whose window of `frames_in_window` frames starts
// `context` frames in (real source audio, or silence beyond the source's
// ends, on both sides), to the request's frame count. The stretcher renders
// the context too, so that its start-up and flush fall outside the result.
Result<AudioBuffer> stretch_segment(StretcherSlot& slot, const AudioBuffer& segment,
                                    const SegmentRequest& request, std::uint64_t latency,
                                    double context, std::uint64_t frames_in_window) {
    const std::uint64_t channels = segment.channel_count();
    if (!slot.handle || slot.channels != channels || slot.sample_rate != segment.sample_rate) {
        return fail(EngineError::invalid_audio(
            "stretcher configured for " + std::to_string(slot.channels) + " channels at " +
            std::to_string(slot.sample_rate) + " Hz, got " + std::to_string(channels) + " at " +
            std::to_string(segment.sample_rate)));
    }
    const std::uint64_t frames = request.frames;
    if (frames == 0 || frames_in_window == 0) {
        return make_silent_buffer(channels, frames, segment.sample_rate);
    }
    if (frames < 2 * latency) {
        return fail(EngineError::dsp_failure("output of " + std::to_string(frames) +
                                             " frames is below the stretcher minimum of " +
                                             std::to_string(2 * latency)));
    }

    // The window's speed, input over output frames, holds for the context too.
    const double output_per_input =
        static_cast<double>(frames) / static_cast<double>(frames_in_window);
    const std::uint64_t input_frames = segment.frame_count();
    const std::uint64_t first = saturate_to_count(std::round(context * output_per_input));
    const std::uint64_t output_frames = std::max(
        saturate_to_count(std::round(static_cast<double>(input_frames) * output_per_input)),
        first + frames);

    slot.stretch_input.resize(input_frames * channels);
    for (std::uint64_t c = 0; c < channels; ++c) {
        const SampleVector& channel = segment.channels[c];
        float* target = slot.stretch_input.data() + c;
        for (std::uint64_t i = 0; i < input_frames; ++i) {
            target[i * channels] = channel[i];
        }
    }
    slot.stretch_output.assign(output_frames * channels, 0.0f);

    slot.handle->reset();
    slot.handle->set_transposition_semitones(request.semitones);
    if (!slot.handle->process_exact(slot.stretch_input, slot.stretch_output)) {
        return fail(
            EngineError::dsp_failure("signalsmith stretch rejected the requested block sizes"));
    }
    return deinterleave_samples(
        std::span<const float>(slot.stretch_output).subspan(first * channels, frames * channels),
        slot.channels, slot.sample_rate);
}

// Exactly `count` frames from `start` on with `context` more on each side;
// frames beyond the source's ends are zero.
AudioBuffer copy_window_with_context(const AudioBuffer& source, std::uint64_t start,
                                     std::uint64_t count, std::uint64_t context) {
    const std::uint64_t before = std::min(start, context);
    AudioBuffer window = copy_frame_window(source, start - before, before + count + context);
    for (SampleVector& channel : window.channels) {
        channel.insert(channel.begin(), context - before, 0.0f);
    }
    return window;
}

}  // namespace

Result<PreparedSegment> prepare_source_segment(StretcherSlot& slot, const AudioBuffer& source,
                                               const SegmentRequest& request) {
    // An empty slot has no latency; a side that needs it then fails on the
    // slot's set-up below instead of being silently left unstretched.
    const std::uint64_t latency = slot.handle ? slot.handle->output_latency() : 0;
    const bool stretched = is_stretch_candidate(request) && request.frames >= 2 * latency;
    const double source_duration =
        stretched ? request.duration * static_cast<double>(request.tempo_ratio) : request.duration;

    const double rate = static_cast<double>(source.sample_rate);
    const std::uint64_t start_frame =
        request.start > 0.0 ? saturate_to_count(std::round(request.start * rate)) : 0;
    const std::uint64_t frame_count =
        saturate_to_count(std::round(std::max(source_duration, 0.0) * rate));
    const std::uint64_t context =
        stretched ? context_frames(latency, request, source.sample_rate) : 0;
    AudioBuffer segment = copy_window_with_context(source, start_frame, frame_count, context);

    // The window's length and the context's, in frames at the output rate.
    double context_at_output_rate = static_cast<double>(context);
    std::uint64_t frames_in_window = frame_count;
    if (segment.sample_rate != request.sample_rate) {
        auto converted = convert_rate(std::move(segment), request.sample_rate);
        if (!converted) {
            return fail(std::move(converted.error()));
        }
        segment = std::move(*converted);
        context_at_output_rate *= static_cast<double>(request.sample_rate) / rate;
        frames_in_window =
            resampled_frame_count(frame_count, source.sample_rate, request.sample_rate);
    }
    if (segment.channel_count() != request.channels) {
        auto mapped = map_channels(std::move(segment), request.channels);
        if (!mapped) {
            return fail(std::move(mapped.error()));
        }
        segment = std::move(*mapped);
    }

    if (stretched) {
        auto result = stretch_segment(slot, segment, request, latency, context_at_output_rate,
                                      frames_in_window);
        if (!result) {
            return fail(std::move(result.error()));
        }
        segment = std::move(*result);
    } else if (segment.frame_count() != request.frames) {
        segment = copy_frame_window(segment, 0, request.frames);
    }
    return PreparedSegment{std::move(segment), source_duration, start_frame + frame_count};
}

}  // namespace cadral
