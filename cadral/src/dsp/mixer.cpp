#include "dsp/mixer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/counting.h"
#include "dsp/resampler.h"
#include "dsp/source_window.h"
#include "dsp/splice.h"

namespace cadral {
namespace {

// Ratios this close to 1 are played as they are.
constexpr float kStretchTolerance = 0.0001f;

bool is_stretch_candidate(const SegmentRequest& request) {
    return std::fabs(request.tempo_ratio - 1.0f) > kStretchTolerance || request.semitones != 0.0f;
}

// Filters run over this much of a side's own past before its segment: the
// lowest high-pass (20 Hz) settles within it.
constexpr double kLeadInSeconds = 0.1;

// Source frames around the window: before it the lead-in; for a stretched
// side, on both sides, twice the stretcher's latency, played at the source's
// own speed, which covers its start-up and flush (which would otherwise fade
// the segment in and out); after a converted one, as much as the lead-in, so
// that the converter hears the source go on. A converted window's context is
// a whole number of the converter's cycles, so that the window starts on an
// output frame.
struct Context {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

Context context_for(const SegmentRequest& request, bool stretched, std::uint64_t latency,
                    std::uint32_t source_rate) {
    const bool converted = source_rate != request.sample_rate;
    const double lead_in = static_cast<double>(frames_in(kLeadInSeconds, request.sample_rate));
    const double stretch = stretched ? 2.0 * static_cast<double>(latency) : 0.0;
    const double speed =
        static_cast<double>(source_rate) / static_cast<double>(request.sample_rate);
    const std::uint64_t cycle =
        converted ? source_rate / std::gcd(source_rate, request.sample_rate) : 1;
    const auto source_frames = [&](double output_frames) {
        const std::uint64_t frames = ceil_to_count(output_frames * speed);
        return (frames + cycle - 1) / cycle * cycle;
    };
    const double splice = static_cast<double>(splice_span(request.sample_rate).outside);
    return {source_frames(lead_in + stretch), source_frames(std::max(stretched   ? stretch
                                                                     : converted ? lead_in
                                                                                 : 0.0,
                                                                     splice))};
}

// The output frames that fall before the end of `frames` input frames:
// ceil(frames * to / from), in whole numbers, for the converter's own count
// (in 64-bit floats) can land one frame past a window's true end.
std::uint64_t frames_at_rate(std::uint64_t frames, std::uint32_t from, std::uint32_t to) {
    const std::uint64_t rest = frames % from;
    return frames / from * to + (rest * to + from - 1) / from;
}

Result<AudioBuffer> convert_rate(AudioBuffer segment, std::uint32_t sample_rate) {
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

// A side's frames and the `lead_in` frames of its own stream before them.
struct SideFrames {
    AudioBuffer lead_in;
    AudioBuffer audio;
};

Result<SideFrames> side_frames(Result<AudioBuffer> lead_in, Result<AudioBuffer> audio) {
    if (!lead_in || !audio) {
        return fail(std::move(lead_in ? audio.error() : lead_in.error()));
    }
    return SideFrames{std::move(*lead_in), std::move(*audio)};
}

// Stretches `segment`, whose window of `frames_in_window` frames starts
// `context` frames in, to the request's frame count. The stretcher renders
// the context too, so that its start-up and flush fall outside the result;
// the lead-in is the stretched context just before the window, and the
// audio goes on past the window with the stretched context after it.
Result<SideFrames> stretch_segment(StretcherSlot& slot, const AudioBuffer& segment,
                                   const SegmentRequest& request, std::uint64_t latency,
                                   std::uint64_t context, std::uint64_t frames_in_window,
                                   std::uint64_t lead_in) {
    const std::uint64_t channels = segment.channel_count();
    if (!slot.handle || slot.channels != channels || slot.sample_rate != segment.sample_rate) {
        return fail(EngineError::invalid_audio(
            "stretcher configured for " + std::to_string(slot.channels) + " channels at " +
            std::to_string(slot.sample_rate) + " Hz, got " + std::to_string(channels) + " at " +
            std::to_string(segment.sample_rate)));
    }
    const std::uint64_t frames = request.frames;
    if (frames == 0 || frames_in_window == 0) {
        return side_frames(make_silent_buffer(channels, lead_in, segment.sample_rate),
                           make_silent_buffer(channels, frames, segment.sample_rate));
    }
    if (frames < 2 * latency) {
        return fail(EngineError::dsp_failure("output of " + std::to_string(frames) +
                                             " frames is below the stretcher minimum of " +
                                             std::to_string(2 * latency)));
    }

    // The context before the window plays at its own speed, so that the side
    // starts the window in phase with its source; only from there on is it
    // stretched. One frame more keeps the library out of its pass-through at
    // speed 1, whose hand-over to stretching swells steady tones by 1.5 dB.
    const std::uint64_t input_frames = segment.frame_count();
    const std::uint64_t first = context;
    const std::uint64_t output_frames =
        first + 1 +
        saturate_to_count(
            std::round(static_cast<double>(input_frames - first) * static_cast<double>(frames) /
                       static_cast<double>(frames_in_window)));
    const KeyFrame key_frames[] = {{first, first + 1}};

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
    if (!slot.handle->process_exact(slot.stretch_input, slot.stretch_output, key_frames)) {
        return fail(
            EngineError::dsp_failure("signalsmith stretch rejected the requested block sizes"));
    }
    const auto frames_from = [&](std::uint64_t from, std::uint64_t count) {
        return deinterleave_samples(
            std::span<const float>(slot.stretch_output).subspan(from * channels, count * channels),
            slot.channels, slot.sample_rate);
    };
    // The window's first frame lands on output frame first + 1.
    return side_frames(frames_from(first + 1 - lead_in, lead_in),
                       frames_from(first + 1, output_frames - first - 1));
}

// Frames [from, from + count) of `buffer`, zeros past its end, kept in the
// buffer's own memory rather than copied.
AudioBuffer keep_frames(AudioBuffer buffer, std::uint64_t from, std::uint64_t count) {
    for (SampleVector& channel : buffer.channels) {
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(from, channel.size())));
        channel.resize(count, 0.0f);
    }
    return buffer;
}

// Per output frame, the loudest channel of `segment`'s `window` frames from
// `first` at the frame that output frame plays, the window spread evenly
// over `frames`.
std::vector<float> level_of_window(const AudioBuffer& segment, std::uint64_t first,
                                   std::uint64_t window, std::uint64_t frames) {
    std::vector<float> level(frames, 0.0f);
    const std::uint64_t available =
        std::min(window, segment.frame_count() - std::min(first, segment.frame_count()));
    for (const SampleVector& channel : segment.channels) {
        for (std::uint64_t i = 0; i < frames; ++i) {
            const std::uint64_t at = i * window / frames;
            if (at < available) {
                level[i] = std::max(level[i], std::fabs(channel[first + at]));
            }
        }
    }
    return level;
}

}  // namespace

Result<PreparedSegment> prepare_source_segment(StretcherSlot& slot, const AudioBuffer& source,
                                               const SegmentRequest& request) {
    if (request.sample_rate == 0) {
        return fail(EngineError::invalid_audio("target sample rate must be non-zero"));
    }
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
    const Context context = context_for(request, stretched, latency, source.sample_rate);
    AudioBuffer segment =
        copy_window_with_context(source, start_frame, frame_count, context.before, context.after);

    // The context's and the window's length in frames at the output rate.
    std::uint64_t context_frames = context.before;
    std::uint64_t frames_in_window = frame_count;
    if (segment.sample_rate != request.sample_rate) {
        auto converted = convert_rate(std::move(segment), request.sample_rate);
        if (!converted) {
            return fail(std::move(converted.error()));
        }
        segment = std::move(*converted);
        context_frames = context.before * request.sample_rate / source.sample_rate;
        frames_in_window = frames_at_rate(frame_count, source.sample_rate, request.sample_rate);
    }
    if (segment.channel_count() != request.channels) {
        auto mapped = map_channels(std::move(segment), request.channels);
        if (!mapped) {
            return fail(std::move(mapped.error()));
        }
        segment = std::move(*mapped);
    }

    const SpliceSpan span = splice_span(request.sample_rate);
    const std::uint64_t inside = std::min({span.inside, request.frames, frames_in_window});
    AudioBuffer source_head =
        copy_frame_window(segment, context_frames - span.outside, span.outside + inside);
    AudioBuffer source_tail = copy_frame_window(segment, context_frames + frames_in_window - inside,
                                                inside + span.outside);
    std::vector<float> source_level =
        level_of_window(segment, context_frames, frames_in_window, request.frames);
    const std::uint64_t lead_in = frames_in(kLeadInSeconds, request.sample_rate);
    const std::uint64_t resume_frame = start_frame + frame_count;
    SideFrames side;
    if (stretched) {
        auto result = stretch_segment(slot, segment, request, latency, context_frames,
                                      frames_in_window, lead_in);
        if (!result) {
            return fail(std::move(result.error()));
        }
        side = std::move(*result);
        if (request.resumes_after) {
            align_end_with_source(side.audio, request.frames, source_tail);
        }
        side.audio = keep_frames(std::move(side.audio), 0, request.frames);
    } else {
        side.lead_in = copy_frame_window(segment, context_frames - lead_in, lead_in);
        // Past the window a side plays silence, though the context goes on.
        side.audio = keep_frames(keep_frames(std::move(segment), context_frames,
                                             std::min(frames_in_window, request.frames)),
                                 0, request.frames);
    }
    return PreparedSegment{
        .audio = std::move(side.audio),
        .consumed = source_duration,
        .resume_frame = resume_frame,
        .lead_in = std::move(side.lead_in),
        .source_head = std::move(source_head),
        .source_tail = std::move(source_tail),
        .source_level = std::move(source_level),
    };
}

}  // namespace cadral
