// A render's bands held against its source: the level of each band and the
// pitch of its strongest partial, over a span the caller maps onto the
// source (a stretched side plays `ratio` source frames per frame).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "beat_measures.h"
#include "dsp/biquad.h"

namespace cadral {

// Below the bass split, around it, the middle and the top.
enum class Band { Low, Split, Mid, High };
inline constexpr Band kBands[] = {Band::Low, Band::Split, Band::Mid, Band::High};

inline const char* band_name(Band band) {
    switch (band) {
        case Band::Low: return "<150";
        case Band::Split: return "120-180";
        case Band::Mid: return "180-2k";
        case Band::High: return ">2k";
    }
    return "";
}

// Fourth-order Butterworth edges.
inline std::vector<float> band_of(std::span<const float> x, std::uint32_t rate, Band band) {
    const auto pass = [&](std::span<const float> in, float low_hz, float high_hz) {
        std::vector<float> y = fourth_order(in, rate, FilterKind::HighPass, low_hz);
        return fourth_order(y, rate, FilterKind::LowPass, high_hz);
    };
    switch (band) {
        case Band::Low: return fourth_order(x, rate, FilterKind::LowPass, 150.0f);
        case Band::Split: return pass(x, 120.0f, 180.0f);
        case Band::Mid: return pass(x, 180.0f, 2000.0f);
        case Band::High: return fourth_order(x, rate, FilterKind::HighPass, 2000.0f);
    }
    return {};
}

// The channels' mean.
inline std::vector<float> mono_of(const AudioBuffer& audio) {
    std::vector<float> mono(audio.frame_count(), 0.0f);
    for (const SampleVector& channel : audio.channels) {
        for (std::size_t i = 0; i < mono.size(); ++i) {
            mono[i] += channel[i] / static_cast<float>(audio.channel_count());
        }
    }
    return mono;
}

// Frames `from` + k of the played stream belong with source frame
// `source_from` + k * `ratio`.
struct SpanMap {
    std::size_t from = 0, frames = 0;
    double source_from = 0.0, ratio = 1.0;

