/*
 * Builds planar AudioBuffers from channel vectors, interleaved samples or silence, and copies
 * playable or windowed samples. The interleaved and silent paths both end in build_audio_buffer,
 * which rejects an empty channel list, a zero rate and unequal channel lengths before taking the
 * vectors over.
 */
#include "audio/buffer.h"

#include <algorithm>
#include <string>

namespace cadral {

// Written over zeros: a copy through a transforming iterator took three times
// as long.
SampleVector copy_as_played(std::span<const float> samples) {
    SampleVector copy(samples.size());
    std::ranges::transform(samples, copy.begin(), played_sample);
    return copy;
}

Result<AudioBuffer> build_audio_buffer(std::vector<SampleVector> channels,
                                       std::uint32_t sample_rate) {
    if (channels.empty()) {
        return fail(EngineError::invalid_audio("buffer needs at least one channel"));
    }
    if (sample_rate == 0) {
        return fail(EngineError::invalid_audio("sample rate must be non-zero"));
    }
    // Lengths are compared with the first channel's, which is the length frame_count later
    // reports.
    const std::size_t frames = channels.front().size();
    const bool equal_lengths = std::ranges::all_of(
        channels, [frames](const SampleVector& channel) { return channel.size() == frames; });
    if (!equal_lengths) {
        return fail(EngineError::invalid_audio("channels differ in length"));
    }
    return AudioBuffer{std::move(channels), sample_rate};
}

Result<AudioBuffer> deinterleave_samples(std::span<const float> interleaved,
                                         std::size_t channel_count, std::uint32_t sample_rate) {
    // This is checked before the modulo below, which would otherwise divide by zero.
    if (channel_count == 0) {
        return fail(EngineError::invalid_audio("channel count must be non-zero"));
    }
    // Seven samples for 2 channels leave one sample over and are rejected, not truncated.
    if (interleaved.size() % channel_count != 0) {
        return fail(EngineError::invalid_audio(
            "interleaved length " + std::to_string(interleaved.size()) + " is not divisible by " +
            std::to_string(channel_count) + " channels"));
    }
    const std::size_t frames = interleaved.size() / channel_count;
    // Each channel is sized to its full length up front, so the loop writes by index.
    std::vector<SampleVector> channels(channel_count, SampleVector(frames));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // The samples of frame f sit at indices f*channel_count up to f*channel_count +
        // channel_count - 1.
        const float* samples = interleaved.data() + frame * channel_count;
        for (std::size_t channel = 0; channel < channel_count; ++channel) {
            channels[channel][frame] = samples[channel];
        }
    }
    // The channels are non-empty and of equal length by construction, so only a zero rate can fail
    // here.
    return build_audio_buffer(std::move(channels), sample_rate);
}

Result<AudioBuffer> make_silent_buffer(std::size_t channel_count, std::size_t frame_count,
                                       std::uint32_t sample_rate) {
    // Zero channels or a zero rate fail inside build_audio_buffer.
    return build_audio_buffer(
        std::vector<SampleVector>(channel_count, SampleVector(frame_count, 0.0f)), sample_rate);
}

AudioBuffer copy_frame_window(const AudioBuffer& source, std::size_t start_frame,
                              std::size_t frame_count) {
    // This is not validated: a window of a buffer with no channels has no channels.
    AudioBuffer window{{}, source.sample_rate};
    window.channels.reserve(source.channels.size());
    for (const SampleVector& channel : source.channels) {
        SampleVector& copy = window.channels.emplace_back(frame_count, 0.0f);
        // A start at or past the channel end leaves the window all zeros. Take 100 frames, start
        // 90 and count 20: 10 frames are copied and 10 zeros follow.
        if (start_frame < channel.size()) {
            const std::size_t count = std::min(frame_count, channel.size() - start_frame);
            std::copy_n(channel.begin() + static_cast<std::ptrdiff_t>(start_frame), count,
                        copy.begin());
        }
    }
    return window;
}

}  // namespace cadral
