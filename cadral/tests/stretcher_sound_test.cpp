// What a listener hears of a stretched stereo side: the image of the pair and
// the attacks of drum hits, each against the unstretched source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/stretcher.h"
#include "stereo_measures.h"

namespace cadral {
namespace {

// Synthetic stereo material is built as separate left and right vectors, interleaved for
// TimeStretcher::process_exact, and split back into a Stereo after stretching. The image test runs
// one centred mix and one wide mix through two tempo ratios and compares image() of each result
// with its source. The drum test finds the hits in the stretched output by scaling their source
// frames by 1 / tempo_ratio, then compares attacks() against the unstretched measurement. Fixed
// seeds make every run draw the same noise.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kChannels = 2;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Frames are laid out left then right, so frame i sits at indices 2i and 2i + 1 of a buffer
// holding frames × kChannels samples.
std::vector<float> interleave(const Stereo& audio) {
    std::vector<float> frames(audio.left.size() * kChannels);
    for (std::size_t i = 0; i < audio.left.size(); ++i) {
        frames[i * 2] = audio.left[i];
        frames[i * 2 + 1] = audio.right[i];
    }
    return frames;
}

// Stretched so that `tempo_ratio` source seconds last one output second.
Stereo stretched(const Stereo& source, double tempo_ratio) {
    // The output length is the source length divided by the ratio, rounded: 1.5 s is 66150 frames,
    // which gives 61250 frames at 1.08 and 71902 at 0.92.
    const std::size_t out_frames =
        static_cast<std::size_t>(std::lround(source.left.size() / tempo_ratio));
    std::vector<float> output(out_frames * kChannels);
    TimeStretcher stretcher(kChannels, kRate);
    // This is EXPECT rather than ASSERT because the helper returns a value; after a refusal the
    // function still returns whatever `output` holds.
    EXPECT_TRUE(stretcher.process_exact(interleave(source), output));
    Stereo result{std::vector<float>(out_frames), std::vector<float>(out_frames)};
    for (std::size_t i = 0; i < out_frames; ++i) {
        result.left[i] = output[i * 2];
        result.right[i] = output[i * 2 + 1];
    }
    return result;
}

// A drum hit: a noise burst over a kick falling from 150 to 50 Hz.
float hit_sample(double t, std::mt19937& noise) {
    // A fresh distribution is made on each call, but the draws come from the shared engine, so
    // successive calls, including the left and right channels of one hit, get different noise.
    std::normal_distribution<double> white(0.0, 1.0);
    const double burst = 0.35 * white(noise) * std::exp(-t / 0.008);
    // The derivative of this phase over 2π gives 50 + 100·exp(−t / 0.02) Hz, which is 150 Hz at t
    // = 0 and settles towards 50 Hz.
    const double kick_phase = kTwoPi * (50.0 * t + 2.0 * (1.0 - std::exp(-t / 0.02)));
    return static_cast<float>(burst + 0.55 * std::sin(kick_phase) * std::exp(-t / 0.06));
}

// Sum of 1/h-weighted harmonics of `hz` up to `count`.
double harmonic_tone(double hz, int count, double t, double amplitude) {
    double value = 0.0;
    for (int h = 1; h <= count; ++h) {
        // Harmonic h starts at phase h radians, so the partials do not all begin at zero together.
        value += amplitude / h * std::sin(kTwoPi * hz * h * t + h);
    }
    return value;
}

// A centred chord and hi-hats with a different tone on each side; `wide`
// turns the sides into one anti-phase pair that outweighs the centre.
Stereo stereo_mix(double seconds, bool wide) {
    // 1.5 s gives 66150 frames; image() then skips a quarter second, 11025 frames, at each end.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    Stereo mix{std::vector<float>(frames), std::vector<float>(frames)};
    std::mt19937 noise(5);
    std::normal_distribution<double> white(0.0, 1.0);
    // Each hat sounds for the first 40 ms of every 125 ms period.
    const auto hat_length = static_cast<std::size_t>(0.04 * kRate);
    const auto hat_period = static_cast<std::size_t>(0.125 * kRate);
    double previous = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double centre = harmonic_tone(220.0, 12, t, 0.05) + harmonic_tone(277.18, 12, t, 0.05);
        if (i % hat_period < hat_length) {
            const double w = white(noise);
            // The difference of successive white draws tilts the hat towards the highs. It decays
            // with a 10 ms time constant from the start of each period, and `previous` carries
            // over from one hat to the next.
            centre += 0.15 * (w - previous) *
                      std::exp(-static_cast<double>(i % hat_period) / (0.01 * kRate));
            previous = w;
        }
        const double left = harmonic_tone(440.0, 8, t, 0.08);
        const double right = harmonic_tone(587.33, 8, t, 0.08);
        // The wide mix adds the side signal to the left and subtracts it from the right, and
        // halves the centre, so the anti-phase part dominates the correlation.
        if (wide) {
            const double side = 1.5 * (left + right);
            mix.left[i] = static_cast<float>(0.5 * centre + side);
            mix.right[i] = static_cast<float>(0.5 * centre - side);
        } else {
            mix.left[i] = static_cast<float>(centre + left);
            mix.right[i] = static_cast<float>(centre + right);
        }
    }
    return mix;
}

TEST(StretchedSoundTest, KeepsTheStereoImage) {
    for (const bool wide : {false, true}) {
        const Stereo source = stereo_mix(1.5, wide);
        const Image before = image(source, kRate);
        // 0.92 stretches the mix longer and 1.08 makes it shorter.
        for (const double tempo_ratio : {0.92, 1.08}) {
            const Image after = image(stretched(source, tempo_ratio), kRate);
            EXPECT_NEAR(after.mid_db, before.mid_db, 0.5)
                << (wide ? "wide" : "centred") << " mix, tempo ratio " << tempo_ratio;
            EXPECT_NEAR(after.correlation, before.correlation, 0.1)
                << (wide ? "wide" : "centred") << " mix, tempo ratio " << tempo_ratio;
        }
    }
}

// Hits every 0.37 s over a quiet held tone, with the frames where they start.
struct Drums {
    Stereo audio;
    std::vector<std::size_t> hits;
};

Drums drums_over_tone(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    Drums drums{{std::vector<float>(frames), std::vector<float>(frames)}, {}};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        drums.audio.left[i] = drums.audio.right[i] = static_cast<float>(
            0.02 * std::sin(kTwoPi * 330.0 * t) + 0.015 * std::sin(kTwoPi * 495.0 * t));
    }
    std::mt19937 noise(7);
    const auto length = static_cast<std::size_t>(0.25 * kRate);
    // For 2.5 s this gives six hits, at 0.2, 0.5711, 0.9422, 1.3133, 1.6844 and 2.0555 s. Each hit
    // is at least 0.3 s from the end, and the first, at 8820 frames, is past the 41 ms that
    // attacks() needs before a hit.
    for (double at = 0.2; at + 0.3 < seconds; at += 0.3711) {
        const auto first = static_cast<std::size_t>(at * kRate);
        drums.hits.push_back(first);
        // The 0.25 s hit is cut short if it would run past the buffer.
        for (std::size_t k = 0; k < length && first + k < frames; ++k) {
            const double t = static_cast<double>(k) / kRate;
            drums.audio.left[first + k] += hit_sample(t, noise);
            drums.audio.right[first + k] += hit_sample(t, noise);
        }
    }
    return drums;
}

TEST(StretchedSoundTest, DrumHitsKeepTheirAttack) {
    const Drums drums = drums_over_tone(2.5);
    const Attacks source = attacks(drums.audio, drums.hits, 1.0, kRate);
    for (const double tempo_ratio : {1.03, 1.08}) {
        const Attacks result =
            attacks(stretched(drums.audio, tempo_ratio), drums.hits, 1.0 / tempo_ratio, kRate);
        // Pre-echo may rise by less than 6 dB over the source's own, and the mean 10 %-to-90 %
        // rise must stay under 3 ms.
        EXPECT_LT(result.pre_echo_db, source.pre_echo_db + 6.0) << "tempo ratio " << tempo_ratio;
        EXPECT_LT(result.mean_rise_ms, 3.0) << "tempo ratio " << tempo_ratio;
    }
}

}  // namespace
}  // namespace cadral
