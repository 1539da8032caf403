// Room for long sample vectors. Their pages are first touched when written;
// where each such fault is costly (virtual machines), a whole track's worth
// of 4 KiB faults can take longer than the work on the samples, so large
// vectors ask for huge pages before they are touched.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace cadral {

// Reserves room for `count` samples in an empty vector without touching it.
void reserve_samples(std::vector<float>& samples, std::size_t count);

// An owned copy of exactly the samples given.
std::vector<float> copy_samples(std::span<const float> samples);

}  // namespace cadral
