// Times whole-track analysis of a synthetic 240 s mono track at 44100 Hz,
// and the level and tempo stages on their own.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "analysis/levels.h"
#include "analysis/tempo.h"
#include "analysis/track.h"
#include "bench_support.h"

namespace {

// Track length and rate give 10,584,000 samples; each timing is the best of five runs.
constexpr double kRate = 44100.0;
constexpr double kSeconds = 240.0;
constexpr int kRuns = 5;

// A 128 BPM kick with an accent every fourth beat over a chord pad and
// a little noise.
std::vector<float> synthetic_track() {
    std::vector<float> samples(static_cast<std::size_t>(kSeconds * kRate));
    // At 128 BPM a beat lasts 0.46875 s.
    const double beat = 60.0 / 128.0;
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since_beat = std::fmod(t, beat);
        // The beat index is the whole number of beats elapsed, and every fourth one, from the
        // first, is louder.
        const bool accent = static_cast<long>(t / beat) % 4 == 0;
        // Each kick is a 60 Hz sine restarted at the beat and decaying as exp(-30 t), so it has
        // fallen to about e^-14 by the next beat.
        const double kick = (accent ? 0.9 : 0.6) * std::exp(-since_beat * 30.0) *
                            std::sin(2.0 * std::numbers::pi * 60.0 * since_beat);
        double pad = 0.0;
        for (const double f : {220.0, 277.18, 329.63}) {
            pad += 0.08 * std::sin(2.0 * std::numbers::pi * f * t);
        }
        // The uint32 arithmetic wraps modulo 2^32, giving a fixed, repeatable noise sequence from
        // the seed 1.
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits give 0 to 16777215; dividing by 8388608 and subtracting 1 maps them to
        // about -1 to 1, scaled to 0.02.
        const double hiss = 0.02 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
        samples[i] = static_cast<float>(kick + pad + hiss);
    }
    return samples;
}

}  // namespace

int main() {
    const std::vector<float> samples = synthetic_track();
    // One context serves every run of both timings.
    cadral::AnalyzerContext context = cadral::build_analyzer_context();

    bool ok = true;
    const bench::Lap whole = bench::best_of(kRuns, [&] {
        // ok is ANDed so that a failure in any run is reported at the end; once it is false, the
        // short-circuit skips further calls.
        ok = ok && cadral::analyze_track(context, samples, kRate, kSeconds).has_value();
    });

    const bench::Lap levels_and_tempo = bench::best_of(kRuns, [&] {
        // The stages run by hand in dependency order, each output feeding the next; the analysis
        // is discarded after each run.
        cadral::TrackAnalysis analysis;
        analysis.duration = kSeconds;
        const cadral::LevelProfile levels = cadral::measure_levels(samples, kRate);
        const cadral::AudibleStart audible = cadral::find_audible_start(levels);
        analysis.audible_start_time = audible.time;
        analysis.content_end_time = cadral::find_content_end(levels, kSeconds, audible);
        analysis.mix_out_time =
            cadral::find_energy_cliff(samples, kRate, levels, kSeconds, analysis.content_end_time);
        ok = ok && cadral::analyze_tempo(context, samples, kRate, analysis).has_value();
        const auto loudness = cadral::measure_loudness(
            samples, kRate, levels, analysis.audible_start_time, analysis.content_end_time);
        analysis.loudness_lufs = loudness.loudness_lufs;
        analysis.energy_curve = cadral::build_energy_curve(levels);
    });

    // A failure in either timing is reported instead of the figures.
    if (!ok) {
        std::printf("analysis failed\n");
        return 1;
    }
    std::printf("synthetic track: %.0f s mono at %.0f Hz, best of %d runs\n", kSeconds, kRate,
                kRuns);
    // The real-time factor is 240 s divided by the best wall time.
    bench::print_real_time("analyze_track", whole.wall_seconds, kSeconds);
    bench::print_real_time("level and tempo stages", levels_and_tempo.wall_seconds, kSeconds);
    return 0;
}
