// The time-varying filters of one side of a transition.
#pragma once

#include <cstdint>
#include <span>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "types/error.h"

namespace cadral {

// Runs every channel through every stage in list order, in place. Each
// stage's coefficients follow its frequency curve, renewed every
// `update_interval` frames (0 counts as 1). A `lead_in`, the frames just
// before the buffer in the same stream with as many channels, first runs
// through each stage at its starting frequency (and is filtered in place
// too), so that the stage meets the buffer settled; without one every stage
// starts from rest. On failure the stages before the failing one have been
// applied.
Result<void> apply_filter_stages(AudioBuffer& buffer, std::span<const FilterStage> stages,
                                 std::uint64_t update_interval, AudioBuffer* lead_in = nullptr);

}  // namespace cadral