    [[nodiscard]] std::size_t source_at(std::size_t k) const {
        return static_cast<std::size_t>(std::lround(source_from + static_cast<double>(k) * ratio));
    }
};

// The largest (or smallest) of `x` within `reach` frames either side of
// each frame.
inline std::vector<float> sliding_extreme(std::span<const float> x, std::size_t reach,
                                          bool largest) {
    std::vector<float> out(x.size());
    std::vector<std::size_t> window;  // indices, their values monotonic
    std::size_t head = 0;
    const auto keeps = [&](float a, float b) { return largest ? a >= b : a <= b; };
    for (std::size_t i = 0; i < x.size() + reach; ++i) {
        if (i < x.size()) {
            while (window.size() > head && !keeps(x[window.back()], x[i])) {
                window.pop_back();
            }
            window.push_back(i);
        }
        if (i >= reach) {
            const std::size_t at = i - reach;
            while (window[head] + reach < at) {
                ++head;
            }
            out[at] = x[window[head]];
        }
    }
    return out;
}

struct BandLevels {
    double lowest_db = 1e9, highest_db = -1e9;
    double ms_below_3_db = 0.0;  // how long the band stays 3 dB under its source
};

// A band's level course (RMS over `width` frames, 50 ms by default) played
// against its source over the map's span (`played` going on past the span,
// as the player plays it, so that the course is read to the span's end), where the source's band is
// within 20 dB of its loudest there and within 40 dB of the whole
// source's level: the gaps between hits, where a decay a little shorter
// reads as many dB, are left out.
inline BandLevels band_levels(std::span<const float> played, std::span<const float> source,
                              const SpanMap& map, std::uint32_t rate, Band band,
                              std::size_t width = 0) {
    width = width ? width : rate / 20;
    // A dip is read from the loudest of the played course within 5 ms, a
    // rise from its softest, so that a hit placed a few ms off (timing has
    // figures of its own) does not read as a level at its edges.
    const std::vector<float> envelope = rms_envelope(band_of(played, rate, band), width);
    const std::vector<float> loud = sliding_extreme(envelope, rate / 200, true);
    const std::vector<float> soft = sliding_extreme(envelope, rate / 200, false);
    const std::vector<float> s = rms_envelope(band_of(source, rate, band), width);
    float loudest = 0.0f;
    double whole = 0.0;
    for (std::size_t k = 0; k < map.frames; ++k) {
        loudest = std::max(loudest, s[map.source_at(k)]);
        whole += static_cast<double>(source[map.source_at(k)]) * source[map.source_at(k)];
    }
    const auto floor = static_cast<float>(
        std::max<double>(0.1 * loudest, 0.01 * std::sqrt(whole / static_cast<double>(map.frames))));
    BandLevels levels;
    std::size_t below = 0;
    for (std::size_t k = 0; k < map.frames; ++k) {
        const float source_level = s[map.source_at(k)];
        if (!(source_level > 0.0f) || source_level < floor) {
            continue;
        }
        const double low = 20.0 * std::log10((loud[map.from + k] + 1e-12) / source_level);
        const double high = 20.0 * std::log10((soft[map.from + k] + 1e-12) / source_level);
        levels.lowest_db = std::min(levels.lowest_db, low);
        levels.highest_db = std::max(levels.highest_db, high);
        below += low < -3.0;
    }
    if (levels.lowest_db > levels.highest_db) {  // nothing to read
        levels.lowest_db = levels.highest_db = kNone;
    }
    levels.ms_below_3_db = 1e3 * static_cast<double>(below) / rate;
    return levels;
}

// The strongest partial between `low_hz` and `high_hz` in the Hann window of
// `length` frames from `at`: its frequency from the phase it advances over
// half the window (so that a wobble of phase weighs little), and its share
// of the energy there.
struct StrongestPartial {
    double hz = 0.0;
    double share = 0.0;   // of the band's energy
    double of_all = 0.0;  // of the whole window's
    std::size_t bin = 0;
};

inline std::optional<StrongestPartial> strongest_partial(std::span<const float> x, std::size_t at,
                                                         std::size_t length, double low_hz,
                                                         double high_hz, std::uint32_t rate) {
    const std::size_t hop = length / 2;
    if (at + length + hop > x.size()) {
        return std::nullopt;
    }
    // Both windowed frames once; each bin's sum by a turning phasor.
    std::vector<double> now(length), later(length);
    double energy = 0.0;  // of the window, so that a partial is weighed against all of it
    for (std::size_t k = 0; k < length; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / length);
        now[k] = w * x[at + k];
        later[k] = w * x[at + hop + k];
        energy += now[k] * now[k];
    }
    const auto dft = [&](const std::vector<double>& frame, std::size_t bin) {
        std::complex<double> sum = 0.0;
        const std::complex<double> step =
            std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(bin) / length);
        std::complex<double> turn = 1.0;
        for (std::size_t k = 0; k < length; ++k) {
            sum += frame[k] * turn;
            turn *= step;
        }
        return sum;
    };
    const auto first = static_cast<std::size_t>(std::ceil(low_hz * length / rate));
    const auto last = static_cast<std::size_t>(std::floor(high_hz * length / rate));
    StrongestPartial best;
    double best_power = 0.0, total = 0.0;
    for (std::size_t bin = std::max<std::size_t>(first, 1); bin <= last; ++bin) {
        const double power = std::norm(dft(now, bin));
        total += power;
        if (power > best_power) {
            best_power = power;
            best.bin = bin;
        }
    }
    if (!(best_power > 0.0)) {
        return std::nullopt;
    }
    const double expected =
        2.0 * std::numbers::pi * static_cast<double>(best.bin * hop) / static_cast<double>(length);
    const double turned = std::arg(dft(later, best.bin) / dft(now, best.bin)) - expected;
    const double wrapped = std::remainder(turned, 2.0 * std::numbers::pi);
    best.hz = (static_cast<double>(best.bin) + wrapped * length / (2.0 * std::numbers::pi * hop)) *
              rate / static_cast<double>(length);
    best.share = best_power / total;
    // A lone sine's power at its bin is length / 3 times the window's energy.
    best.of_all = best_power / (energy * static_cast<double>(length) / 3.0 + 1e-30);
    return best;
}

// Per window (0.186 s, stepping by a quarter of it) over the map's span:
// the cents of the played band's strongest partial against the source's,
// where both hold the same clear partial (a third of the band's energy and
// no less than -25 dB of the whole), as the median of the seven windows
// around it (0.46 s, at least four of them held), so that a momentary
// break of phase, which shows as a dip in level, does not read as a glide;
// empty where there is none.
inline std::vector<std::optional<double>> partial_cents(std::span<const float> played,
                                                        std::span<const float> source,
                                                        const SpanMap& map, double low_hz,
                                                        double high_hz, std::uint32_t rate) {
    const auto length = static_cast<std::size_t>(std::lround(0.186 * rate));
    std::vector<std::optional<double>> cents;
    for (std::size_t k = 0; k + length + length / 2 <= map.frames; k += length / 4) {
        const auto p = strongest_partial(played, map.from + k, length, low_hz, high_hz, rate);
        const auto s = strongest_partial(source, map.source_at(k), length, low_hz, high_hz, rate);
        const auto clear = [](const StrongestPartial& partial) {
            return partial.share > 0.33 && partial.of_all > 0.003;
        };
        if (p && s && p->bin == s->bin && clear(*s) && clear(*p)) {
            cents.push_back(1200.0 * std::log2(p->hz / s->hz));
        } else {
            cents.emplace_back();
        }
    }
    std::vector<std::optional<double>> smoothed(cents.size());
    for (std::size_t w = 0; w < cents.size(); ++w) {
        std::vector<double> around;
        for (std::size_t k = w > 3 ? w - 3 : 0; k <= w + 3 && k < cents.size(); ++k) {
            if (cents[k]) {
                around.push_back(*cents[k]);
            }
        }
        if (cents[w] && around.size() >= 4) {
            smoothed[w] = median(around);
        }
    }
    return smoothed;
}

}  // namespace cadral
