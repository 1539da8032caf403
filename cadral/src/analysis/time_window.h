// Sample frames of a window given in seconds.
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/counting.h"

namespace cadral {

// Rounds half away from zero to an unsigned count: NaN and negatives give 0,
// values beyond the largest count give the largest.
inline std::uint64_t round_to_count(double value) { return saturate_to_count(std::round(value)); }

struct FrameWindow {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

// The frames of [start, start + duration) seconds inside a buffer of
// `total_frames`: a start that is not positive is frame 0, a NaN or negative
// duration is empty, and both ends are limited to the buffer.
FrameWindow locate_frame_window(std::uint64_t total_frames, std::uint32_t sample_rate, double start,
                                double duration);

}  // namespace cadral
