// Times the parts of the tempo stage on a synthetic 240 s mono track at
// 44100 Hz: onset curves, their normalisation and the beat grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

#include "analysis/onset.h"
#include "analysis/tempo.h"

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

// Processor time, which a busy machine disturbs less than wall time; the
// work runs on one thread.
template <typename Work>
double best_seconds(Work&& work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const std::clock_t start = std::clock();
        work();
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

void report(const char* name, double seconds) {
    std::printf("%-24s %8.4f s   real-time factor %8.1f x\n", name, seconds, kSeconds / seconds);
}

}  // namespace

int main() {
    const std::vector<float> samples = click_track();
    cadral::AnalyzerContext context = cadral::build_analyzer_context();
    const double fps = kRate / static_cast<double>(cadral::kOnsetHop);

    cadral::OnsetCurves curves;
    const double onset =
        best_seconds([&] { curves = *cadral::compute_onset_strength(context, samples, kRate); });
    const cadral::OnsetCurves raw = curves;
    const double normalise = best_seconds([&] {
        curves = raw;
        cadral::normalize_onset_curve(curves.full, fps);
        cadral::normalize_onset_curve(curves.low, fps);
    });
    cadral::BeatGrid grid;
    const double beat_grid = best_seconds(
        [&] { grid = cadral::estimate_beat_grid(curves.full, curves.low, kRate, kSeconds, 0.0); });

    std::printf("onset frames %zu, bpm %.3f, %zu beats\n", curves.full.size(), grid.bpm,
                grid.beats.size());
    report("onset curves", onset);
    report("normalisation", normalise);
    report("beat grid", beat_grid);
    report("tempo stage", onset + normalise + beat_grid);
    std::printf("(processor seconds, best of %d runs)\n", kRuns);
    return 0;
}
