/*
 * Tests analyze_spectral_frames and what is built on its output: band bin ranges, the gate that
 * skips quiet frames, the flux chain across a skipped frame, keys from the chroma of synthetic
 * chord progressions, and the vocal activity mask. One AnalyzerContext from build_analyzer_context
 * is reused across the passes of a test. The progression test normalizes the chroma before
 * estimate_key reads it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/fft.h"
#include "analysis/key.h"
#include "analysis/spectral_frames.h"
#include "analysis/vocal.h"
#include "test_support.h"

namespace cadral {
namespace {

constexpr double rate = 44100.0;

TEST(SpectralFramesTest, BandsSplitTheBinsBetween45HzAndTheUpperLimit) {
    struct Case {
        double sample_rate;
        BinRange low, mid, high;
    };
    // Ranges are [begin, end) bins of a 4096-point transform, about 10.77 Hz apart at 44100 Hz.
    // Bin 5 is the first at or above 45 Hz, bin 24 the first at or above 250 Hz, bin 372 the first
    // above 4000 Hz, and bin 464, near 4996 Hz, the last up to 5000.
    const Case cases[] = {
        {44100.0, {5, 24}, {24, 372}, {372, 465}},
        // fmax = 3840 Hz: no high band, the mid band stops below 4000 Hz.
        {8000.0, {24, 128}, {128, 1967}, {0, 0}},
    };
    for (const Case& c : cases) {
        const SpectralBands bands = spectral_bands(c.sample_rate, 4096);
        EXPECT_EQ(bands.low.begin, c.low.begin) << c.sample_rate;
        EXPECT_EQ(bands.low.end, c.low.end) << c.sample_rate;
        EXPECT_EQ(bands.mid.begin, c.mid.begin) << c.sample_rate;
        EXPECT_EQ(bands.mid.end, c.mid.end) << c.sample_rate;
        EXPECT_EQ(bands.high.begin, c.high.begin) << c.sample_rate;
        EXPECT_EQ(bands.high.end, c.high.end) << c.sample_rate;
    }
}

TEST(SpectralFramesTest, SilenceAnalysesNoFrame) {
    AnalyzerContext context = build_analyzer_context();
    // Every frame of ten seconds of zeros falls under the gate, so nothing is analysed and the key
    // is empty.
    const std::vector<float> silence(441000, 0.0f);
    const auto pass = analyze_spectral_frames(context, silence, rate, 0.0, 10.0);
    ASSERT_TRUE(pass.has_value());
    EXPECT_TRUE(pass->vocal_series.empty());
    EXPECT_TRUE(pass->flux_series.empty());
    EXPECT_EQ(pass->chroma, Chroma{});
    EXPECT_EQ(pass->totals.frame_count, 0u);
    EXPECT_EQ(estimate_key(pass->chroma, pass->totals.chroma_weight).key, "");

    // With all totals zero the logistic's argument reduces to -2.4, and 1 / (1 + e^2.4) is about
    // 0.0831727.
    const VocalEstimate vocal = estimate_vocal_probability(pass->totals);
    EXPECT_NEAR(vocal.vocal_probability, 0.0831727, 1e-7);
    EXPECT_NEAR(vocal.instrumental_probability, 0.9168273, 1e-7);
    const std::vector<EnergyPoint> energy = {{0.0, 0.0}, {0.25, 0.0}, {0.5, 0.3}};
    const auto mask =
        build_vocal_activity_mask(energy, pass->vocal_series, vocal.vocal_probability);
    ASSERT_EQ(mask.size(), 3u);
    // No vocal frame exists to follow, so each point takes the track probability. Zero-energy
    // points are damped to 0.3 x 0.0831727 = 0.0249518.
    EXPECT_NEAR(mask[0], 0.0249518, 1e-7);
    EXPECT_NEAR(mask[1], 0.0249518, 1e-7);
    EXPECT_NEAR(mask[2], 0.0831727, 1e-7);
}

// A quiet frame between two loud ones is skipped without breaking the flux
// chain: the third frame compares with the first, not with zeros.
TEST(SpectralFramesTest, QuietFrameKeepsTheFluxChain) {
    AnalyzerContext context = build_analyzer_context();
    // Frames start at 0, 28665 and 57330. The middle one is zeroed so the gate skips it, and
    // series times are frame centres, start + 2048.
    std::vector<float> samples = sine(2 * 28665 + 4096, 440.0, rate, 0.5);
    std::fill(samples.begin() + 28665, samples.begin() + 28665 + 4096, 0.0f);
    const double end = static_cast<double>(samples.size()) / rate;
    const auto pass = analyze_spectral_frames(context, samples, rate, 0.0, end);
    ASSERT_TRUE(pass.has_value());
    ASSERT_EQ(pass->flux_series.size(), 2u);
    EXPECT_DOUBLE_EQ(pass->flux_series[0].time, 2048.0 / rate);
    EXPECT_DOUBLE_EQ(pass->flux_series[1].time, (57330.0 + 2048.0) / rate);
    // The first analysed frame has nothing to compare with, so its flux is 0. The steady tone
    // keeps the third frame's flux against the first small.
    EXPECT_EQ(pass->flux_series[0].energy, 0.0);
    EXPECT_LT(pass->flux_series[1].energy, 0.05);
}

// Triads of a I-IV-V-I or i-iv-V-i progression, each held for 1.3 s, with
// every note in two octaves. The notes lie above middle C: lower ones are
// too few bins apart to keep their pitch class apart.
std::vector<float> progression(const std::vector<std::array<int, 3>>& chords) {
    // Each chord lasts 57330 samples, two hops, so four chords span eight frame starts.
    const std::size_t chord_length = static_cast<std::size_t>(1.3 * rate);
    std::vector<float> samples(chords.size() * chord_length, 0.0f);
    for (std::size_t c = 0; c < chords.size(); ++c) {
        for (const int note : chords[c]) {
            for (const int octave : {0, 12}) {
                // Note 69 is 440 Hz; note 62, for example, is 440 x 2^(-7/12), about 293.7 Hz.
                const double hz = 440.0 * std::pow(2.0, (note + octave - 69) / 12.0);
                for (std::size_t i = 0; i < chord_length; ++i) {
                    const double t = static_cast<double>(i) / rate;
                    samples[c * chord_length + i] +=
                        static_cast<float>(0.1 * std::sin(2.0 * std::numbers::pi * hz * t));
                }
            }
        }
    }
    return samples;
}

TEST(SpectralFramesTest, ChordProgressionsComeOutInTheirKey) {
    struct Case {
        const char* key;
        std::vector<std::array<int, 3>> chords;  // note numbers, 69 = A 440 Hz
    };
    const Case cases[] = {
        {"D major", {{62, 66, 69}, {67, 71, 74}, {69, 73, 76}, {62, 66, 69}}},
        {"F♯ minor", {{66, 69, 73}, {71, 74, 78}, {73, 77, 80}, {66, 69, 73}}},
        {"B♭ major", {{70, 74, 77}, {75, 79, 82}, {77, 81, 84}, {70, 74, 77}}},
    };
    AnalyzerContext context = build_analyzer_context();
    for (const Case& c : cases) {
        const std::vector<float> samples = progression(c.chords);
        const double end = static_cast<double>(samples.size()) / rate;
        auto pass = analyze_spectral_frames(context, samples, rate, 0.0, end);
        ASSERT_TRUE(pass.has_value());
        EXPECT_GE(pass->totals.frame_count, 7u);
        normalize_chroma(pass->chroma);
        const KeyEstimate estimate = estimate_key(pass->chroma, pass->totals.chroma_weight);
        EXPECT_EQ(estimate.key, c.key);
        EXPECT_GT(estimate.confidence, 0.0) << c.key;
    }
}

TEST(VocalMaskTest, FollowsTheNearestFrameAndDampsQuietPoints) {
    const std::vector<EnergyPoint> vocal = {{1.0, 0.8}, {2.0, 0.4}, {3.0, 0.6}};
    const std::vector<EnergyPoint> energy = {
        {0.0, 1.0}, {1.5, 1.0}, {1.6, 0.2}, {2.5, 0.5}, {9.0, 0.25}};
    // Each point takes the nearest frame's value: 0.0 takes 0.8 from 1.0, and 9.0 takes 0.6 from
    // 3.0. Points at energy 0.2 and 0.25 are damped by 0.3, while those at 0.5 and 1.0 are not.
    const auto mask = build_vocal_activity_mask(energy, vocal, 0.5);
    // 1.5 lies halfway between the first two frames: the tie keeps the first.
    const std::vector<double> expected = {0.8, 0.8, 0.4 * 0.3, 0.4, 0.6 * 0.3};
    ASSERT_EQ(mask.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(mask[i], expected[i]) << i;
    }
}

}  // namespace
}  // namespace cadral
