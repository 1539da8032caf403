// Holds a rendered transition under its peak ceiling with a look-ahead
// limiter that catches what mixing adds: the sources' own level is left as
// the player plays them on either side of the transition.
#pragma once

#include <span>

#include "audio/buffer.h"

namespace cadral {

// Lowers the gain smoothly around the frames whose loudest channel exceeds
// both the ceiling and `own_level` near them, and only there, the same for
// every channel. `own_level` holds per frame the loudest sample that the
// mixed parts reach there on their own (empty: silent parts), so that what
// mixing adds is caught and the parts' own level is kept. Returns the
// deepest gain applied in dB: 0 when nothing changed, -120 for silencing.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs,
                           std::span<const float> own_level = {});

}  // namespace cadral
