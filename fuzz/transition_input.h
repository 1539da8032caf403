// Tracks and beat grids for the transition harnesses: short tracks at common
// or other rates, regular grids at any tempo or arbitrary time lists.
#pragma once

#include <algorithm>
#include <vector>

#include "audio/buffer.h"
#include "fuzz_input.h"
#include "types/beat.h"

namespace fuzz {

struct TrackShape {
    std::uint32_t sample_rate = 0;
    std::size_t channels = 0;
    std::size_t frames = 0;
};

inline TrackShape track_shape(FuzzedDataProvider& data, double longest_seconds,
                              std::size_t most_frames) {
    constexpr std::uint32_t rates[] = {8000, 11025, 22050, 44100, 48000};
    TrackShape shape;
    // The render tasks take no source below 1000 Hz; above 48000 Hz only
    // the sanitizers' allocator gets slower.
    shape.sample_rate = data.ConsumeBool()
                            ? data.PickValueInArray(rates)
                            : data.ConsumeIntegralInRange<std::uint32_t>(1000, 48000);
    shape.channels = data.ConsumeIntegralInRange<std::size_t>(1, 3);
    const double seconds = data.ConsumeFloatingPointInRange<double>(0.0, longest_seconds);
    shape.frames = std::min(most_frames, static_cast<std::size_t>(seconds * shape.sample_rate));
    return shape;
}

// Each channel a scaled, shifted view of one pattern, so channels differ;
// built as the render tasks build theirs.
inline cadral::Result<cadral::AudioBuffer> track(const TrackShape& shape,
                                                 const std::vector<float>& pattern) {
    std::vector<cadral::SampleVector> channels;
    for (std::size_t c = 0; c < shape.channels; ++c) {
        cadral::SampleVector channel;
        channel.reserve(shape.frames);
        const std::size_t shift = pattern.empty() ? 0 : 7 * c % pattern.size();
        while (!pattern.empty() && channel.size() < shape.frames) {
            const std::size_t from = channel.empty() ? shift : 0;
            const std::size_t count =
                std::min(pattern.size() - from, shape.frames - channel.size());
            channel.insert(channel.end(), pattern.begin() + from, pattern.begin() + from + count);
        }
        channel.resize(shape.frames);
        for (float& sample : channel) {
            sample /= static_cast<float>(c + 1);
        }
        channels.push_back(std::move(channel));
    }
    return cadral::build_audio_buffer(std::move(channels), shape.sample_rate);
}

// A regular grid with a downbeat every few beats, or a short list of any times.
inline cadral::BeatAnalysis beat_grid(FuzzedDataProvider& data, double track_seconds) {
    cadral::BeatAnalysis grid;
    grid.bpm = number<float>(data, 20.0f, 300.0f);
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) {
        const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 32);
        for (std::size_t i = 0; i < count; ++i) {
            grid.beats.push_back(number<double>(data, -1.0, 80.0));
        }
        for (std::size_t i = 0; i < count / 4; ++i) {
            grid.downbeats.push_back(number<double>(data, -1.0, 80.0));
        }
        return grid;
    }
    const double interval = 60.0 / data.ConsumeFloatingPointInRange<double>(20.0, 300.0);
    const double first = data.ConsumeFloatingPointInRange<double>(0.0, 2.0);
    const std::size_t bar = data.ConsumeIntegralInRange<std::size_t>(1, 8);
    for (double time = first; time < track_seconds && grid.beats.size() < 4096; time += interval) {
        if (grid.beats.size() % bar == 0) {
            grid.downbeats.push_back(time);
        }
        grid.beats.push_back(time);
    }
    return grid;
}

}  // namespace fuzz
