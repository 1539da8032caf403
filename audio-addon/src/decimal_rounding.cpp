#include "decimal_rounding.h"

#include <cmath>

double round_to_4_decimals(double x) {
    // From 2^52 on every double is whole: nothing to round, and scaling the
    // largest ones would overflow to an infinity.
    if (!(std::fabs(x) < 4503599627370496.0)) {
        return x;
    }
    const double scaled = x * 10000.0;
    // The largest double below one half: adding it and truncating rounds
    // halves away from zero without pushing the value below them across.
    const double rounded = std::trunc(scaled + std::copysign(0.49999999999999994, scaled));
    return rounded / 10000.0;
}
