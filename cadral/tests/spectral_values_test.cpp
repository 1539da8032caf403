#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

#include "analysis/key.h"
#include "analysis/spectral_frames.h"
#include "analysis/vocal.h"
#include "test_support.h"

namespace cadral {
namespace {

constexpr std::size_t kLength = 4096;

// 4096 samples whose RMS, computed in doubles, is exactly `rms`. Every
// sample is a whole multiple of 2^-29, so every square is a multiple of
// 2^-58, and the squares add up to 4096 x rms² (rounded to a double, a
// multiple of 2^-70) without rounding in any order. Most samples share one
// value; a few more, found greedily, make up the rest of the sum.
std::vector<float> frame_with_rms(double rms) {
    const auto total = static_cast<std::uint64_t>(std::ldexp(rms * rms, 70));  // in 2^-58
    const auto isqrt = [](std::uint64_t value) {
        auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
        while (root * root > value) {
            --root;
        }
        while ((root + 1) * (root + 1) <= value) {
            ++root;
        }
        return root;
    };
    const std::size_t shared = kLength - 16;
    const std::uint64_t base = isqrt(total / kLength);
    std::vector<std::uint64_t> units(shared, base);
    std::uint64_t rest = total - shared * base * base;
    while (rest > 0) {
        const std::uint64_t root = isqrt(rest);
        units.push_back(root);
        rest -= root * root;
    }
    EXPECT_LE(units.size(), kLength);
    units.resize(kLength, 0);
    std::vector<float> frame;
    for (const std::uint64_t unit : units) {
        frame.push_back(static_cast<float>(std::ldexp(static_cast<double>(unit), -29)));
    }
    return frame;
}

double frame_rms(const std::vector<float>& frame) {
    double squares = 0.0;
    for (const float sample : frame) {
        squares += double{sample} * sample;
    }
    return std::sqrt(squares / static_cast<double>(frame.size()));
}

TEST(SpectralGateTest, AFrameAtExactlyTheGateIsAnalysed) {
    AnalyzerContext context = build_analyzer_context();
    struct Case {
        double rms;
        std::size_t frames;
    };
    for (const Case c : {Case{0.0025, 1}, Case{std::nextafter(0.0025, 0.0), 0}}) {
        std::vector<float> samples = frame_with_rms(c.rms);
        ASSERT_EQ(frame_rms(samples), c.rms);
        samples.resize(4410, 0.0f);
        const auto pass = analyze_spectral_frames(context, samples, 44100.0, 0.0, 0.1);
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->totals.frame_count, c.frames) << c.rms;
        EXPECT_EQ(pass->vocal_series.size(), c.frames) << c.rms;
    }
}

// The spectral pass read literally: a plain DFT of each 4096-sample frame
// under a symmetric Hann window, the kept bins between 45 Hz and min(0.48 x
// rate, 5000) Hz, ln(1 + power) summed per band, flux over the last
// analysed frame, flatness of the mid band, the vocal likelihood, and the
// chroma of each bin's pitch class weighted by the frame's RMS.
struct LiteralPass {
    std::vector<double> times, low, mid, high, flux, vocal;
    Chroma chroma{};
    double flatness = 0.0;
    double chroma_weight = 0.0;
};

LiteralPass literal_pass(const std::vector<float>& samples, double rate, std::size_t end) {
    const double n = kLength;
    std::vector<double> window(kLength), cosine(kLength), sine(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        cosine[i] = std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        sine[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / n);
    }
    const auto hop = std::max<std::size_t>(kLength, static_cast<std::size_t>(0.65 * rate));
    const double upper = std::min(0.48 * rate, 5000.0);
    std::vector<double> previous(kLength / 2, 0.0);
    bool has_previous = false;
    LiteralPass pass;
    for (std::size_t s = 0; s + kLength <= end; s += hop) {
        double squares = 0.0;
        for (std::size_t i = 0; i < kLength; ++i) {
            squares += double{samples[s + i]} * samples[s + i];
        }
        const double rms = std::sqrt(squares / n);
        if (rms < 0.0025) {
            continue;
        }
        double low = 0, mid = 0, high = 0, total = 0, flux = 0, log_sum = 0, power_sum = 0;
        double mid_count = 0;
        for (std::size_t k = 0; k < kLength / 2; ++k) {
            const double f = static_cast<double>(k) * rate / n;
            if (f < 45.0 || f > upper) {
                continue;
            }
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < kLength; ++i) {
                const double x = samples[s + i] * window[i];
                re += x * cosine[(i * k) % kLength];
                im -= x * sine[(i * k) % kLength];
            }
            const double p = re * re + im * im;
            const double m = std::log(1.0 + p);
            if (has_previous) {
                flux += std::max(0.0, m - previous[k]);
            }
            previous[k] = m;
            if (f < 250.0) {
                low += m;
            } else if (f <= 4000.0) {
                mid += m;
                log_sum += std::log(std::max(p, 1e-12));
                power_sum += p;
                mid_count += 1;
            } else {
                high += m;
            }
            total += m;
            const int note = static_cast<int>(std::round(12.0 * std::log2(f / 440.0) + 69.0));
            pass.chroma[static_cast<std::size_t>((note % 12 + 12) % 12)] += rms * m;
        }
        const double flatness = mid_count >= 1 && power_sum > 0
                                    ? std::exp(log_sum / mid_count) / (power_sum / mid_count)
                                    : 0;
        const double tot = std::max(low + mid + high, 1e-12);
        const double z = 0.6 * flatness + 5.2 * mid / tot - 2.4 - 0.8 * low / tot;
        pass.times.push_back((static_cast<double>(s) + 0.5 * n) / rate);
        pass.low.push_back(low);
        pass.mid.push_back(mid);
        pass.high.push_back(high);
        pass.flux.push_back(has_previous ? std::clamp(flux / std::max(total, 1e-9), 0.0, 1.0)
                                         : 0.0);
        pass.vocal.push_back(std::min(1.0, 1.0 / (1.0 + std::exp(-z))));
        pass.flatness += flatness;
        pass.chroma_weight += std::max(rms * total, 1e-9);
        has_previous = true;
    }
    return pass;
}

