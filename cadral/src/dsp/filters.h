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
// `update_interval` frames (0 counts as 1). On failure the stages before the
// failing one have been applied.
Result<void> apply_filter_stages(AudioBuffer& buffer, std::span<const FilterStage> stages,
                                 std::uint64_t update_interval);

}  // namespace cadral
