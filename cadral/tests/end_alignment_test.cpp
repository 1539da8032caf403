// A stretched incoming side ends out of phase with its source, and what is
// held there is moved onto it. Nothing may glide against anything else,
// notch at the bass split, or leave the beat. The side here is its source
// with its tones 9 ms late, as a stretcher leaves them, followed by its own
// continuation; its drums are on time, as the stretcher's key frames put
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "audio/buffer.h"
#include "beat_measures.h"
#include "drum_loops.h"
#include "dsp/splice.h"
#include "signals.h"

namespace cadral {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kSideSeconds = 3.0;
constexpr double kLate = 0.009;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using Signal = std::function<double(double seconds, bool side)>;

struct Ending {
    AudioBuffer side;    // kSideSeconds, then 0.1 s of its continuation
    AudioBuffer played;  // the aligned side up to the splice, then the source
    std::size_t frames = 0;
};

// The side aligned with the source of `signal`, as prepare_source_segment
// does it, and what the player plays through the splice.
Ending aligned_ending(const Signal& signal) {
    const std::size_t frames = frame_at(kSideSeconds, kRate);
    const std::size_t total = frames + frame_at(0.1, kRate);
    SampleVector side(total), source(total);
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / kRate;
        side[i] = static_cast<float>(signal(t, true));
        source[i] = static_cast<float>(signal(t, false));
    }
    const SpliceSpan span = splice_span(kRate);
    const auto from = static_cast<std::ptrdiff_t>(frames - span.inside);
    const AudioBuffer source_tail{
        {SampleVector(
            source.begin() + from,
            source.begin() + from + static_cast<std::ptrdiff_t>(span.inside + span.outside))},
        kRate};
    Ending ending{AudioBuffer{{side}, kRate}, AudioBuffer{}, frames};
    align_end_with_source(ending.side, frames, source_tail);
    SampleVector played(ending.side.channels[0].begin(),
                        ending.side.channels[0].begin() + static_cast<std::ptrdiff_t>(frames));
    played.insert(played.end(), source.begin() + static_cast<std::ptrdiff_t>(frames), source.end());
    ending.played = AudioBuffer{{std::move(played)}, kRate};
    return ending;
}

// A held tone, late in the side.
double held(double t, bool side, double hz, double amplitude, double phase = 0.0) {
    return amplitude * std::sin(kTwoPi * hz * (side ? t - kLate : t) + phase);
}

// An A major chord whose partials beat in any short window.
double chord(double t, bool side) {
    return held(t, side, 220.0, 0.06) + held(t, side, 277.18, 0.06, 1.0) +
           held(t, side, 329.63, 0.06, 2.0);
}

// Of the tone at `hz` in `x`: per 20 ms from `from` to `to` (frames), its
// level (dB against `amplitude`) and its pitch (cents off `hz`), by
// demodulation in 100 ms windows.
struct ToneTrack {
    std::vector<double> level_db, cents;
};

ToneTrack tone_track(const SampleVector& x, double hz, double amplitude, std::size_t from,
                     std::size_t to) {
    const std::size_t window = frame_at(0.1, kRate), hop = frame_at(0.02, kRate);
    ToneTrack track;
    std::complex<double> last;
    for (std::size_t centre = from; centre <= to; centre += hop) {
        std::complex<double> sum;
        double weights = 0.0;
        for (std::size_t i = centre - window / 2; i < centre + window / 2; ++i) {
            const double w =
                0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i + window / 2 - centre) /
                                     static_cast<double>(window));
            sum += w * x[i] * std::polar(1.0, -kTwoPi * hz * static_cast<double>(i) / kRate);
            weights += w;
        }
        const std::complex<double> z = 2.0 * sum / weights;
        track.level_db.push_back(20.0 * std::log10(std::abs(z) / amplitude));
        if (centre != from) {
            const double hz_off = std::arg(z * std::conj(last)) * kRate / (kTwoPi * hop);
            track.cents.push_back(1200.0 * std::log2((hz + hz_off) / hz));
        }
        last = z;
    }
    return track;
}

// Over the side's last second, up to the splice fade's measure.
ToneTrack last_second(const Ending& ending, double hz, double amplitude) {
    return tone_track(ending.played.channels[0], hz, amplitude, ending.frames - kRate,
                      ending.frames - frame_at(0.06, kRate));
}

TEST(EndAlignmentTest, AHeldBassDoesNotGlideAgainstAHeldChord) {
    for (const double bass_hz : {41.2, 55.0}) {
        SCOPED_TRACE(testing::Message() << bass_hz << " Hz");
        const Ending ending = aligned_ending(
            [&](double t, bool side) { return held(t, side, bass_hz, 0.3) + chord(t, side); });
        const ToneTrack bass = last_second(ending, bass_hz, 0.3);
        const ToneTrack partial = last_second(ending, 220.0, 0.06);
        double apart = 0.0, glide = 0.0;
        for (std::size_t k = 0; k < bass.cents.size(); ++k) {
            apart = std::max(apart, std::fabs(bass.cents[k] - partial.cents[k]));
            glide = std::max(glide, std::fabs(bass.cents[k]));
        }
        EXPECT_LE(apart, 1.0);
        EXPECT_LE(glide, 8.0);
    }
}

TEST(EndAlignmentTest, AHeldToneAtTheBassSplitKeepsItsLevel) {
    for (const double hz : {150.0, 135.0, 165.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        const Ending ending = aligned_ending([&](double t, bool side) {
            return held(t, side, 45.0, 0.3) + held(t, side, hz, 0.1) + chord(t, side);
        });
        const ToneTrack tone = last_second(ending, hz, 0.1);
        EXPECT_GE(std::ranges::min(tone.level_db), -0.5);
    }
}

// Hats every 0.25 s over a hiss, as long open hats leave it, under a held
// bass: the hats are on time in the side.
double hats_over_bass(double t, bool side) {
    const auto frame = static_cast<std::uint32_t>(std::lround(t * kRate));
    std::uint32_t state = frame * 2654435761u + 12345u;
    const double hiss = loop_parts::noise(state);
    const double since = std::fmod(t + 0.125, 0.25);
    return held(t, side, 50.0, 0.3) + 0.03 * (1.0 + 0.8 * std::exp(-since / 0.02)) * hiss;
}

TEST(EndAlignmentTest, HatsOverAHeldBassKeepTheirPlaceAcrossTheSplice) {
    const Ending ending = aligned_ending(hats_over_bass);
    const Ending straight = aligned_ending([](double t, bool) { return hats_over_bass(t, false); });
    Kicks hats{.onsets = {}, .band = click_band(straight.played), .rate = kRate};
    for (double t = kSideSeconds - 0.875; t < kSideSeconds + 0.05; t += 0.25) {
        hats.onsets.push_back(t);
    }
    // Each hat where it is in the source played straight through.
    const std::vector<float> band = click_band(ending.played);
    for (const double onset : hats.onsets) {
        const auto found = kick_in(band, hats, onset, onset);
        const auto there = kick_in(hats.band, hats, onset, onset);
        ASSERT_TRUE(found.has_value() && there.has_value());
        EXPECT_NEAR(*found * 1e3, *there * 1e3, 0.1) << "ms";
    }
}

}  // namespace
}  // namespace cadral
