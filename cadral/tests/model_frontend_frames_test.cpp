#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/model_frontends.h"
#include "test_support.h"

namespace cadral {
namespace {

// Periodic Hann of n points at index i.
double hann(std::size_t n, double i) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(n));
}

class ModelFrontendFramesTest : public AnalyzerContextTest {};

// A unit impulse at frame position p has the flat magnitude w[p]. Two
// impulses at c - 1 and c + 1 around the frame's centre c = n / 2, where
// the window is symmetric, have |X[k]| = 2 w[c + 1] |cos(2 pi k / n)|: that
// is what reflection padding makes of an impulse one sample inside either
// edge (zero padding would leave w[c + 1], repeating the edge sample would
// move the mirror image by one).

// Vocal frames: 4096 points every 1024 samples, frame f centred on sample
// 1024 f. Channel 0 holds an impulse at 4608, which frames 3 .. 6 see at
// 3584, 2560, 1536 and 512; channel 1 impulses at 1 and at 8191, one sample
// inside each end of 8193 samples (the last frame, 8, is centred on 8192).
TEST_F(ModelFrontendFramesTest, VocalFramesAreCentredOn1024fWithReflectedEdges) {
    std::vector<SampleVector> channels(2, SampleVector(8193, 0.0f));
    channels[0][4608] = 1.0f;
    channels[1][1] = 1.0f;
    channels[1][8191] = 1.0f;
    const auto result = compute_vocal_spectrogram(*context_, std::move(channels), 44100.0);
    ASSERT_TRUE(result);
    const std::size_t frames = result->frames;
    ASSERT_EQ(frames, 9u);
    const auto at = [&](std::size_t channel, std::size_t bin, std::size_t frame) {
        return result->values[(channel * 2049 + bin) * frames + frame];
    };
    for (std::size_t f = 0; f < frames; ++f) {
        const double expected = f >= 3 && f <= 6 ? hann(4096, 4608.0 + 2048.0 - 1024.0 * f) : 0.0;
        for (const std::size_t k : {0u, 1u, 700u, 2048u}) {
            EXPECT_NEAR(at(0, k, f), expected, 1e-6) << "frame " << f << " bin " << k;
        }
    }
    for (const std::size_t f : {0u, 8u}) {
        for (const std::size_t k : {0u, 1u, 512u, 1024u, 2048u}) {
            const double expected =
                2.0 * hann(4096, 2049) * std::abs(std::cos(2.0 * std::numbers::pi * k / 4096.0));
            EXPECT_NEAR(at(1, k, f), expected, 1e-6) << "frame " << f << " bin " << k;
        }
    }
}

// Beat frames: 1024 points every 441 samples, frame f centred on sample
// 441 f, each mel band the log of 1 + 1000 x its weighted magnitudes / 32.
// An impulse at 2461 = 441 x 5 + 256 sits at 768 in frame 5 and at 327 in
// frame 6; an impulse at 1 is mirrored around the centre of frame 0.
TEST_F(ModelFrontendFramesTest, BeatFramesAreCentredOn441fWithReflectedEdges) {
    std::vector<float> samples(4410, 0.0f);
    samples[1] = 1.0f;
    samples[2461] = 1.0f;
    const auto result = compute_beat_spectrogram(*context_, samples, 22050.0);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->frames, 11u);
    const auto band_value = [&](std::size_t b, auto magnitude) {
        const MelBand& band = context_->mel.bands[b];
        double sum = 0.0;
        for (std::size_t k = 0; k < band.weights.size(); ++k) {
            sum += band.weights[k] * magnitude(band.first_bin + k) / 32.0;
        }
        return std::log1p(1000.0 * std::max(sum, 1e-10));
    };
    for (std::size_t b = 0; b < 128; ++b) {
        const auto mirrored = [](std::size_t k) {
            return 2.0 * hann(1024, 513) * std::abs(std::cos(2.0 * std::numbers::pi * k / 1024.0));
        };
        EXPECT_NEAR(result->values[b], band_value(b, mirrored), 1e-5) << "frame 0 band " << b;
        for (const std::size_t f : {5u, 6u}) {
            const double window = hann(1024, 2461.0 + 512.0 - 441.0 * f);
            EXPECT_NEAR(result->values[f * 128 + b],
                        band_value(b, [&](std::size_t) { return window; }), 1e-5)
                << "frame " << f << " band " << b;
        }
        for (const std::size_t f : {3u, 8u}) {
            EXPECT_EQ(result->values[f * 128 + b], 9.9999994e-8f) << "frame " << f << " band " << b;
        }
    }
}

}  // namespace
}  // namespace cadral
