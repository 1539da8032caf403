#include "dsp/biquad.h"

#include <cmath>
#include <numbers>

namespace cadral {
namespace {

struct RawCoefficients {
    float b0, b1, b2, a0, a1, a2;
};

RawCoefficients cookbook(FilterKind kind, float omega, float q, float gain_db) {
    const float cos_w = std::cos(omega);
    const float alpha = std::sin(omega) / (2.0f * q);
    if (kind == FilterKind::LowPass) {
        return {(1.0f - cos_w) / 2.0f, 1.0f - cos_w,  (1.0f - cos_w) / 2.0f,
                1.0f + alpha,          -2.0f * cos_w, 1.0f - alpha};
    }
    if (kind == FilterKind::HighPass) {
        return {(1.0f + cos_w) / 2.0f, -(1.0f + cos_w), (1.0f + cos_w) / 2.0f,
                1.0f + alpha,          -2.0f * cos_w,   1.0f - alpha};
    }
    // Only the shelves and the peaking filter depend on the gain.
    const float a = std::pow(10.0f, gain_db / 40.0f);
    const float shelf = 2.0f * std::sqrt(a) * alpha;
    if (kind == FilterKind::LowShelf) {
        return {a * ((a + 1.0f) - (a - 1.0f) * cos_w + shelf),
                2.0f * a * ((a - 1.0f) - (a + 1.0f) * cos_w),
                a * ((a + 1.0f) - (a - 1.0f) * cos_w - shelf),
                (a + 1.0f) + (a - 1.0f) * cos_w + shelf,
                -2.0f * ((a - 1.0f) + (a + 1.0f) * cos_w),
                (a + 1.0f) + (a - 1.0f) * cos_w - shelf};
    }
    if (kind == FilterKind::HighShelf) {
        return {a * ((a + 1.0f) + (a - 1.0f) * cos_w + shelf),
                -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cos_w),
                a * ((a + 1.0f) + (a - 1.0f) * cos_w - shelf),
                (a + 1.0f) - (a - 1.0f) * cos_w + shelf,
                2.0f * ((a - 1.0f) - (a + 1.0f) * cos_w),
                (a + 1.0f) - (a - 1.0f) * cos_w - shelf};
    }
    return {1.0f + alpha * a, -2.0f * cos_w, 1.0f - alpha * a,
            1.0f + alpha / a, -2.0f * cos_w, 1.0f - alpha / a};
}

}  // namespace

std::string_view biquad_error_name(BiquadError error) {
    switch (error) {
        case BiquadError::OutsideNyquist:
            return "OutsideNyquist";
        case BiquadError::NegativeQ:
            return "NegativeQ";
        case BiquadError::NegativeFrequency:
            break;
    }
    return "NegativeFrequency";
}

std::expected<float, BiquadError> checked_frequency(float hz) {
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
    if (frequency_hz >= sample_rate_hz / 2.0f) {
        return std::unexpected(BiquadError::OutsideNyquist);
    }
    if (q < 0.0f) {
        return std::unexpected(BiquadError::NegativeQ);
    }
    const float omega = 2.0f * std::numbers::pi_v<float> * frequency_hz / sample_rate_hz;
    const RawCoefficients raw = cookbook(kind, omega, q, gain_db);
    return BiquadCoefficients{
        .a1 = raw.a1 / raw.a0,
        .a2 = raw.a2 / raw.a0,
        .b0 = raw.b0 / raw.a0,
        .b1 = raw.b1 / raw.a0,
        .b2 = raw.b2 / raw.a0,
    };
}

}  // namespace cadral
