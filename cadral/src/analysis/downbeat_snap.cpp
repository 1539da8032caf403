/*
 * Both lookups binary-search an ascending downbeat list and clamp to its first or last entry
 * outside its range.
 */
#include "analysis/downbeat_snap.h"

#include <algorithm>

namespace cadral {

double nearest_downbeat(std::span<const double> downbeats, double time) {
    if (downbeats.empty()) {
        return time;
    }
    const auto after = std::ranges::lower_bound(downbeats, time);
    if (after == downbeats.begin()) {
        return downbeats.front();
    }
    if (after == downbeats.end()) {
        return downbeats.back();
    }
    const double earlier = *(after - 1);
    // On a tie the earlier wins: downbeats 2 and 4 with time 3 give 2.
    return time - earlier <= *after - time ? earlier : *after;
}

double downbeat_at_or_before(std::span<const double> downbeats, double time) {
    if (downbeats.empty()) {
        return time;
    }
    const auto after = std::ranges::upper_bound(downbeats, time);
    // upper_bound places a downbeat equal to `time` before `after`, so downbeats 2 and 4 with time
    // 4 give 4.
    return after == downbeats.begin() ? downbeats.front() : *(after - 1);
}

}  // namespace cadral
