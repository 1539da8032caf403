// Snapping times to an ascending downbeat list, by binary search.
#pragma once

#include <span>

namespace cadral {

// The downbeat closest to `time`, the earlier one on a tie; `time` itself
// when there are no downbeats.
double nearest_downbeat(std::span<const double> downbeats, double time);

// The last downbeat at or before `time`, or the first downbeat when all lie
// after it; `time` itself when there are no downbeats.
double downbeat_at_or_before(std::span<const double> downbeats, double time);

}  // namespace cadral
