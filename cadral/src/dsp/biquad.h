// Second-order filter coefficients after the Audio EQ Cookbook.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "dsp/automation.h"

namespace cadral {

enum class BiquadError : std::uint8_t {
    OutsideNyquist,
    NegativeQ,
    NegativeFrequency,
};

// The error's name as failure texts quote it ("OutsideNyquist").
std::string_view biquad_error_name(BiquadError error);

// Normalised by a0.
struct BiquadCoefficients {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;

    bool operator==(const BiquadCoefficients&) const = default;
};

// Only positive values (not NaN) are frequencies.
std::expected<float, BiquadError> checked_frequency(float hz);

// Refuses a frequency at or above half the sample rate and a negative Q;
// `gain_db` is read by the shelves and the peaking filter only.
std::expected<BiquadCoefficients, BiquadError> biquad_coefficients(FilterKind kind,
                                                                   float sample_rate_hz,
                                                                   float frequency_hz, float q,
                                                                   float gain_db);

}  // namespace cadral
