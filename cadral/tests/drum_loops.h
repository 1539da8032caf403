// A drum loop with a moving bass line: kicks whose click marks the beat,
// for measuring where a render's beats land.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/buffer.h"

namespace cadral {

constexpr double kFirstKick = 0.1;  // seconds into every loop

// A drum loop in 4/4: a kick on every beat, a snare on 2 and 4, hats on the
// off-beats; `bass` adds a moving bass line and a held pad. Without
// `kicks` only the hats play; `held_hz` adds a bass note held throughout.
struct Loop {
    double bpm;
    bool bass;
    std::uint32_t seed;
    bool kicks = true;
    double held_hz = 0.0;
};

inline double beat_seconds(const Loop& loop) { return 60.0 / loop.bpm; }

// Where each kick starts, in source seconds.
inline std::vector<double> kick_times(const Loop& loop, double seconds) {
    std::vector<double> times;
    for (double t = kFirstKick; t < seconds; t += beat_seconds(loop)) {
        times.push_back(t);
    }
    return times;
}

namespace loop_parts {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Body swept from 150 Hz down to 50 Hz, and a sharp click of two short tones.
inline double kick(double t) {
    const double body = 0.6 * std::exp(-t / 0.12) *
                        std::sin(kTwoPi * (50.0 * t + 2.0 * (1.0 - std::exp(-t / 0.02))));
    const double click = std::exp(-t / 0.0012) * (0.3 * std::sin(kTwoPi * 3100.0 * t) +
                                                  0.2 * std::sin(kTwoPi * 6300.0 * t));
    return body + click;
}

// A bass line of notes held one or two beats, repeating every 12 beats.
struct Note {
    double hz;
    int beats;
};
constexpr Note kBassLine[] = {{55.0, 2}, {41.2, 1}, {73.4, 1}, {49.0, 2}, {110.0, 1},
                              {61.7, 1}, {82.4, 2}, {65.4, 1}, {41.2, 1}};
constexpr int kBassLineBeats = 12;

// Each note rises over 4 ms and falls over its last 15 ms.
inline double bass(double since_first_kick, double beat) {
    double into = std::fmod(since_first_kick, kBassLineBeats * beat);
    for (const Note& note : kBassLine) {
        const double length = note.beats * beat;
        if (into < length) {
            const double envelope = std::min({1.0, into / 0.004, (length - into) / 0.015});
            const double phase = kTwoPi * note.hz * into;
            return envelope * (0.3 * std::sin(phase) + 0.08 * std::sin(2.0 * phase));
        }
        into -= length;
    }
    return 0.0;
}

// Uniform in [-1, 1) from a linear congruential generator.
inline double noise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
}

}  // namespace loop_parts

// Stereo: the kick, snare and bass in the centre, the hats and the pad
// partly apart.
inline AudioBuffer drum_loop(const Loop& loop, double seconds, std::uint32_t rate) {
    using namespace loop_parts;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{std::vector<SampleVector>(2, SampleVector(frames)), rate};
    const double beat = beat_seconds(loop);
    std::uint32_t state = loop.seed;
    double last_a = 0.0, last_b = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since_first = t - kFirstKick;
        // Two noises, differenced so that the hats sit high.
        const double a = noise(state), b = noise(state);
        const double hat_a = a - last_a, hat_b = b - last_b;
        last_a = a;
        last_b = b;
        double centre = 0.0, hats = 0.0;
        double left_pad = 0.0, right_pad = 0.0;
        if (since_first >= 0.0) {
            const auto count = static_cast<long>(std::floor(since_first / beat));
            const double since_beat = since_first - static_cast<double>(count) * beat;
            if (loop.kicks) {
                centre += kick(since_beat);
            }
            if (loop.kicks && count % 2 == 1) {
                centre +=
                    std::exp(-since_beat / 0.05) * (0.25 * a + 0.15 * b) +
                    0.15 * std::exp(-since_beat / 0.08) * std::sin(kTwoPi * 190.0 * since_beat);
            }
            const double since_hat = since_beat - beat / 2.0;
            hats = since_hat >= 0.0 ? 0.12 * std::exp(-since_hat / 0.02) : 0.0;
            if (loop.bass) {
                centre += bass(since_first, beat);
            }
        }
        centre += 0.3 * std::sin(kTwoPi * loop.held_hz * t);
        if (loop.bass) {
            for (const double ratio : {1.0, 1.26, 1.5}) {
                left_pad += 0.03 * std::sin(kTwoPi * 220.0 * ratio * t + ratio);
                right_pad += 0.03 * std::sin(kTwoPi * 220.0 * ratio * 1.003 * t + 2.0 * ratio);
            }
        }
        buffer.channels[0][i] =
            static_cast<float>(centre + hats * (0.8 * hat_a + 0.3 * hat_b) + left_pad);
        buffer.channels[1][i] =
            static_cast<float>(centre + hats * (0.3 * hat_a + 0.8 * hat_b) + right_pad);
    }
    return buffer;
}

}  // namespace cadral
