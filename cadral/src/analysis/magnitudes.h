// Magnitudes of a spectrum's complex bins.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace cadral {

// Writes std::hypot of the parts of bins[k] to magnitudes[k * stride], bit
// for bit the 32-bit library result.
void compute_magnitudes(std::span<const std::complex<float>> bins, float* magnitudes,
                        std::size_t stride);

}  // namespace cadral
