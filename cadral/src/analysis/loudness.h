// Loudness and peak of one time window of a buffer.
#pragma once

#include <cstddef>
#include <span>

#include "audio/buffer.h"
#include "types/error.h"

namespace cadral {

struct WindowLoudness {
    float lufs = -70.0f;  // never below -70
    float peak = 0.0f;    // linear sample peak over all channels
    // True when `lufs` is the RMS estimate (or the window is empty), false
    // when it is the gated integrated loudness.
    bool estimated = true;
};

// The most channels the loudness meter takes: every render measures both
// of its sides, so no render takes more.
inline constexpr std::size_t max_meter_channels = 64;

// Gated EBU R 128 integrated loudness of [start, start + duration) seconds,
// falling back to the unweighted RMS level when no block passes the gates.
// The samples are taken as played (copy_as_played). Fails only when the
// loudness meter refuses the buffer.
Result<WindowLoudness> measure_window_loudness(const AudioBuffer& buffer, double start,
                                               double duration);

// Sum over the slices of each slice's mean square (RMS in 64 bits, squared
// in 32 bits); an empty slice adds 0.
float sum_channel_power(std::span<const std::span<const float>> slices);

}  // namespace cadral
