// The beat and vocal model inputs on any audio: mostly at the models' rates,
// so the frame loops run, at most a few seconds long.
#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/model_frontends.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kMaxBeatFrames = 3 * 22050;
constexpr std::size_t kMaxVocalFrames = 44100;

// The model's rate, a rate within the 1 Hz tolerance or just outside it, or any.
double rate_near(FuzzedDataProvider& data, double model_rate) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return model_rate;
        case 1: return model_rate + data.ConsumeFloatingPointInRange<double>(-1.5, 1.5);
        default: return fuzz::number<double>(data, 0.0, 100000.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static cadral::AnalyzerContext context = cadral::build_analyzer_context();
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        const double rate = rate_near(data, 22050.0);
        const std::size_t frames = data.ConsumeIntegralInRange<std::size_t>(0, kMaxBeatFrames);
        const std::vector<float> samples = fuzz::samples(data, frames);
        (void)cadral::compute_beat_spectrogram(context, samples, rate);
        return 0;
    }
    const double rate = rate_near(data, 44100.0);
    // Usually two channels of one length; sometimes another shape.
    const std::size_t count =
        data.ConsumeBool() ? 2 : data.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::size_t frames = data.ConsumeIntegralInRange<std::size_t>(0, kMaxVocalFrames);
    const std::size_t other_frames =
        data.ConsumeBool() ? frames : data.ConsumeIntegralInRange<std::size_t>(0, kMaxVocalFrames);
    std::vector<float> mono = fuzz::samples(data, std::max(frames, other_frames));
    std::vector<cadral::SampleVector> channels;
    for (std::size_t c = 0; c < count; ++c) {
        const std::size_t length = c == 1 ? other_frames : frames;
        channels.emplace_back(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(length));
        // The second channel differs from the first so the layout shows.
        for (float& sample : channels.back()) {
            sample *= c == 1 ? -0.5f : 1.0f;
        }
    }
    (void)cadral::compute_vocal_spectrogram(context, std::move(channels), rate);
    return 0;
}
