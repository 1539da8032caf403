// The settings and the reusable state of the short-time spectral analysis of
// track windows.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include <fftw3.h>

#include "analysis/fft.h"
#include "audio/sample_memory.h"

namespace cadral {

// Framing and band layout of the spectral window analysis.
struct AnalysisSettings {
    std::uint64_t fft_size = 2048;
    std::uint64_t hop_size = 512;
    float bass_crossover_hz = 200.0f;
    float mid_crossover_hz = 2000.0f;
    // Flux above mean plus this many standard deviations is a transient.
    float transient_threshold = 1.5f;
    std::uint32_t bars_per_phrase = 4;
};

// Immutable once made, so engines may share it.
using FloatFftPlan = std::shared_ptr<std::remove_pointer_t<fftwf_plan>>;

// Every buffer is allocated at build and reused for all frames of both windows.
struct SpectralAnalyzer {
    std::vector<float> window;  // periodic Hann, fft_size values
    FftwVector<float> fft_input;
    FftwVector<std::complex<float>> fft_output;  // fft_size/2 + 1 bins
    // Magnitudes of `batch_frames` consecutive frames, bin-major: bin k of
    // column c at k * magnitude_columns + c. Column 0 holds the frame before
    // the batch (zeros before a window's first frame), so that each frame's
    // flux reads its left neighbour and a batch's frames are summed side by
    // side.
    static constexpr std::size_t batch_frames = 4;
    static constexpr std::size_t magnitude_columns = batch_frames + 1;
    std::vector<float> magnitudes;
    std::vector<float> bin_frequencies;  // Hz of each bin at the window's rate
    FloatFftPlan fft_plan;
    std::uint64_t fft_size = 0;
    std::uint64_t hop_size = 0;
    SampleVector mono;  // mono mix of the window being analysed

    // Unnormalised forward FFT of `fft_input` into `fft_output`.
    void transform();
};

}  // namespace cadral
