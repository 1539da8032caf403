// How numbers are written in engine messages and texts meant for people.
#pragma once

#include <string>

namespace cadral {

// Shortest decimal that reads back to the same value of that width, never in
// exponent form, whole values without a point; "NaN", "inf", "-inf", "-0".
std::string format_f64(double value);
std::string format_f32(float value);

// Fixed point with exactly `decimals` digits after the point ("10.00").
std::string format_fixed(double value, int decimals);
// Fixed point that always carries a sign ("+1.6", "-2.4", "+0.0").
std::string format_signed_fixed(double value, int decimals);

}  // namespace cadral
