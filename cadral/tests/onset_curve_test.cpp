#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/onset.h"
#include "test_support.h"

namespace cadral {
namespace {

// The onset step read literally: a plain DFT of each 512-sample frame under
// a symmetric Hann window, bins 1 .. 255 compressed by ln(1 + |X|), and the
// half-wave rectified rise over the frame before, summed over every bin and
// over the bins below 150 Hz (at least bin 1).
struct LiteralOnset {
    std::vector<double> full;
    std::vector<double> low;
};

LiteralOnset literal_onset(const std::vector<float>& samples, double rate) {
    constexpr std::size_t n = 512;
    std::vector<double> window(n);
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
    }
    const auto low_limit = std::min<std::size_t>(
        n / 2, std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(n * 150.0 / rate))));
    std::vector<double> previous(n / 2, 0.0);
    LiteralOnset onset;
    for (std::size_t start = 0; start + n <= samples.size(); start += 128) {
        double full = 0.0;
        double low = 0.0;
        for (std::size_t k = 1; k < n / 2; ++k) {
            std::complex<double> x;
            for (std::size_t i = 0; i < n; ++i) {
                const double phase = -2.0 * std::numbers::pi * static_cast<double>((i * k) % n) / n;
                x += samples[start + i] * window[i] * std::polar(1.0, phase);
            }
            const double m = std::log(1.0 + std::abs(x));
            const double rise = std::max(0.0, m - previous[k]);
            full += rise;
            low += k < low_limit ? rise : 0.0;
            previous[k] = m;
        }
        onset.full.push_back(full);
        onset.low.push_back(low);
    }
    return onset;
}

// Noise with a DC offset and a tone at the Nyquist frequency, so that
// counting the DC or the Nyquist bin would show, and a low tone that starts
// in the fourth frame.
std::vector<float> onset_fixture(double rate) {
    std::vector<float> samples(512 + 5 * 128);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        const double nyquist = i % 2 == 0 ? 0.25 : -0.25;
        const double tone =
            i >= 3 * 128 ? 0.4 * std::sin(2.0 * std::numbers::pi * 60.0 * i / rate) : 0.0;
        samples[i] = static_cast<float>(0.2 + 0.3 * noise + nyquist + tone);
    }
    return samples;
}

class OnsetCurveTest : public AnalyzerContextTest {};

TEST_F(OnsetCurveTest, ValuesFollowTheSpectralFluxOfEachFrame) {
    // Low-band limits: 512 x 150 / rate is 76.8 at 1000 Hz (bins 1 .. 75),
    // 9.6 at 8000 Hz (bins 1 .. 8) and 1.74 at 44100 Hz, raised to 2 (bin 1).
    for (const double rate : {1000.0, 8000.0, 44100.0}) {
        const std::vector<float> samples = onset_fixture(rate);
        const LiteralOnset expected = literal_onset(samples, rate);
        // A context that analysed something else first: the previous frame
        // starts from zeros every time.
        ASSERT_TRUE(compute_onset_strength(*context_, sine(2048, 300.0, rate), rate));
        const auto curves = compute_onset_strength(*context_, samples, rate);
        ASSERT_TRUE(curves);
        ASSERT_EQ(curves->full.size(), 6u);
        ASSERT_EQ(curves->low.size(), 6u);
        for (std::size_t j = 0; j < 6; ++j) {
            EXPECT_NEAR(curves->full[j], expected.full[j], 1e-9 * expected.full[j])
                << rate << " Hz, frame " << j;
            EXPECT_NEAR(curves->low[j], expected.low[j], 1e-9 * std::max(1.0, expected.low[j]))
                << rate << " Hz, frame " << j;
        }
        EXPECT_GT(expected.low[3], 0.0) << rate;
    }
}

}  // namespace
}  // namespace cadral
