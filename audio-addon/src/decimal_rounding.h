// The rounding of every 64-bit number of the analysis object.
#pragma once

// Half away from zero on x * 10000; keeps NaN, infinities and negative zero.
double round_to_4_decimals(double x);
