// The rate check that the analysis and spectrogram exports share.
#pragma once

#include <cmath>

inline bool is_valid_sample_rate(double sample_rate) {
    return std::isfinite(sample_rate) && sample_rate >= 1000.0;
}
