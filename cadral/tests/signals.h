// Frame arithmetic and test signals, free of the test framework so that the
// benches use them too.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace cadral {

// The frame a player lands on for a time, rounding to the nearest.
inline std::size_t frame_at(double seconds, std::uint32_t rate) {
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// amplitude * sin(2 pi hz n / rate + phase) for n in [0, frames).
inline std::vector<float> sine(std::size_t frames, double hz, double rate, double amplitude = 1.0,
                               double phase = 0.0) {
    std::vector<float> samples(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        samples[n] = static_cast<float>(
            amplitude *
            std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate + phase));
    }
    return samples;
}

}  // namespace cadral
