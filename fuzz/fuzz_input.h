// Turns fuzz bytes into engine inputs: numbers that often land on the values
// that break arithmetic, and sample data of a bounded length.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz {

template <typename Float>
Float edge_value(FuzzedDataProvider& data) {
    using limits = std::numeric_limits<Float>;
    constexpr Float edges[] = {limits::quiet_NaN(),
                               limits::infinity(),
                               -limits::infinity(),
                               Float(0),
                               -Float(0),
                               limits::denorm_min(),
                               limits::min(),
                               limits::max(),
                               limits::lowest(),
                               Float(-1),
                               Float(1),
                               Float(1e-7),
                               Float(1e7),
                               Float(0.5)};
    return data.PickValueInArray(edges);
}

// Mostly a value in [low, high]; one time in eight an edge value.
template <typename Float>
Float number(FuzzedDataProvider& data, Float low, Float high) {
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return edge_value<Float>(data);
    }
    return data.ConsumeFloatingPointInRange<Float>(low, high);
}

// Any bit pattern, NaNs and infinities included.
template <typename Float>
Float raw_number(FuzzedDataProvider& data) {
    using Bits = std::conditional_t<sizeof(Float) == 8, std::uint64_t, std::uint32_t>;
    const Bits bits = data.ConsumeIntegral<Bits>();
    Float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// `frames` samples shaped by the bytes: silence, a click train at a chosen
// period (so that tempo and beat stages see a pulse), or the bytes tiled as
// 8-bit PCM or as raw float bits. Reads all remaining bytes: call it last.
inline std::vector<float> samples(FuzzedDataProvider& data, std::size_t frames) {
    std::vector<float> out(frames, 0.0f);
    const int mode = data.ConsumeIntegralInRange<int>(0, 3);
    if (mode == 0 || frames == 0) {
        return out;
    }
    if (mode == 1) {
        const std::size_t period = data.ConsumeIntegralInRange<std::size_t>(1, frames);
        const std::size_t width = data.ConsumeIntegralInRange<std::size_t>(1, 256);
        const float level = number<float>(data, -1.0f, 1.0f);
        for (std::size_t start = 0; start < frames; start += period) {
            for (std::size_t i = start; i < frames && i < start + width; ++i) {
                out[i] = level * (1.0f - static_cast<float>(i - start) / static_cast<float>(width));
            }
        }
    }
    const std::vector<std::uint8_t> pattern = data.ConsumeRemainingBytes<std::uint8_t>();
    if (pattern.empty()) {
        return out;
    }
    if (mode == 3 && pattern.size() >= sizeof(float)) {
        const std::size_t count = pattern.size() / sizeof(float);
        for (std::size_t i = 0; i < frames; ++i) {
            std::memcpy(&out[i], pattern.data() + (i % count) * sizeof(float), sizeof(float));
        }
        return out;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] +=
            static_cast<float>(static_cast<std::int8_t>(pattern[i % pattern.size()])) / 128.0f;
    }
    return out;
}

}  // namespace fuzz
