/*
 * Converts every channel from one sample rate to another with soxr at high quality. It sizes the
 * output up front and zero-fills it, then feeds soxr the input in chunks of 1024 frames until
 * either the input is used up or the output is full. After that it drains the converter's delay
 * line until the output is full or nothing more comes out. Any frames still unwritten at the end
 * stay silent.
 */
#include "dsp/resampler.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include <soxr.h>

#include "analysis/counting.h"

namespace cadral {
namespace {

// Lets unique_ptr free the converter through soxr_delete on every return path.
struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrHandle = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// Input handed to the converter per call. Handed a whole segment at once it
// grows its own buffers step by step, copying them each time.
constexpr std::uint64_t kInputChunkFrames = 1024;

// Joins the step's prefix and soxr's own message into one error text.
EngineError converter_failure(const char* step, soxr_error_t error) {
    return EngineError::dsp_failure(std::string(step) + soxr_strerror(error));
}

}  // namespace

// Rounds up, so a fraction of a frame still gets a frame. For example, 1000 frames from 44100 to
// 48000 Hz gives 1088.4, which becomes 1089.
std::uint64_t resampled_frame_count(std::uint64_t frames, std::uint32_t input_rate,
                                    std::uint32_t output_rate) {
    return ceil_to_count(static_cast<double>(output_rate) / static_cast<double>(input_rate) *
                         static_cast<double>(frames));
}

Result<std::vector<SampleVector>> resample_channels(std::span<const SampleVector> channels,
                                                    std::uint32_t input_rate,
                                                    std::uint32_t output_rate) {
    // soxr takes the channel count as unsigned, so a larger count cannot be passed to it.
    if (channels.size() > std::numeric_limits<unsigned>::max()) {
        return fail(EngineError::dsp_failure("resampler construction: too many channels"));
    }
    // The frame count is taken from the first channel.
    const std::uint64_t frames = channels.empty() ? 0 : channels.front().size();
    const std::uint64_t out_frames = resampled_frame_count(frames, input_rate, output_rate);
    // Zero-filled here, so any frames the converter never writes come out silent.
    std::vector<SampleVector> output(channels.size(), SampleVector(out_frames, 0.0f));
    if (channels.empty() || frames == 0) {
        return output;
    }

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // Asks for 32-bit float in split form (one array per channel) on both sides, at soxr's HQ
    // quality.
    SoxrHandle resampler(soxr_create(input_rate, output_rate,
                                     static_cast<unsigned>(channels.size()), &error, &io, &quality,
                                     nullptr));
    if (error != nullptr || !resampler) {
        return fail(converter_failure("resampler construction: ", error));
    }

    // Channel pointers advanced to the current input and output positions.
    std::vector<const float*> inputs(channels.size());
    std::vector<float*> outputs(channels.size());
    // Each channel's pointers are moved to the same offsets, so every call goes on from where the
    // last one stopped.
    const auto point_at = [&](std::uint64_t consumed, std::uint64_t produced) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            inputs[c] = channels[c].data() + consumed;
            outputs[c] = output[c].data() + produced;
        }
    };

    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    // At most 1024 input frames per call, and never more output frames than room remains for.
    while (consumed < frames && produced < out_frames) {
        point_at(consumed, produced);
        std::size_t used = 0;
        std::size_t made = 0;
        error = soxr_process(resampler.get(), inputs.data(),
                             std::min(kInputChunkFrames, frames - consumed), &used, outputs.data(),
                             out_frames - produced, &made);
        if (error != nullptr) {
            return fail(converter_failure("resampler input adapter: ", error));
        }
        // A call that neither takes nor gives frames ends the loop, so it cannot spin forever.
        if (used == 0 && made == 0) {
            break;
        }
        consumed += used;
        produced += made;
    }
    // End of input: the converter flushes what its delay line still holds.
    while (produced < out_frames) {
        point_at(consumed, produced);
        std::size_t made = 0;
        // A null input tells soxr that the input has ended, so it gives out the samples it is
        // still holding.
        error = soxr_process(resampler.get(), nullptr, 0, nullptr, outputs.data(),
                             out_frames - produced, &made);
        if (error != nullptr) {
            return fail(converter_failure("resampler: ", error));
        }
        if (made == 0) {
            break;  // a shortfall of the last frame stays silent
        }
        produced += made;
    }
    return output;
}

}  // namespace cadral
