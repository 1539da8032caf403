// Times the parts of the tempo stage on a synthetic 240 s mono track at
// 44100 Hz: onset curves, their normalisation and the beat grid.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "analysis/onset.h"
#include "analysis/tempo.h"
#include "bench_support.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 240.0;
constexpr int kRuns = 5;

// Clicks at 126 BPM with a low accent every fourth beat over a quiet pad.
std::vector<float> click_track() {
    std::vector<float> samples(static_cast<std::size_t>(kSeconds * kRate));
    const double beat = 60.0 / 126.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since = std::fmod(t, beat);
        const bool accent = static_cast<long>(t / beat) % 4 == 0;
        double value =
            0.5 * std::exp(-since / 0.004) * std::sin(2.0 * std::numbers::pi * 2500.0 * since);
        if (accent) {
            value +=
                0.8 * std::exp(-since / 0.04) * std::sin(2.0 * std::numbers::pi * 70.0 * since);
        }
        value += 0.05 * std::sin(2.0 * std::numbers::pi * 330.0 * t);
        samples[i] = static_cast<float>(value);
    }
    return samples;
}

}  // namespace

int main() {
    const std::vector<float> samples = click_track();
    cadral::AnalyzerContext context = cadral::build_analyzer_context();
    const double fps = kRate / static_cast<double>(cadral::kOnsetHop);

    cadral::OnsetCurves curves;
    const bench::Lap onset = bench::best_of(
        kRuns, [&] { curves = *cadral::compute_onset_strength(context, samples, kRate); });
    const cadral::OnsetCurves raw = curves;
    const bench::Lap normalise = bench::best_of(kRuns, [&] {
        curves = raw;
        cadral::normalize_onset_curve(curves.full, fps);
        cadral::normalize_onset_curve(curves.low, fps);
    });
    cadral::BeatGrid grid;
    const bench::Lap beat_grid = bench::best_of(kRuns, [&] {
        grid = cadral::estimate_beat_grid(curves.full, curves.low, kRate, kSeconds, 0.0);
    });

    // Processor time, which a busy machine disturbs less than wall time.
    std::printf("onset frames %zu, bpm %.3f, %zu beats\n", curves.full.size(), grid.bpm,
                grid.beats.size());
    bench::print_real_time("onset curves", onset.cpu_seconds, kSeconds);
    bench::print_real_time("normalisation", normalise.cpu_seconds, kSeconds);
    bench::print_real_time("beat grid", beat_grid.cpu_seconds, kSeconds);
    bench::print_real_time(
        "tempo stage", onset.cpu_seconds + normalise.cpu_seconds + beat_grid.cpu_seconds, kSeconds);
    std::printf("(processor seconds, best of %d runs)\n", kRuns);
    return 0;
}
