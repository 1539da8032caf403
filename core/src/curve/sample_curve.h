// A curve given as evenly spaced samples over 0..1, linear between them.
#pragma once

#include <span>

namespace curve {

// The value at x; `values` must not be empty. x outside 0..1 is clamped, and
// a NaN or infinite x gives the first value.
double sample_curve(std::span<const double> values, double x);

}  // namespace curve
