// Synthetic sources for the listening bench. Each is a function of time, so
// that every rate holds the same music; its noise is seeded.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/buffer.h"
#include "drum_loops.h"
#include "render_fixtures.h"
#include "signals.h"

namespace listen {

using namespace cadral;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A steady mono tone at half of full scale.
constexpr double kToneAmplitude = 0.5;

inline AudioBuffer tone(double hz, double seconds, std::uint32_t rate) {
    const std::vector<float> samples = sine(frame_at(seconds, rate), hz, rate, kToneAmplitude);
    return AudioBuffer{{SampleVector(samples.begin(), samples.end())}, rate};
}

inline AudioBuffer scaled(AudioBuffer buffer, float gain) {
    for (SampleVector& channel : buffer.channels) {
        for (float& sample : channel) {
            sample *= gain;
        }
    }
    return buffer;
}

}  // namespace listen
