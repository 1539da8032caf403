/*
 * Converts a window in seconds into a frame range inside a buffer, rounding both ends to whole
 * frames.
 */
#include "analysis/time_window.h"

#include <algorithm>

namespace cadral {

FrameWindow locate_frame_window(std::uint64_t total_frames, std::uint32_t sample_rate, double start,
                                double duration) {
    const double rate = static_cast<double>(sample_rate);
    const std::uint64_t start_frame =
        start > 0.0 ? std::min(round_to_count(start * rate), total_frames) : 0;
    const double length = duration > 0.0 ? duration : 0.0;
    // The start is already at most total_frames, so this cannot wrap: with 10 frames and a start
    // of frame 8, at most 2 remain.
    const std::uint64_t count = std::min(round_to_count(length * rate), total_frames - start_frame);
    return {.start = start_frame, .count = count};
}

}  // namespace cadral
