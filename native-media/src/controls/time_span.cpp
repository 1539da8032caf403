#include "controls/time_span.h"

#include <cmath>

namespace quorvel::media {

namespace {

constexpr double two_to_64 = 18446744073709551616.0;
constexpr std::uint32_t nanos_per_second = 1'000'000'000;

// The fraction times 1e9 rounded to nearest, ties to even. The double product
// can itself round onto a tie that the exact product is not (1.5e-9 lies just
// below 1.5 ns); its exact rounding error then says which way to go.
double rounded_nanoseconds(double fraction) {
    double product = fraction * 1e9;
    double error = std::fma(fraction, 1e9, -product);
    double floor = std::floor(product);
    double rest = product - floor;
    bool tie_goes_up = error > 0.0 || (error == 0.0 && std::fmod(floor, 2.0) != 0.0);
    if (rest > 0.5 || (rest == 0.5 && tie_goes_up)) {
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
    double nanos = rounded_nanoseconds(seconds - whole);
    TimeSpan span{static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(nanos)};
    if (span.nanoseconds == nanos_per_second) {
        // Only values below 2^53 have a fraction, so the carry cannot overflow.
        span.seconds += 1;
        span.nanoseconds = 0;
    }
    return span;
}

}  // namespace quorvel::media
