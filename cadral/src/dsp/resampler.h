// Whole-signal sample-rate conversion.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/sample_memory.h"
#include "types/error.h"

namespace cadral {

// Frames that converting `frames` input frames from `input_rate` to
// `output_rate` yields: ceil(frames * output_rate / input_rate).
std::uint64_t resampled_frame_count(std::uint64_t frames, std::uint32_t input_rate,
                                    std::uint32_t output_rate);

// Converts equally long channels in one pass, with the converter's delay
// removed, into resampled_frame_count() frames each. Both rates non-zero.
Result<std::vector<SampleVector>> resample_channels(std::span<const SampleVector> channels,
                                                    std::uint32_t input_rate,
                                                    std::uint32_t output_rate);

}  // namespace cadral
