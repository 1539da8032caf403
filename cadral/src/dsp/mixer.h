// One side of a transition made ready for filtering and mixing: cut out,
// converted, mapped to the output channels and stretched to the exact length.
#pragma once

#include <cstdint>
#include <vector>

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
    // The track plays on after the segment (the incoming side): what is held
    // at a stretched side's end is brought into phase with it.
    bool resumes_after = false;
};

struct PreparedSegment {
    AudioBuffer audio;      // `channels` x `frames` at `sample_rate`
    double consumed = 0.0;  // source seconds the segment covers
    // The source frame after the last one the segment covers: where the
    // track resumes after it.
    std::uint64_t resume_frame = 0;
    // The side's own stream just before `audio`, so that filters meet the
    // segment settled rather than from rest.
    AudioBuffer lead_in;
    // The source as it is (converted and mapped, neither stretched nor
    // filtered) around the first and the last frames of the segment, as
    // splice_span() gives them: what the player plays before a transition
    // and after it.
    AudioBuffer source_head;
    AudioBuffer source_tail;
    // Per frame of `audio`, the loudest channel of the source as it is at the
    // frame played there: the level the player plays outside a transition.
    std::vector<float> source_level;
};

// The slot's stretcher, when used, must have been created for the request's
// channel count and rate; it is reset before use.
Result<PreparedSegment> prepare_source_segment(StretcherSlot& slot, const AudioBuffer& source,
                                               const SegmentRequest& request);

}  // namespace cadral
