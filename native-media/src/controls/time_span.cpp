#include "controls/time_span.h"

#include <cmath>

namespace quorvel::media {

namespace {

constexpr double two_to_64 = 18446744073709551616.0;
constexpr std::uint32_t nanos_per_second = 1'000'000'000;

double round_half_to_even(double value) {
    double floor = std::floor(value);
    double rest = value - floor;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(floor, 2.0) != 0.0)) {
        return floor + 1.0;
    }
    return floor;
}

}  // namespace

double TimeSpan::as_seconds() const {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
}

std::optional<TimeSpan> time_span_from_seconds(double seconds) {
    if (!(seconds >= 0.0 && seconds < two_to_64)) {
        return std::nullopt;
    }
    double whole = std::floor(seconds);
    // Exact: a double minus its floor is representable.
    double nanos = round_half_to_even((seconds - whole) * 1e9);
    TimeSpan span{static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(nanos)};
    if (span.nanoseconds == nanos_per_second) {
        // Only values below 2^53 have a fraction, so the carry cannot overflow.
        span.seconds += 1;
        span.nanoseconds = 0;
    }
    return span;
}

}  // namespace quorvel::media
