#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/model_frontends.h"
#include "test_support.h"

namespace cadral {
namespace {

class ModelFrontendsTest : public AnalyzerContextTest {};

// What the spectrograms accept is exactly what can give a non-empty result.
TEST(ModelFrontendsAcceptTest, ModelRatesWithinOneHertzAndTheVocalShape) {
    for (double rate : {22049.0, 22050.0, 22051.0}) {
        EXPECT_TRUE(beat_spectrogram_accepts(rate)) << rate;
    }
    for (double rate : {22048.99, 22051.5, 44100.0, std::nan("")}) {
        EXPECT_FALSE(beat_spectrogram_accepts(rate)) << rate;
    }
    const std::vector<std::size_t> pair = {5000, 5000};
    EXPECT_TRUE(vocal_spectrogram_accepts(pair, 44101.0));
    EXPECT_FALSE(vocal_spectrogram_accepts(pair, 44101.5));
    EXPECT_FALSE(vocal_spectrogram_accepts(std::vector<std::size_t>{5000, 4999}, 44100.0));
    EXPECT_FALSE(vocal_spectrogram_accepts(std::vector<std::size_t>{5000}, 44100.0));
    EXPECT_FALSE(vocal_spectrogram_accepts(std::vector<std::size_t>{5000, 5000, 5000}, 44100.0));
    EXPECT_FALSE(vocal_spectrogram_accepts({}, 44100.0));
}

TEST_F(ModelFrontendsTest, SilentBeatInputGivesTheFloorEverywhere) {
    const auto result =
        compute_beat_spectrogram(*context_, std::vector<float>(22050, 0.0f), 22050.0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->frames, 51u);
    ASSERT_EQ(result->values.size(), 51u * 128u);
    for (const float value : result->values) {
        ASSERT_EQ(value, 9.9999994e-8f);
    }
}

// A sine on bin 46 of the 1024-point frame has magnitudes 256 at bin 46 and
// 128 at its neighbours (periodic Hann), scaled by 1/32 before the bands.
TEST_F(ModelFrontendsTest, BeatBandsSumScaledMagnitudesFrameMajor) {
    const double frequency = 46.0 * 22050.0 / 1024.0;
    const std::vector<float> samples = sine(22050, frequency, 22050.0);
    const auto result = compute_beat_spectrogram(*context_, samples, 22050.0);
    ASSERT_TRUE(result.has_value());
    const std::size_t frame = 10;  // clear of the padded edges
    for (std::size_t b = 0; b < 128; ++b) {
        const MelBand& band = context_->mel.bands[b];
        double sum = 0.0;
        for (std::size_t k = 0; k < band.weights.size(); ++k) {
            const std::size_t bin = band.first_bin + k;
            const double magnitude = bin == 46 ? 8.0 : (bin == 45 || bin == 47) ? 4.0 : 0.0;
            sum += band.weights[k] * magnitude;
        }
        const double expected = std::log1p(1000.0 * std::max(sum, 1e-10));
        // The f32 samples leave a noise floor of about 1e-7 in the sums.
        EXPECT_NEAR(result->values[frame * 128 + b], expected, 1e-3) << "band " << b;
    }
}

TEST_F(ModelFrontendsTest, SilentVocalInputGivesZeros) {
    std::vector<SampleVector> channels(2, SampleVector(44100, 0.0f));
    const auto result = compute_vocal_spectrogram(*context_, std::move(channels), 44100.0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->frames, 44u);
    ASSERT_EQ(result->values.size(), 2u * 2049u * 44u);
    for (const float value : result->values) {
        ASSERT_EQ(value, 0.0f);
    }
}

// A constant c gives bin 0 = 2048 c and bin 1 = 1024 c with the periodic Hann
// of 4096 points; the two levels show the channel, bin, frame order.
TEST_F(ModelFrontendsTest, ConstantVocalInputGivesTheWindowsFirstBins) {
    std::vector<SampleVector> channels = {SampleVector(5000, 1.0f), SampleVector(5000, 0.5f)};
    const auto result = compute_vocal_spectrogram(*context_, std::move(channels), 44100.0);
    ASSERT_TRUE(result.has_value());
    const std::size_t frames = result->frames;
    ASSERT_EQ(frames, 5u);
    const double levels[] = {1.0, 0.5};
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t k = 0; k < 2049; ++k) {
            const double expected = k == 0 ? 2048.0 * levels[c] : k == 1 ? 1024.0 * levels[c] : 0.0;
            for (std::size_t f = 0; f < frames; ++f) {
                ASSERT_NEAR(result->values[(c * 2049 + k) * frames + f], expected, 1e-6)
                    << "channel " << c << " bin " << k << " frame " << f;
            }
        }
    }
}

}  // namespace
}  // namespace cadral