double tone(double t, std::initializer_list<std::pair<double, double>> partials) {
    double value = 0.0;
    for (const auto& [hz, amplitude] : partials) {
        value += amplitude * std::sin(2.0 * std::numbers::pi * hz * t);
    }
    return value;
}

// Three candidate frames one hop apart: a chord with some noise, a quiet
// stretch that the gate skips, and another chord.
std::vector<float> three_frames(double rate, std::size_t hop) {
    std::vector<float> samples(2 * hop + kLength + 100);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        const double t = static_cast<double>(i) / rate;
        double value = 0.0;
        if (i < hop) {
            value = tone(t, {{100, 0.2}, {440, 0.3}, {3000, 0.1}, {4500, 0.05}}) + 0.04 * noise;
        } else if (i < 2 * hop) {
            value = 0.002 * noise;
        } else {
            value = tone(t, {{220, 0.2}, {1000, 0.1}, {4200, 0.08}}) + 0.06 * noise;
        }
        samples[i] = static_cast<float>(value);
    }
    return samples;
}

TEST(SpectralValuesTest, BandsFluxVocalLikelihoodAndChromaOfEachFrame) {
    AnalyzerContext context = build_analyzer_context();
    // At 44100 Hz: hop 28665, upper limit 5000 Hz. At 16000 Hz: hop 10400,
    // and bin 1024 lies at exactly 4000 Hz, in the mid band. At 8000 Hz: hop
    // 5200, upper limit 0.48 x 8000 = 3840 Hz.
    struct Case {
        double rate;
        std::size_t hop;
    };
    for (const Case c : {Case{44100.0, 28665}, Case{16000.0, 10400}, Case{8000.0, 5200}}) {
        const double rate = c.rate;
        const std::size_t hop = c.hop;
        SCOPED_TRACE(rate);
        const std::vector<float> samples = three_frames(rate, hop);
        const LiteralPass expected = literal_pass(samples, rate, samples.size());
        const double end = static_cast<double>(samples.size()) / rate;
        const auto pass = analyze_spectral_frames(context, samples, rate, 0.0, end);
        ASSERT_TRUE(pass);
        ASSERT_EQ(expected.times.size(), 2u);
        ASSERT_EQ(pass->totals.frame_count, 2u);
        const auto near = [](double actual, double wanted) {
            EXPECT_NEAR(actual, wanted, 1e-9 * std::max(1.0, std::abs(wanted)));
        };
        for (std::size_t f = 0; f < 2; ++f) {
            SCOPED_TRACE(f);
            EXPECT_DOUBLE_EQ(pass->low_band_series[f].time, expected.times[f]);
            near(pass->low_band_series[f].energy, expected.low[f]);
            near(pass->mid_band_series[f].energy, expected.mid[f]);
            near(pass->high_band_series[f].energy, expected.high[f]);
            near(pass->flux_series[f].energy, expected.flux[f]);
            near(pass->vocal_series[f].energy, expected.vocal[f]);
        }
        EXPECT_GT(expected.flux[1], 0.0);
        for (std::size_t c = 0; c < 12; ++c) {
            near(pass->chroma[c], expected.chroma[c]);
        }
        near(pass->totals.low, expected.low[0] + expected.low[1]);
        near(pass->totals.mid, expected.mid[0] + expected.mid[1]);
        near(pass->totals.high, expected.high[0] + expected.high[1]);
        near(pass->totals.flatness, expected.flatness);
        near(pass->totals.chroma_weight, expected.chroma_weight);
    }
}

