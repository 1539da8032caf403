// Where a prepared side meets its source: the player plays the outgoing
// track up to a transition and then the buffer, and the buffer and then the
// incoming track. A stretched or filtered side no longer follows its
// source's waveform, so at these points it is brought back onto it.
#pragma once

#include <cstdint>

#include "audio/buffer.h"

namespace cadral {

// The source frames a splice reads: `inside` the side, a fade's worth and
// enough to measure the lowest bass (40 Hz) over a period and a half;
// `outside` it, what the player plays there, as far as a bass filter
// reaches.
struct SpliceSpan {
    std::uint64_t inside = 0;
    std::uint64_t outside = 0;
};
SpliceSpan splice_span(std::uint32_t rate);

// Crossfades the first frames of `side` from its source, or its last frames
// into it. `source_head` holds the source from splice_span().outside frames
// before the side's first frame; `source_tail` the source up to as many
// past its last (fewer inside where the side is shorter). Bass and the rest
// each keep their level through the fade as far as they are in phase with
// the source. A side equal to its source over the fade stays as it is.
void splice_from_source(AudioBuffer& side, const AudioBuffer& source_head);
void splice_into_source(AudioBuffer& side, const AudioBuffer& source_tail);

// A stretched side ends at another phase than its source, and a held sound
// would cancel in the fade into it. A side into whose last seconds nothing
// comes (no drum, no note) is moved onto the source over them, all of it
// together, by at most half a period of 40 Hz and so slowly that it glides
// by at most 8 cents; a side with onsets stays where it is, and a steady
// tone in it may dip at the splice rather than glide. `side` holds
// the side's `frames` frames and, after them, its own continuation;
// `source_tail` is as for splice_into_source().
void align_end_with_source(AudioBuffer& side, std::uint64_t frames, const AudioBuffer& source_tail);

}  // namespace cadral
