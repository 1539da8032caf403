/*
 * Runs the stored single-precision real-to-complex FFTW plan on the analyzer's reused input and
 * output buffers.
 */
#include "analysis/spectral_analyzer.h"

namespace cadral {

void SpectralAnalyzer::transform() {
    fftwf_execute_dft_r2c(fft_plan.get(), fft_input.data(),
                          reinterpret_cast<fftwf_complex*>(fft_output.data()));
}

}  // namespace cadral