TEST(SpectralValuesTest, VocalProbabilityOfTrackSums) {
    // tot = 1 + 2 + 1 = 4; z = 5.2 x 2/4 - 2.4 - 0.8 x 1/4 + 0.6 x 0.5/2
    // = 2.6 - 2.4 - 0.2 + 0.15 = 0.15.
    SpectralTotals totals;
    totals.low = 1.0;
    totals.mid = 2.0;
    totals.high = 1.0;
    totals.flatness = 0.5;
    totals.frame_count = 2;
    const VocalEstimate estimate = estimate_vocal_probability(totals);
    EXPECT_NEAR(estimate.vocal_probability, 1.0 / (1.0 + std::exp(-0.15)), 1e-15);
    EXPECT_NEAR(estimate.instrumental_probability, 1.0 - 1.0 / (1.0 + std::exp(-0.15)), 1e-15);
}

TEST(SpectralValuesTest, KeyConfidenceFromTheTwoBestScores) {
    struct Case {
        Chroma chroma;
        const char* key;
        double confidence;
    };
    const Case cases[] = {
        // C alone: C major 6.35 before C minor 6.33; 4 x 0.02 / 6.35.
        {{1.0}, "C major", 4.0 * (6.35 - 6.33) / 6.35},
        // Scaled down, the best score 0.00635 is below the floor 0.01.
        {{0.001}, "C major", 4.0 * (0.00635 - 0.00633) / 0.01},
        // C and G: C major 0.5 x (6.35 + 5.19) = 5.77, C minor 0.5 x (6.33 +
        // 4.75) = 5.54.
        {{0.5, 0, 0, 0, 0, 0, 0, 0.5}, "C major", 4.0 * (5.77 - 5.54) / 5.77},
    };
    for (const Case& c : cases) {
        const KeyEstimate estimate = estimate_key(c.chroma, 1.0);
        EXPECT_EQ(estimate.key, c.key);
        EXPECT_NEAR(estimate.confidence, c.confidence, 1e-12) << c.confidence;
    }
}

}  // namespace
}  // namespace cadral
