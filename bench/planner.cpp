// Times the transition search and the transition filters for a 32-beat
// transition at 128 BPM between two 90 s stereo 44100 Hz slices.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/spectrum.h"
#include "dsp/filters.h"
#include "planner/engine.h"
#include "planner/search.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 90.0;
constexpr float kBpm = 128.0f;
constexpr int kRuns = 7;

// A kick on every beat over a chord and some noise, in stereo.
cadral::AudioBuffer synthetic_slice(double root_hz, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    cadral::AudioBuffer buffer{std::vector<std::vector<float>>(2, std::vector<float>(frames)),
                               kRate};
    const double beat = 60.0 / kBpm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since_beat = std::fmod(t, beat);
        const double kick = 0.6 * std::exp(-since_beat * 30.0) *
                            std::sin(2.0 * std::numbers::pi * 55.0 * since_beat);
        double pad = 0.0;
        for (const double ratio : {1.0, 1.26, 1.5}) {
            pad += 0.08 * std::sin(2.0 * std::numbers::pi * root_hz * ratio * t);
        }
        for (auto& channel : buffer.channels) {
            seed = seed * 1664525u + 1013904223u;
            channel[i] = static_cast<float>(
                kick + pad + 0.02 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        }
    }
    return buffer;
}

cadral::BeatAnalysis grid_of(double seconds) {
    cadral::BeatAnalysis grid{.beats = {}, .downbeats = {}, .bpm = kBpm};
    const double beat = 60.0 / kBpm;
    for (std::size_t i = 0; i * beat < seconds; ++i) {
        grid.beats.push_back(i * beat);
        if (i % 4 == 0) grid.downbeats.push_back(i * beat);
    }
    return grid;
}

template <typename Work>
double best_seconds(Work&& work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count());
    }
    return best;
}

}  // namespace

int main() {
    using namespace cadral;
    auto built = build_transition_engine(EngineConfig{});
    if (!built) {
        std::fprintf(stderr, "%s\n", to_string(built.error()).c_str());
        return 1;
    }
    TransitionEngine engine = std::move(*built);
    const AudioBuffer outgoing = synthetic_slice(220.0, 1);
    const AudioBuffer incoming = synthetic_slice(196.0, 2);
    const BeatAnalysis grid = grid_of(kSeconds);

    SpectralWindow outgoing_window;
    SpectralWindow incoming_window;
    const double spectra = best_seconds([&] {
        outgoing_window = analyze_spectral_window(engine.analyzer, outgoing, grid,
                                                  engine.config.analysis, kSeconds - 60.0, 60.0);
        incoming_window = analyze_spectral_window(engine.analyzer, incoming, grid,
                                                  engine.config.analysis, 0.0, 60.0);
    });

    TransitionConstraints constraints;
    constraints.beat_lengths = std::vector<std::uint32_t>{32};
    const PlanRequest request{
        .outgoing_audio = outgoing,
        .incoming_audio = incoming,
        .outgoing_beats = grid,
        .incoming_beats = grid,
        .outgoing_spectrum = outgoing_window,
        .incoming_spectrum = incoming_window,
        .constraints = constraints,
        .channels = 2,
        .sample_rate = kRate,
    };
    Result<TransitionPlan> plan = fail(EngineError::no_viable_transition("not planned"));
    const double search = best_seconds([&] { plan = plan_transition(engine, request); });
    if (!plan) {
        std::fprintf(stderr, "%s\n", to_string(plan.error()).c_str());
        return 1;
    }

    // The share of the search that measures the winner's loudness.
    const double loudness = best_seconds([&] {
        auto out = measure_window_loudness(outgoing, plan->outgoing_start,
                                           plan->duration * plan->outgoing_tempo_ratio);
        auto in = measure_window_loudness(incoming, plan->incoming_start,
                                          plan->duration * plan->incoming_tempo_ratio);
        if (!out || !in) std::fprintf(stderr, "loudness failure\n");
    });

    // Both sides of a filtered blend: a low-pass and a high-pass sweep.
    const SideFilterStages stages =
        build_filter_stages(TransitionStrategy::FilteredBlend, engine.config);
    const auto frames = static_cast<std::size_t>(std::llround(plan->duration * kRate));
    const AudioBuffer segment = copy_frame_window(outgoing, 0, frames);
    AudioBuffer work = segment;
    const double filters = best_seconds([&] {
        work = segment;
        auto out =
            apply_filter_stages(work, stages.outgoing, engine.config.filters.update_interval);
        work = segment;
        auto in = apply_filter_stages(work, stages.incoming, engine.config.filters.update_interval);
        if (!out || !in) std::fprintf(stderr, "filter failure\n");
    });
    const double copies = best_seconds([&] {
        work = segment;
        work = segment;
    });

    std::printf("%u beats, %.3f s, strategy %d\n", plan->beats, plan->duration,
                static_cast<int>(plan->strategy));
    std::printf("spectral windows (2 x 60 s)  %8.2f ms\n", spectra * 1e3);
    std::printf("plan_transition              %8.2f ms (winner loudness %.2f ms)\n", search * 1e3,
                loudness * 1e3);
    std::printf("apply_filter_stages (2 sides) %7.2f ms\n", std::max(0.0, filters - copies) * 1e3);
    return 0;
}
