/*
 * Evaluates a curve by linear interpolation between the two samples on either side of a clamped
 * position.
 */
#include "curve/sample_curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace curve {

double sample_curve(std::span<const double> values, double x) {
    if (!std::isfinite(x)) {
        return values.front();
    }
    const std::size_t last = values.size() - 1;
    const double c = static_cast<double>(last) * std::clamp(x, 0.0, 1.0);
    const double floor_c = std::floor(c);
    const auto i = static_cast<std::size_t>(floor_c);
    // Reached when x is 1 or only one value exists, so values[i + 1] is never read past the end.
    if (i >= last) {
        return values.back();
    }
    return values[i] + (values[i + 1] - values[i]) * (c - floor_c);
}

}  // namespace curve
