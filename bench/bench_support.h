// Timing, test signals and error output shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

#include "audio/buffer.h"
#include "types/beat.h"
#include "types/error.h"

namespace bench {

// Wall-clock and processor time from construction on. The benches run on one
// thread, so on a busy machine the processor time shows the cost of the code
// itself and the gap between the two shows the machine.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

struct Lap {
    double wall_seconds;
    double cpu_seconds;
};

inline Lap lap(const Stopwatch& since) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - since.wall;
    return {wall.count(), static_cast<double>(std::clock() - since.cpu) / CLOCKS_PER_SEC};
}

// The shortest of `runs` runs, in wall time and apart in processor time.
template <typename Work>
Lap best_of(int runs, Work&& work) {
    Lap best{1e300, 1e300};
    for (int run = 0; run < runs; ++run) {
        const Stopwatch start;
        work();
        const Lap spent = lap(start);
        best.wall_seconds = std::min(best.wall_seconds, spent.wall_seconds);
        best.cpu_seconds = std::min(best.cpu_seconds, spent.cpu_seconds);
    }
    return best;
}

// One line: a lap in milliseconds, wall and processor.
inline void print_lap(const char* what, Lap time) {
    std::printf("%-36s %9.2f ms wall %9.2f ms cpu\n", what, time.wall_seconds * 1e3,
                time.cpu_seconds * 1e3);
}

// The time a piece of work took on a track of `track_seconds`, and how many
// times faster than real time that is.
inline void print_real_time(const char* what, double seconds, double track_seconds) {
    std::printf("%-28s %8.4f s   real-time factor %8.1f x\n", what, seconds,
                track_seconds / seconds);
}

// Prints why a step failed; true when it did.
template <typename T>
bool failed(const cadral::Result<T>& result) {
    if (result) {
        return false;
    }
    std::fprintf(stderr, "%s\n", cadral::to_string(result.error()).c_str());
    return true;
}

// A kick on every beat over a chord on `root_hz` and some noise, in stereo.
inline cadral::AudioBuffer stereo_slice(double seconds, std::uint32_t rate, float bpm,
                                        double root_hz, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    cadral::AudioBuffer buffer{std::vector<cadral::SampleVector>(2, cadral::SampleVector(frames)),
                               rate};
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since_beat = std::fmod(t, beat);
        const double kick = 0.6 * std::exp(-since_beat * 30.0) *
                            std::sin(2.0 * std::numbers::pi * 55.0 * since_beat);
        double pad = 0.0;
        for (const double ratio : {1.0, 1.26, 1.5}) {
            pad += 0.08 * std::sin(2.0 * std::numbers::pi * root_hz * ratio * t);
        }
        for (auto& channel : buffer.channels) {
            seed = seed * 1664525u + 1013904223u;
            channel[i] = static_cast<float>(
                kick + pad + 0.02 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        }
    }
    return buffer;
}

// A steady grid from 0 s with a downbeat every fourth beat.
inline cadral::BeatAnalysis beat_grid(float bpm, double seconds) {
    cadral::BeatAnalysis grid{.beats = {}, .downbeats = {}, .bpm = bpm};
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; static_cast<double>(i) * beat < seconds; ++i) {
        grid.beats.push_back(static_cast<double>(i) * beat);
        if (i % 4 == 0) {
            grid.downbeats.push_back(static_cast<double>(i) * beat);
        }
    }
    return grid;
}

}  // namespace bench
