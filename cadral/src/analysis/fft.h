// Fixed-length forward real FFTs with their windows, and the reusable
// analyzer context that holds the four frame set-ups of the analysis.
#pragma once

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "audio/sample_memory.h"
#include "types/error.h"

namespace cadral {

// Makes the FFTW planners (double and float) safe to call from several
// threads; cheap after the first call. Call before creating any plan.
void ensure_fftw_thread_safe();

// Allocates through fftw_malloc so every buffer has the SIMD alignment the
// plans were made for, whichever buffer a plan is executed on.
template <typename T>
struct FftwAllocator {
    using value_type = T;

    FftwAllocator() = default;
    template <typename U>
    FftwAllocator(const FftwAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        void* memory = fftw_malloc(count * sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, std::size_t) noexcept { fftw_free(pointer); }

    template <typename U>
    bool operator==(const FftwAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using FftwVector = std::vector<T, FftwAllocator<T>>;

using FftPlan = std::shared_ptr<std::remove_pointer_t<fftw_plan>>;

// One forward real FFT of fixed length N (the length of `input`).
struct FrameTransform {
    FftPlan plan;
    FftwVector<double> input;
    FftwVector<std::complex<double>> spectrum;  // N/2 + 1 bins
};

// One triangular mel filter: weights of the bins from `first_bin` on.
struct MelBand {
    std::vector<double> weights;
    std::size_t first_bin = 0;
};

// Set-up whose previous-frame magnitudes feed a spectral flux.
struct FluxFrameSetup {
    FrameTransform transform;
    std::vector<double> window;
    std::vector<double> previous;  // N/2 values
};

struct MelFrameSetup {
    FrameTransform transform;
    std::vector<double> window;
    std::vector<MelBand> bands;  // 128 bands for 22050 Hz input
};

struct FrameSetup {
    FrameTransform transform;
    std::vector<double> window;
};

struct AnalyzerContext {
    FluxFrameSetup onset;     // 512 points, symmetric Hann
    FluxFrameSetup spectral;  // 4096 points, symmetric Hann
    MelFrameSetup mel;        // 1024 points, periodic Hann
    FrameSetup vocal;         // 4096 points, periodic Hann
};

AnalyzerContext build_analyzer_context();

std::vector<double> make_periodic_hann(std::size_t length);
std::vector<double> make_symmetric_hann(std::size_t length);

// Windows `frame` into the transform's input and runs the unnormalised
// forward FFT. The returned bins stay valid until the next transform with
// the same set-up. Allocates nothing.
Result<std::span<const std::complex<double>>> transform_frame(FrameTransform& transform,
                                                              std::span<const float> frame,
                                                              std::span<const double> window);

// Mirrors `pad` samples about each edge sample (without repeating it);
// none when the input has no more than pad + 1 samples.
std::optional<SampleVector> reflect_pad(std::span<const float> samples, std::size_t pad);

}  // namespace cadral
