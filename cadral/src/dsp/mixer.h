// One side of a transition made ready for filtering and mixing: cut out,
// converted, mapped to the output channels and stretched to the exact length.
#pragma once

#include <cstdint>

#include "audio/buffer.h"
#include "dsp/stretcher.h"
#include "types/error.h"

namespace cadral {

struct SegmentRequest {
    double start = 0.0;     // seconds into the source
    double duration = 0.0;  // output seconds
    std::uint64_t frames = 0;
    std::uint64_t channels = 0;
    float tempo_ratio = 1.0f;  // source seconds played per output second
    float semitones = 0.0f;
    std::uint32_t sample_rate = 0;
};

struct PreparedSegment {
    AudioBuffer audio;      // `channels` x `frames` at `sample_rate`
    double consumed = 0.0;  // source seconds the segment covers
    // The source frame after the last one the segment covers: where the
    // track resumes after it.
    std::uint64_t resume_frame = 0;
};

// The slot's stretcher, when used, must have been created for the request's
// channel count and rate; it is reset before use.
Result<PreparedSegment> prepare_source_segment(StretcherSlot& slot, const AudioBuffer& source,
                                               const SegmentRequest& request);

}  // namespace cadral
