// How numbers are written in engine messages and texts meant for people.
#pragma once

#include <string>

namespace cadral {

// Shortest decimal that reads back to the same value of that width, whole
// values without a point; "NaN", "inf", "-inf", "-0". Written out in full
// from 1e-6 up to below 1e21 and in exponent form beyond ("5e-324",
// "1e+300"), where JavaScript writes numbers so too, so that no text grows
// to hundreds of digits.
std::string format_f64(double value);
std::string format_f32(float value);

// Fixed point with exactly `decimals` digits after the point ("10.00");
// from 1e21 on the shortest form, as JavaScript's toFixed gives it.
std::string format_fixed(double value, int decimals);
// Fixed point that always carries a sign ("+1.6", "-2.4", "+0.0").
std::string format_signed_fixed(double value, int decimals);

}  // namespace cadral
