#include "analysis/onset.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "analysis/counting.h"
#include "analysis/four_lane_sum.h"

namespace cadral {

namespace {

constexpr std::size_t kHalf = kOnsetFrameLength / 2;
constexpr double kMaxAnalysedSeconds = 1200.0;
constexpr double kLowBandHz = 150.0;

// ln(x) for x >= 1 in plain IEEE arithmetic, within one unit in the last
// place of std::log, so that the loop over a frame's bins vectorises; the
// library call does not. Reduces x to 2^k m with m in [sqrt(1/2), sqrt(2))
// and sums the odd series of ln((1 + s) / (1 - s)), s = (m - 1) / (m + 1).
// Infinity and NaN give NaN, which the flux then counts as no rise.
double log_from_one(double x) {
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    constexpr double kLg1 = 6.666666666666735130e-01;
    constexpr double kLg2 = 3.999999999940941908e-01;
    constexpr double kLg3 = 2.857142874366239149e-01;
    constexpr double kLg4 = 2.222219843214978396e-01;
    constexpr double kLg5 = 1.818357216161805012e-01;
    constexpr double kLg6 = 1.531383769920937332e-01;
    constexpr double kLg7 = 1.479819860511658591e-01;
    constexpr std::uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcdULL;
    constexpr std::uint64_t kExponentMask = 0xfff0000000000000ULL;
    // Adding 2^52 puts a small integer into the low mantissa bits.
    constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ULL;
    constexpr double kTwoTo52 = 4503599627370496.0;

    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t shifted = bits - kSqrtHalfBits;
    const double k = std::bit_cast<double>(kTwoTo52Bits | (shifted >> 52)) - kTwoTo52;
    const double m = std::bit_cast<double>(bits - (shifted & kExponentMask));
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double even = w * (kLg2 + w * (kLg4 + w * kLg6));
    const double odd = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const double half_f_squared = 0.5 * f * f;
    const double log =
        s * (half_f_squared + (odd + even)) + k * kLn2Low - half_f_squared + f + k * kLn2High;
    return log + (x - x);
}

double sum_bins(std::span<const double> values) {
    return four_lane_sum(values.size(), [values](std::size_t i) { return values[i]; });
}

}  // namespace

Result<OnsetCurves> compute_onset_strength(AnalyzerContext& context, std::span<const float> samples,
                                           double sample_rate) {
    FluxFrameSetup& onset = context.onset;
    const std::uint64_t analysed =
        std::min<std::uint64_t>(floor_to_count(kMaxAnalysedSeconds * sample_rate), samples.size());

    OnsetCurves curves;
    if (analysed < kOnsetFrameLength) {
        return curves;
    }
    const std::size_t frame_count = (analysed - kOnsetFrameLength) / kOnsetHop + 1;
    const std::uint64_t low_limit = std::min<std::uint64_t>(
        kHalf, std::max<std::uint64_t>(2, floor_to_count(static_cast<double>(kOnsetFrameLength) *
                                                         kLowBandHz / sample_rate)));

    std::ranges::fill(onset.previous, 0.0);
    curves.full.assign(frame_count, 0.0);
    curves.low.assign(frame_count, 0.0);

    // Separate loops per frame keep the logarithms and the rises free of the
    // square root's error handling, so that they vectorise.
    std::array<double, kHalf> level;
    double* previous = onset.previous.data();
    for (std::size_t j = 0; j < frame_count; ++j) {
        auto spectrum = transform_frame(
            onset.transform, samples.subspan(j * kOnsetHop, kOnsetFrameLength), onset.window);
        if (!spectrum) {
            return fail(spectrum.error());
        }
        const std::complex<double>* bins = spectrum->data();
        for (std::size_t k = 1; k < kHalf; ++k) {
            const double re = bins[k].real();
            const double im = bins[k].imag();
            level[k] = std::sqrt(re * re + im * im);
        }
        for (std::size_t k = 1; k < kHalf; ++k) {
            level[k] = log_from_one(1.0 + level[k]);
        }
        for (std::size_t k = 1; k < kHalf; ++k) {
            const double rise = level[k] - previous[k];
            previous[k] = level[k];
            level[k] = rise > 0.0 ? rise : 0.0;  // NaN counts as no rise
        }
        double low_sum = 0.0;
        for (std::size_t k = 1; k < low_limit; ++k) {
            low_sum += level[k];
        }
        curves.full[j] = sum_bins(std::span<const double>(level).subspan(1));
        curves.low[j] = low_sum;
    }
    return curves;
}

void normalize_onset_curve(std::span<double> curve, double frames_per_second) {
    const std::size_t count = curve.size();
    if (count == 0) {
        return;
    }
    std::uint64_t half_width = floor_to_count(0.35 * frames_per_second);
    if (half_width < 3) {
        half_width = 2;
    }

    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        prefix[i + 1] = prefix[i] + curve[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lo = i - std::min<std::uint64_t>(i, half_width);
        const std::size_t hi = half_width >= count - i ? count : i + half_width + 1;
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        const double rest = curve[i] - 1.08 * mean;
        curve[i] = rest > 0.0 ? rest : 0.0;  // NaN becomes 0 too
    }

    double largest = 0.0;
    for (const double value : curve) {
        largest = std::max(largest, value);
    }
    if (largest > 0.0) {
        for (double& value : curve) {
            value = std::sqrt(value / largest);
        }
    }
}

}  // namespace cadral
