// Times the stretcher alone on one side of a 16-beat transition at 128 BPM
// (7.5 s of stereo 44100 Hz output) at the tempo ratios a 3 % tempo
// difference gives, each the best of 5 runs with the stretcher reused as a
// render reuses it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "dsp/stretcher.h"

namespace {

using namespace cadral;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kChannels = 2;
constexpr double kOutputSeconds = 16 * 60.0 / 128.0;

}  // namespace

int main() {
    const auto out_frames = static_cast<std::uint64_t>(std::llround(kOutputSeconds * kRate));
    const bench::Stopwatch created;
    TimeStretcher stretcher(kChannels, kRate);
    bench::print_lap("stretcher creation", bench::lap(created));
    for (const double tempo_ratio : {1.03, 0.97}) {
        const AudioBuffer source =
            bench::stereo_slice(kOutputSeconds * tempo_ratio, kRate, 124.0f, 220.0, 1);
        std::vector<float> input(source.frame_count() * kChannels);
        for (std::uint64_t i = 0; i < source.frame_count(); ++i) {
            for (std::uint64_t c = 0; c < kChannels; ++c) {
                input[i * kChannels + c] = source.channels[c][i];
            }
        }
        std::vector<float> output(out_frames * kChannels);
        bool stretched = true;
        const bench::Lap time = bench::best_of(5, [&] {
            stretcher.reset();
            stretched = stretched && stretcher.process_exact(input, output);
        });
        if (!stretched) {
            std::fprintf(stderr, "the stretcher refused the segment\n");
            return 1;
        }
        char what[64];
        std::snprintf(what, sizeof what, "%.1f s stereo at tempo ratio %.2f", kOutputSeconds,
                      tempo_ratio);
        bench::print_lap(what, time);
    }
    return 0;
}
