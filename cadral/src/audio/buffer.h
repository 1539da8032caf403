// Planar audio as it enters the transition side of the engine.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/sample_memory.h"
#include "types/error.h"

namespace cadral {

struct AudioBuffer {
    std::vector<SampleVector> channels;
    std::uint32_t sample_rate = 0;

    // The length of the first channel.
    std::size_t frame_count() const { return channels.empty() ? 0 : channels.front().size(); }
    std::size_t channel_count() const { return channels.size(); }
    double duration_seconds() const {
        return static_cast<double>(frame_count()) / static_cast<double>(sample_rate);
    }
};

// A NaN or infinite source sample is played as silence: it would otherwise
// spread through every filter, fade and level after it.
inline float silence_non_finite(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

// An owned copy of samples from outside as the render plays them. Every
// measure, plan and render is then given finite samples, so that one NaN or
// infinity moves none of them more than a 0 there would.
SampleVector copy_as_played(std::span<const float> samples);

// Takes the vectors over without copying them.
Result<AudioBuffer> build_audio_buffer(std::vector<SampleVector> channels,
                                       std::uint32_t sample_rate);

Result<AudioBuffer> deinterleave_samples(std::span<const float> interleaved,
                                         std::size_t channel_count, std::uint32_t sample_rate);

Result<AudioBuffer> make_silent_buffer(std::size_t channel_count, std::size_t frame_count,
                                       std::uint32_t sample_rate);

// Exactly `frame_count` frames from `start_frame` on; frames past the end of
// the source are zero.
AudioBuffer copy_frame_window(const AudioBuffer& source, std::size_t start_frame,
                              std::size_t frame_count);

}  // namespace cadral
