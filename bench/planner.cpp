// Times the transition search and the transition filters for a 32-beat
// transition at 128 BPM between two 90 s stereo 44100 Hz slices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/spectrum.h"
#include "bench_support.h"
#include "dsp/filters.h"
#include "planner/engine.h"
#include "planner/search.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 90.0;
constexpr float kBpm = 128.0f;
// Each timing reported is the best of 7 runs.
constexpr int kRuns = 7;

}  // namespace

int main() {
    using namespace cadral;
    auto built = build_transition_engine(EngineConfig{});
    if (bench::failed(built)) {
        return 1;
    }
    TransitionEngine engine = std::move(*built);
    const AudioBuffer outgoing = bench::stereo_slice(kSeconds, kRate, kBpm, 220.0, 1);
    const AudioBuffer incoming = bench::stereo_slice(kSeconds, kRate, kBpm, 196.0, 2);
    // Both slices share one tempo, so one beat grid serves both sides.
    const BeatAnalysis grid = bench::beat_grid(kBpm, kSeconds);

    SpectralWindow outgoing_window;
    SpectralWindow incoming_window;
    // The outgoing window covers the last 60 s of its slice, from 30 s, and the incoming window
    // the first 60 s. The last run's results feed the plan request.
    const bench::Lap spectra = bench::best_of(kRuns, [&] {
        outgoing_window = analyze_spectral_window(engine.analyzer, outgoing, grid,
                                                  engine.config.analysis, kSeconds - 60.0, 60.0);
        incoming_window = analyze_spectral_window(engine.analyzer, incoming, grid,
                                                  engine.config.analysis, 0.0, 60.0);
    });

    TransitionConstraints constraints;
    // Only 32-beat transitions are allowed, which is 15 s at 128 BPM.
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
    // plan starts as a failure so it holds a value before the timed lambda assigns it. Only the
    // last run's result is checked.
    Result<TransitionPlan> plan = fail(EngineError::no_viable_transition("not planned"));
    const bench::Lap search =
        bench::best_of(kRuns, [&] { plan = plan_transition(engine, request); });
    if (bench::failed(plan)) {
        return 1;
    }

    // The share of the search that measures the winner's loudness.
    const bench::Lap loudness = bench::best_of(kRuns, [&] {
        // Measures the span each side takes from its source: from the plan's start, for the plan's
        // duration times that side's tempo ratio.
        auto out = measure_window_loudness(outgoing, plan->outgoing_start,
                                           plan->duration * plan->outgoing_tempo_ratio);
        auto in = measure_window_loudness(incoming, plan->incoming_start,
                                          plan->duration * plan->incoming_tempo_ratio);
        if (!out || !in) {
            std::fprintf(stderr, "loudness failure\n");
        }
    });

    // Both sides of a filtered blend: a low-pass and a high-pass sweep.
    const SideFilterStages stages =
        build_filter_stages(TransitionStrategy::FilteredBlend, engine.config);
    // A 15 s plan gives 15 × 44100 = 661500 frames, taken from the start of the outgoing slice.
    const auto frames = static_cast<std::size_t>(std::llround(plan->duration * kRate));
    const AudioBuffer segment = copy_frame_window(outgoing, 0, frames);
    AudioBuffer work = segment;
    // The filters work in place, so each side starts from a fresh copy of segment.
    const bench::Lap filters = bench::best_of(kRuns, [&] {
        work = segment;
        auto out =
            apply_filter_stages(work, stages.outgoing, engine.config.filters.update_interval);
        work = segment;
        auto in = apply_filter_stages(work, stages.incoming, engine.config.filters.update_interval);
        if (!out || !in) {
            std::fprintf(stderr, "filter failure\n");
        }
    });
    // Times the same two copies alone. The printed filter time subtracts this and is clamped at
    // zero when timing noise makes the difference negative.
    const bench::Lap copies = bench::best_of(kRuns, [&] {
        work = segment;
        work = segment;
    });

    // The strategy is printed as its integer value.
    std::printf("%u beats, %.3f s, strategy %d\n", plan->beats, plan->duration,
                static_cast<int>(plan->strategy));
    std::printf("spectral windows (2 x 60 s)  %8.2f ms\n", spectra.wall_seconds * 1e3);
    std::printf("plan_transition              %8.2f ms (winner loudness %.2f ms)\n",
                search.wall_seconds * 1e3, loudness.wall_seconds * 1e3);
    std::printf("apply_filter_stages (2 sides) %7.2f ms\n",
                std::max(0.0, filters.wall_seconds - copies.wall_seconds) * 1e3);
    return 0;
}
