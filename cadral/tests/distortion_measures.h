// What a process adds to a sound: partials its source does not have, and
// what is left of a render once the best slowly moving gain is taken out.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "audio/buffer.h"

namespace cadral {

// Amplitude of the partial at `hz` over [from, to) of `x`, Hann-windowed; a
// span of whole periods of the fundamental keeps the other partials out.
inline double partial_amplitude(std::span<const float> x, std::size_t from, std::size_t to,
                                double hz, std::uint32_t rate) {
    const double n = static_cast<double>(to - from);
    // The partial's phasor and the window's, each turned a step per frame.
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> window_step = std::polar(1.0, 2.0 * std::numbers::pi / n);
    std::complex<double> sum = 0.0, turn = 1.0, window_turn = 1.0;
    double weights = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * window_turn.real();
        sum += w * x[i] * turn;
        turn *= step;
        window_turn *= window_step;
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

struct AddedPartials {
    double sum_db = -300.0;      // partials first..last together, against the fundamental
    double largest_db = -300.0;  // the largest of them
};

// Partials `first`..`last` of `fundamental_hz` against the fundamental over
// [from, to), in dB.
inline AddedPartials added_partials(std::span<const float> x, std::size_t from, std::size_t to,
                                    double fundamental_hz, int first, int last,
                                    std::uint32_t rate) {
    const double fundamental = partial_amplitude(x, from, to, fundamental_hz, rate);
    double energy = 0.0, largest = 0.0;
    for (int k = first; k <= last; ++k) {
        const double a = partial_amplitude(x, from, to, k * fundamental_hz, rate);
        energy += a * a;
        largest = std::max(largest, a);
    }
    const double floor = 1e-15;
    return {10.0 * std::log10((energy + floor) / (fundamental * fundamental + floor)),
            20.0 * std::log10((largest + floor) / (fundamental + floor))};
}

// Per window of `periods` whole periods of the fundamental, stepping by half
// a window, from `from` to `to`.
inline std::vector<AddedPartials> added_partials_per_window(std::span<const float> x,
                                                            std::size_t from, std::size_t to,
                                                            double fundamental_hz, int first,
                                                            int last, std::uint32_t rate,
                                                            int periods = 23) {
    const auto length = static_cast<std::size_t>(std::lround(periods * rate / fundamental_hz));
    std::vector<AddedPartials> windows;
    for (std::size_t at = from; at + length <= to; at += length / 2) {
        windows.push_back(added_partials(x, at, at + length, fundamental_hz, first, last, rate));
    }
    return windows;
}

// What a process that should only turn the level down (`on`) did beyond a
// gain against the same render without it (`off`): the best gain curve,
// linear between knots `knot` frames apart, taken out of `on`; what is left
// against `on` per window of `window` frames and over all, dB. Only windows
// where the process changed something count.
struct GainResidual {
    double worst_window_db = -300.0;
    double whole_db = -300.0;
};

inline GainResidual slow_gain_residual(const AudioBuffer& on, const AudioBuffer& off,
                                       std::size_t knot, std::size_t window) {
    const std::size_t n = std::min(on.frame_count(), off.frame_count());
    const std::size_t knots = n / knot + 2;
    // Normal equations of the hat functions at the knots: tridiagonal. A
    // little pull towards 1 keeps silent stretches defined.
    std::vector<double> lower(knots, 0.0), diagonal(knots, 1e-9), upper(knots, 0.0),
        right(knots, 1e-9);
    for (std::size_t c = 0; c < on.channel_count(); ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = i / knot;
            const double t = static_cast<double>(i % knot) / static_cast<double>(knot);
            const double o = off.channels[c][i], y = on.channels[c][i];
            const double a = (1.0 - t) * o, b = t * o;
            diagonal[k] += a * a;
            diagonal[k + 1] += b * b;
            upper[k] += a * b;
            lower[k + 1] += a * b;
            right[k] += a * y;
            right[k + 1] += b * y;
        }
    }
    for (std::size_t k = 1; k < knots; ++k) {  // Thomas' elimination
        const double m = lower[k] / diagonal[k - 1];
        diagonal[k] -= m * upper[k - 1];
        right[k] -= m * right[k - 1];
    }
    std::vector<double> gain(knots);
    gain[knots - 1] = right[knots - 1] / diagonal[knots - 1];
    for (std::size_t k = knots - 1; k-- > 0;) {
        gain[k] = (right[k] - upper[k] * gain[k + 1]) / diagonal[k];
    }
    GainResidual residual;
    double left_all = 0.0, signal_all = 0.0;
    for (std::size_t from = 0; from + window <= n; from += window) {
        double left = 0.0, signal = 0.0, changed = 0.0;
        for (std::size_t c = 0; c < on.channel_count(); ++c) {
            for (std::size_t i = from; i < from + window; ++i) {
                const std::size_t k = i / knot;
                const double t = static_cast<double>(i % knot) / static_cast<double>(knot);
                const double g = (1.0 - t) * gain[k] + t * gain[k + 1];
                const double y = on.channels[c][i], o = off.channels[c][i];
                left += (y - g * o) * (y - g * o);
                signal += y * y;
                changed += (y - o) * (y - o);
            }
        }
        if (changed > 0.0 && signal > 0.0) {
            residual.worst_window_db =
                std::max(residual.worst_window_db, 10.0 * std::log10(left / signal + 1e-30));
            left_all += left;
            signal_all += signal;
        }
    }
    if (signal_all > 0.0) {
        residual.whole_db = 10.0 * std::log10(left_all / signal_all + 1e-30);
    }
    return residual;
}

// How far a process that only turns the level down went: per frame the
// gain of the loudest channel of `on` against `off`, where `off` is within
// 40 dB of its peak.
struct GainTaken {
    double deepest_db = 0.0;
    double share_over_tenth_db = 0.0;  // of the frames read, those lowered by more than 0.1 dB
};

inline GainTaken gain_taken(const AudioBuffer& on, const AudioBuffer& off) {
    const std::size_t n = std::min(on.frame_count(), off.frame_count());
    std::vector<float> loudest(n, 0.0f);
    std::vector<std::size_t> channel(n, 0);
    float peak = 0.0f;
    for (std::size_t c = 0; c < off.channel_count(); ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::fabs(off.channels[c][i]) > loudest[i]) {
                loudest[i] = std::fabs(off.channels[c][i]);
                channel[i] = c;
            }
        }
    }
    for (const float x : loudest) {
        peak = std::max(peak, x);
    }
    GainTaken taken;
    std::size_t read = 0, lowered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (loudest[i] > 0.01f * peak) {
            const double g = on.channels[channel[i]][i] / off.channels[channel[i]][i];
            const double db = 20.0 * std::log10(std::max(g, 1e-6));
            taken.deepest_db = std::min(taken.deepest_db, db);
            ++read;
            lowered += db < -0.1;
        }
    }
    taken.share_over_tenth_db =
        read ? static_cast<double>(lowered) / static_cast<double>(read) : 0.0;
    return taken;
}

}  // namespace cadral
