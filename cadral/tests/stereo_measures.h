// What a listener hears of a stereo pair: its image and the attacks of its
// hits, for holding a processed side against its source.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cadral {

struct Stereo {
    std::vector<float> left, right;
};

struct Image {
    double mid_db;
    double correlation;
};

// Mid level and left/right correlation, a quarter of a second away from
// the ends.
inline Image image(const Stereo& audio, std::uint32_t rate) {
    const std::size_t from = rate / 4, to = audio.left.size() - rate / 4;
    double mid = 0.0, ll = 0.0, rr = 0.0, lr = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double l = audio.left[i], r = audio.right[i];
        mid += (l + r) * (l + r);
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    return {10.0 * std::log10(mid / static_cast<double>(to - from)), lr / std::sqrt(ll * rr)};
}

inline double energy(const Stereo& audio, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += double(audio.left[i]) * audio.left[i] + double(audio.right[i]) * audio.right[i];
    }
    return sum;
}

struct Attacks {
    double pre_echo_db;   // the 20 ms before the hits against their first 20 ms
    double mean_rise_ms;  // 10 % to 90 % of each hit's peak
};

// Hits expected at `hits` scaled by `scale`, each at least 41 ms from the
// start and 20 ms from the end; the 20 ms before each ends 1 ms ahead of
// it, so that placing a hit a frame early does not count as echo.
inline Attacks attacks(const Stereo& audio, const std::vector<std::size_t>& hits, double scale,
                       std::uint32_t rate) {
    const std::size_t ms = rate / 1000;
    std::vector<float> peak_envelope(audio.left.size());
    for (std::size_t i = 0; i < audio.left.size(); ++i) {
        peak_envelope[i] = std::max(std::fabs(audio.left[i]), std::fabs(audio.right[i]));
    }
    // Largest magnitude within half a millisecond either side.
    const auto envelope = [&](std::size_t at) {
        float value = 0.0f;
        for (std::size_t k = at - ms / 2; k <= at + ms / 2; ++k) {
            value = std::max(value, peak_envelope[k]);
        }
        return value;
    };
    double before = 0.0, during = 0.0, rise = 0.0;
    for (const std::size_t hit : hits) {
        const auto at = static_cast<std::size_t>(std::lround(static_cast<double>(hit) * scale));
        before += energy(audio, at - 21 * ms, at - ms);
        during += energy(audio, at, at + 20 * ms);
        float peak = 0.0f;
        std::size_t peak_at = at;
        for (std::size_t i = at - 5 * ms; i < at + 15 * ms; ++i) {
            if (envelope(i) > peak) {
                peak = envelope(i);
                peak_at = i;
            }
        }
        std::size_t high = at - 20 * ms;
        while (high < peak_at && envelope(high) < 0.9f * peak) {
            ++high;
        }
        std::size_t low = high;
        while (low > at - 40 * ms && envelope(low) >= 0.1f * peak) {
            --low;
        }
        rise += static_cast<double>(high - low) / static_cast<double>(ms);
    }
    return {10.0 * std::log10(before / during), rise / static_cast<double>(hits.size())};
}

}  // namespace cadral
