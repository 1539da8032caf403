/*
 * Turns a filter kind, frequency, Q and gain into five float coefficients normalised by a0.
 * biquad_coefficients checks its inputs, derives omega, lets cookbook work out the six raw terms
 * in double, then divides by a0 and narrows to float; biquad_error_name gives the texts callers
 * put into failure messages.
 */
#include "dsp/biquad.h"

#include <cmath>
#include <numbers>

namespace cadral {
namespace {

struct RawCoefficients {
    double b0, b1, b2, a0, a1, a2;
};

// Worked out in 64 bits and only then held in 32: at high rates cos(omega) rounds
// to 1 in 32 bits and the poles leave the unit circle.
RawCoefficients cookbook(FilterKind kind, double omega, double q, double gain_db) {
    const double cos_w = std::cos(omega);
    // alpha sets the bandwidth: a larger q gives a smaller alpha and a narrower response.
    const double alpha = std::sin(omega) / (2.0 * q);
    if (kind == FilterKind::LowPass) {
        return {(1.0 - cos_w) / 2.0, 1.0 - cos_w,  (1.0 - cos_w) / 2.0,
                1.0 + alpha,         -2.0 * cos_w, 1.0 - alpha};
    }
    if (kind == FilterKind::HighPass) {
        return {(1.0 + cos_w) / 2.0, -(1.0 + cos_w), (1.0 + cos_w) / 2.0,
                1.0 + alpha,         -2.0 * cos_w,   1.0 - alpha};
    }
    // Only the shelves and the peaking filter depend on the gain.
    const double a = std::pow(10.0, gain_db / 40.0);
    // For a 6 dB gain a = 10^(6/40) ≈ 1.413, so shelf = 2 · 1.189 · alpha ≈ 2.38 · alpha.
    const double shelf = 2.0 * std::sqrt(a) * alpha;
    if (kind == FilterKind::LowShelf) {
        return {
            a * ((a + 1.0) - (a - 1.0) * cos_w + shelf), 2.0 * a * ((a - 1.0) - (a + 1.0) * cos_w),
            a * ((a + 1.0) - (a - 1.0) * cos_w - shelf), (a + 1.0) + (a - 1.0) * cos_w + shelf,
            -2.0 * ((a - 1.0) + (a + 1.0) * cos_w),      (a + 1.0) + (a - 1.0) * cos_w - shelf};
    }
    if (kind == FilterKind::HighShelf) {
        return {
            a * ((a + 1.0) + (a - 1.0) * cos_w + shelf), -2.0 * a * ((a - 1.0) + (a + 1.0) * cos_w),
            a * ((a + 1.0) + (a - 1.0) * cos_w - shelf), (a + 1.0) - (a - 1.0) * cos_w + shelf,
            2.0 * ((a - 1.0) - (a + 1.0) * cos_w),       (a + 1.0) - (a - 1.0) * cos_w - shelf};
    }
    // Any kind not matched above gets the peaking filter, whose gain enters only through alpha · a
    // and alpha / a; at 0 dB a is 1 and the numerator equals the denominator.
    return {1.0 + alpha * a, -2.0 * cos_w, 1.0 - alpha * a,
            1.0 + alpha / a, -2.0 * cos_w, 1.0 - alpha / a};
}

}  // namespace

std::string_view biquad_error_name(BiquadError error) {
    switch (error) {
        case BiquadError::OutsideNyquist: return "OutsideNyquist";
        case BiquadError::NegativeQ: return "NegativeQ";
        case BiquadError::NegativeFrequency: break;
    }
    // NegativeFrequency breaks out of the switch to this return, which also covers any value
    // outside the listed enumerators.
    return "NegativeFrequency";
}

std::expected<float, BiquadError> checked_frequency(float hz) {
    // Written as !(hz > 0) so that NaN, which compares false, is refused along with zero and
    // negatives.
    if (!(hz > 0.0f)) {
        return std::unexpected(BiquadError::NegativeFrequency);
    }
    return hz;
}

std::expected<BiquadCoefficients, BiquadError> biquad_coefficients(FilterKind kind,
                                                                   float sample_rate_hz,
                                                                   float frequency_hz, float q,
                                                                   float gain_db) {
    if (!checked_frequency(sample_rate_hz) || !checked_frequency(frequency_hz)) {
        return std::unexpected(BiquadError::NegativeFrequency);
    }
    // At 48000 Hz a frequency of 24000 Hz or more is refused.
    if (frequency_hz >= sample_rate_hz / 2.0f) {
        return std::unexpected(BiquadError::OutsideNyquist);
    }
    if (q < 0.0f) {
        return std::unexpected(BiquadError::NegativeQ);
    }
    // For 1000 Hz at 48000 Hz, omega = 2π/48 ≈ 0.131 radians.
    const double omega = 2.0 * std::numbers::pi * frequency_hz / sample_rate_hz;
    const RawCoefficients raw = cookbook(kind, omega, q, gain_db);
    // Dividing by a0 in double before the cast leaves a0 implied as 1 in the result.
    return BiquadCoefficients{
        .a1 = static_cast<float>(raw.a1 / raw.a0),
        .a2 = static_cast<float>(raw.a2 / raw.a0),
        .b0 = static_cast<float>(raw.b0 / raw.a0),
        .b1 = static_cast<float>(raw.b1 / raw.a0),
        .b2 = static_cast<float>(raw.b2 / raw.a0),
    };
}

}  // namespace cadral
