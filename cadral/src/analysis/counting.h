// Real values turned into counts and indices: NaN and negatives give 0,
// values beyond the largest count give the largest.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace cadral {

inline std::uint64_t saturate_to_count(double whole) {
    if (!(whole > 0.0)) {
        return 0;
    }
    // 2^64 is the first value that does not fit.
    if (whole >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(whole);
}

inline std::uint64_t floor_to_count(double value) { return saturate_to_count(std::floor(value)); }

inline std::uint64_t ceil_to_count(double value) { return saturate_to_count(std::ceil(value)); }

// The whole number of frames nearest to `seconds` at `rate`.
inline std::uint64_t frames_in(double seconds, std::uint32_t rate) {
    return saturate_to_count(std::round(seconds * static_cast<double>(rate)));
}

}  // namespace cadral
