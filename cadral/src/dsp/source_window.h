// A window of a source with context on both sides, for the processing that
// must hear how the source goes on around the window (stretcher, converter,
// filters).
#pragma once

#include <cstdint>

#include "audio/buffer.h"

namespace cadral {

// Frames [start - before, start + count + after) of `source`, non-finite
// samples as zeros. Up to `before` frames before its first frame, and up to
// `after` frames past its last when the window ends within the source, the
// context continues the source by repeating its edge; any other frame past
// either end, the window's own included, is zero.
AudioBuffer copy_window_with_context(const AudioBuffer& source, std::uint64_t start,
                                     std::uint64_t count, std::uint64_t before,
                                     std::uint64_t after);

}  // namespace cadral
