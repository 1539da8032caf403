// Planar audio as it enters the transition side of the engine.
#pragma once

#include <algorithm>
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

// The largest source sample magnitude played, 2^20 (+120 dBFS): far above
// any real audio (float files scaled as 16-bit integers reach 2^15), and far
// below what the engine's float arithmetic carries. Filters, the stretcher's
// FFT sums and the ceiling's sums of squares overflow on the way from sources
// that peak near 2^58 (a render past full scale, then NaN and the stretcher
// logging every frame).
inline constexpr float kMaxPlayedMagnitude = 1048576.0f;

// A source sample as it is played: a NaN or an infinity is silence and a
// larger magnitude is held at kMaxPlayedMagnitude; either would otherwise
// spread through every filter, fade and level after it. Every other sample
// keeps its bits.
inline float played_sample(float sample) {
    return std::isfinite(sample) ? std::clamp(sample, -kMaxPlayedMagnitude, kMaxPlayedMagnitude)
                                 : 0.0f;
}

// An owned copy of samples from outside as the render plays them: the one
// place where callers make samples playable. Every measure, plan and render
// then works on samples it can carry, so that one NaN or infinity moves none
// of them more than a 0 there would, and one huge sample no more than
// kMaxPlayedMagnitude there would.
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
