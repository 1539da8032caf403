// Whole-track analysis on any samples, rate and duration the JavaScript
// layer lets through (and some it does not), at most 65536 samples.
#include <span>

#include "analysis/track.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kMaxFrames = 1 << 16;

double sample_rate(FuzzedDataProvider& data) {
    constexpr double common[] = {1000.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0};
    if (data.ConsumeBool()) {
        return data.PickValueInArray(common);
    }
    return fuzz::number<double>(data, 0.0, 200000.0);
}

double duration(FuzzedDataProvider& data, std::size_t frames, double rate) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return 0.0;  // the length of the samples
        case 1: return static_cast<double>(frames) / rate;
        case 2: return fuzz::number<double>(data, 0.0, 1300.0);
        default: return fuzz::raw_number<double>(data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // Reused across runs, as the analyzer pool reuses its contexts.
    static cadral::AnalyzerContext context = cadral::build_analyzer_context();
    FuzzedDataProvider data(bytes, size);
    const double rate = sample_rate(data);
    const std::size_t frames = data.ConsumeIntegralInRange<std::size_t>(0, kMaxFrames);
    const double seconds = duration(data, frames, rate);
    const std::vector<float> samples = fuzz::samples(data, frames);
    (void)cadral::analyze_track(context, samples, rate, seconds);
    return 0;
}
