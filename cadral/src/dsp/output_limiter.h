// Holds a rendered transition under its peak ceiling with a look-ahead
// limiter. Where the sources themselves are louder than the ceiling, the
// output may follow them, so that the transition keeps the level the player
// plays them at on either side of it; never past a little above the ceiling.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "audio/buffer.h"

namespace cadral {

// The ceiling reads levels per block of this many frames.
inline constexpr std::size_t kLevelBlockFrames = 16;

// Per block of the output: the loudest channel of the untouched sources as
// the player plays them there, and of the mixed parts at their gains.
struct OwnLevels {
    std::vector<float> sources;
    std::vector<float> sides;
};

// Blocks enough for `frames`, silent.
std::vector<float> silent_level_blocks(std::size_t frames);

// Raises each block to the loudest of `level` (per frame) in it, or of
// `audio`'s channels times `gain` (per frame).
void raise_level_blocks(std::vector<float>& blocks, std::span<const float> level);
void raise_level_blocks(std::vector<float>& blocks, const AudioBuffer& audio,
                        std::span<const float> gain);

// Lowers the gain smoothly around the frames whose loudest channel exceeds
// the ceiling or, where louder, the sources' own level near them (but never
// more than 0.5 dB above the ceiling), the same for every channel. What
// mixing adds is held slowly, a side's own peaks briefly. Empty levels are
// silent ones. Returns the deepest gain applied in dB: 0 when nothing
// changed, -120 for silencing.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs,
                           const OwnLevels& own = {});

}  // namespace cadral
