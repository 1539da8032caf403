// A non-negative time span with nanosecond resolution.
#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::media {

struct TimeSpan {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // always below 1e9

    double as_seconds() const;

    friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

// Nanoseconds rounded to nearest, ties to even. None for a value that is not
// finite, is negative, or is at least 2^64 seconds (-0 counts as 0).
std::optional<TimeSpan> time_span_from_seconds(double seconds);

}  // namespace quorvel::media
