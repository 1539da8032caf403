// Forward-only lookup of the series entry nearest in time, for walking one
// ascending series along the points of another.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "types/track_analysis.h"

namespace cadral {

// Moves `cursor` on while the next entry is strictly closer to `time`; a tie
// keeps the current entry. `series` must not be empty.
inline std::size_t advance_to_nearest(std::span<const EnergyPoint> series, std::size_t cursor,
                                      double time) {
    while (cursor + 1 < series.size() &&
           std::abs(series[cursor].time - time) > std::abs(series[cursor + 1].time - time)) {
        ++cursor;
    }
    return cursor;
}

}  // namespace cadral
