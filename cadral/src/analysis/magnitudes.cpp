#include "analysis/magnitudes.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cadral {

namespace {

float hypot_of(std::complex<float> bin) { return std::hypot(bin.real(), bin.imag()); }

void hypot_bins(std::span<const std::complex<float>> bins, std::size_t first, float* magnitudes,
                std::size_t stride) {
    for (std::size_t k = first; k < bins.size(); ++k) {
        magnitudes[k * stride] = hypot_of(bins[k]);
    }
}

#if defined(__x86_64__)
// The library's float hypot is the root of the squares summed in double
// precision, rounded to float: exact squares, one rounding of the sum, one
// of the root. Doing the same four bins at a time saves a call per bin.
// Only a NaN result can differ (an infinite part with a NaN one gives inf,
// and the library keeps its operands' NaN bits), so those bins are redone.
[[gnu::target("avx2")]] void compute_magnitudes_avx2(std::span<const std::complex<float>> bins,
                                                     float* magnitudes, std::size_t stride) {
    std::size_t k = 0;
    for (; k + 4 <= bins.size(); k += 4) {
        const __m256 parts = _mm256_loadu_ps(reinterpret_cast<const float*>(bins.data() + k));
        const __m256d first_pair = _mm256_cvtps_pd(_mm256_castps256_ps128(parts));
        const __m256d second_pair = _mm256_cvtps_pd(_mm256_extractf128_ps(parts, 1));
        // Lanes: bins k, k + 2, k + 1, k + 3.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(first_pair, first_pair),
                                            _mm256_mul_pd(second_pair, second_pair));
        const __m128 roots = _mm256_cvtpd_ps(_mm256_sqrt_pd(sums));
        alignas(16) float four[4];
        _mm_store_ps(four, _mm_shuffle_ps(roots, roots, _MM_SHUFFLE(3, 1, 2, 0)));
        const bool any_nan = _mm_movemask_ps(_mm_cmpunord_ps(roots, roots)) != 0;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            magnitudes[(k + lane) * stride] =
                any_nan && std::isnan(four[lane]) ? hypot_of(bins[k + lane]) : four[lane];
        }
    }
    hypot_bins(bins, k, magnitudes, stride);
}
#endif

}  // namespace

void compute_magnitudes(std::span<const std::complex<float>> bins, float* magnitudes,
                        std::size_t stride) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        compute_magnitudes_avx2(bins, magnitudes, stride);
        return;
    }
#endif
    hypot_bins(bins, 0, magnitudes, stride);
}

}  // namespace cadral
