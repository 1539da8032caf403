#include "analysis/loudness.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <ebur128.h>

#include "analysis/levels.h"
#include "analysis/time_window.h"

namespace cadral {

namespace {

constexpr float kFloorLufs = -70.0f;
// Frames interleaved and handed to the meter at a time.
constexpr std::size_t kMeterChunkFrames = 4096;

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using LoudnessMeter = std::unique_ptr<ebur128_state, MeterDeleter>;

const char* meter_error_name(int code) {
    switch (code) {
        case EBUR128_ERROR_INVALID_MODE: return "InvalidMode";
        case EBUR128_ERROR_INVALID_CHANNEL_INDEX: return "InvalidChannelIndex";
        default: return "NoMem";
    }
}

std::unexpected<EngineError> meter_failure(const char* name) {
    return fail(EngineError::dsp_failure(std::string("loudness meter: ") + name));
}

// Feeds the planar window to the meter through a small interleaved block.
int add_window_frames(ebur128_state* meter, std::span<const std::span<const float>> slices) {
    const std::size_t channels = slices.size();
    const std::size_t frames = slices.front().size();
    std::vector<float> block(std::min(frames, kMeterChunkFrames) * channels);
    for (std::size_t first = 0; first < frames; first += kMeterChunkFrames) {
        const std::size_t count = std::min(kMeterChunkFrames, frames - first);
        for (std::size_t c = 0; c < channels; ++c) {
            const float* source = slices[c].data() + first;
            for (std::size_t f = 0; f < count; ++f) {
                block[f * channels + c] = source[f];
            }
        }
        if (int status = ebur128_add_frames_float(meter, block.data(), count);
            status != EBUR128_SUCCESS) {
            return status;
        }
    }
    return EBUR128_SUCCESS;
}

// The library accepts 16 and 17 Hz but sizes its 400 ms block buffer there
// at 6 frames for blocks of 8, and writes past its end when fed. At these
// rates the meter is created (its refusals stand) but never fed: no block
// can pass the gates, so the RMS estimate applies.
bool meter_overruns_its_blocks(std::uint32_t sample_rate) {
    return sample_rate == 16 || sample_rate == 17;
}

// Largest absolute sample of any slice, NaN ignored, as the meter reports it.
float sample_peak(std::span<const std::span<const float>> slices) {
    float peak = 0.0f;
    for (std::span<const float> slice : slices) {
        peak = std::max(peak, peak_magnitude(slice));
    }
    return peak;
}

float rms_loudness(std::span<const std::span<const float>> slices) {
    const float r = std::sqrt(sum_channel_power(slices) / static_cast<float>(slices.size()));
    if (!(r > 1e-9f)) {
        return kFloorLufs;
    }
    return std::max(20.0f * std::log10(r), kFloorLufs);
}

}  // namespace

float sum_channel_power(std::span<const std::span<const float>> slices) {
    float total = 0.0f;
    for (std::span<const float> slice : slices) {
        if (slice.empty()) {
            continue;
        }
        double squares = 0.0;
        for (float sample : slice) {
            squares += static_cast<double>(sample) * static_cast<double>(sample);
        }
        const float rms =
            static_cast<float>(std::sqrt(squares / static_cast<double>(slice.size())));
        total += rms * rms;
    }
    return total;
}

Result<WindowLoudness> measure_window_loudness(const AudioBuffer& buffer, double start,
                                               double duration) {
    const FrameWindow window =
        locate_frame_window(buffer.frame_count(), buffer.sample_rate, start, duration);
    if (window.count == 0) {
        return WindowLoudness{.lufs = kFloorLufs, .peak = 0.0f, .estimated = true};
    }
    std::vector<std::span<const float>> slices;
    slices.reserve(buffer.channel_count());
    for (const SampleVector& channel : buffer.channels) {
        slices.push_back(std::span<const float>(channel).subspan(window.start, window.count));
    }

    // Counts beyond the meter's range are refused by it like 65 channels.
    const auto channels = static_cast<unsigned>(std::min<std::size_t>(slices.size(), UINT_MAX));
    LoudnessMeter meter(
        ebur128_init(channels, buffer.sample_rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
    if (!meter) {
        return meter_failure("NoMem");
    }
    if (meter_overruns_its_blocks(buffer.sample_rate)) {
        return WindowLoudness{
            .lufs = rms_loudness(slices),
            .peak = sample_peak(slices),
            .estimated = true,
        };
    }
    if (int status = add_window_frames(meter.get(), slices); status != EBUR128_SUCCESS) {
        return meter_failure(meter_error_name(status));
    }

    double peak = 0.0;
    for (unsigned c = 0; c < channels; ++c) {
        double channel_peak = 0.0;
        if (int status = ebur128_sample_peak(meter.get(), c, &channel_peak);
            status != EBUR128_SUCCESS) {
            return meter_failure(meter_error_name(status));
        }
        if (channel_peak > peak) {
            peak = channel_peak;
        }
    }

    // -inf when no block passed the gates.
    double integrated = -HUGE_VAL;
    if (int status = ebur128_loudness_global(meter.get(), &integrated); status != EBUR128_SUCCESS) {
        return meter_failure(meter_error_name(status));
    }
    if (std::isfinite(integrated) && integrated > static_cast<double>(kFloorLufs)) {
        return WindowLoudness{
            .lufs = static_cast<float>(integrated),
            .peak = static_cast<float>(peak),
            .estimated = false,
        };
    }
    return WindowLoudness{
        .lufs = rms_loudness(slices),
        .peak = static_cast<float>(peak),
        .estimated = true,
    };
}

}  // namespace cadral
