// Holds a rendered transition under its peak ceiling with a look-ahead
// limiter whose gain is 1 at both ends of the buffer, so that the level runs
// on unchanged across the splices into and out of it.
#pragma once

#include "audio/buffer.h"

namespace cadral {

// Lowers the gain smoothly around the frames whose loudest channel exceeds
// the ceiling, and only there, the same for every channel. Within one attack
// of either end the gain returns to 1, so a peak there may stay above the
// ceiling (it is the lone source the player plays on the other side of the
// splice). Returns the deepest gain applied in dB: 0 when nothing changed,
// -120 for silencing.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs);

}  // namespace cadral
