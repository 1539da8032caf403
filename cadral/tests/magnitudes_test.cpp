/*
 * Checks compute_magnitudes against the C library's float std::hypot, bit for bit, on three sets
 * of complex bins: a million pairs of random 32-bit patterns, a million values drawn uniformly
 * from -2000 to 2000, and a short list of special values. Each test fills its bins and hands them
 * to expect_hypot_bits, which runs compute_magnitudes once over the whole vector and compares
 * every result with hypot of the same bin.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "analysis/magnitudes.h"

namespace cadral {
namespace {

// Every magnitude must carry the same bits as the C library's float hypot.
void expect_hypot_bits(const std::vector<std::complex<float>>& bins) {
    std::vector<float> magnitudes(bins.size());
    compute_magnitudes(bins, magnitudes.data(), 1);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const float expected = std::hypot(bins[k].real(), bins[k].imag());
        // Comparing bit patterns instead of floats lets a NaN result pass when its bits match
        // hypot's, where == would fail on every NaN.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(magnitudes[k]),
                  std::bit_cast<std::uint32_t>(expected))
            << "bin " << k << ": (" << bins[k].real() << ", " << bins[k].imag() << ")";
    }
}

TEST(MagnitudesTest, RandomBitPatternsMatchHypot) {
    std::mt19937 random(7);
    std::vector<std::complex<float>> bins(1 << 20);
    for (auto& bin : bins) {
        // Reinterpreting raw 32-bit draws reaches every float class, including NaNs, infinities
        // and subnormals, in proportion to their share of the bit patterns.
        bin = {std::bit_cast<float>(static_cast<std::uint32_t>(random())),
               std::bit_cast<float>(static_cast<std::uint32_t>(random()))};
    }
    expect_hypot_bits(bins);
}

TEST(MagnitudesTest, SpectrumRangeValuesMatchHypot) {
    std::mt19937 random(11);
    // Random bit patterns mostly give extreme exponents, so this range covers the ordinary finite
    // values.
    std::uniform_real_distribution<float> part(-2000.0f, 2000.0f);
    std::vector<std::complex<float>> bins(1 << 20);
    for (auto& bin : bins) {
        bin = {part(random), part(random)};
    }
    expect_hypot_bits(bins);
}

TEST(MagnitudesTest, SpecialValuesMatchHypot) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float tiniest = std::numeric_limits<float>::denorm_min();
    // Lengths that are no multiple of four leave a tail as well.
    expect_hypot_bits({{inf, nan},
                       {nan, -inf},
                       {-inf, 0.0f},
                       {nan, 1.0f},
                       {largest, largest},
                       {tiniest, tiniest},
                       {0.0f, -0.0f},
                       {-0.0f, -0.0f},
                       {3.0f, 4.0f},
                       {nan, inf},
                       {1e-30f, 1e30f}});
}

}  // namespace
}  // namespace cadral
