// Times planning and rendering a 32-beat transition at 128 BPM (15 s) between
// two 90 s stereo 44100 Hz slices: once tempo-matched with both sides
// stretched by about 1.5 % (a 3 % tempo difference), once at equal tempo.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "bench_support.h"
#include "dsp/filters.h"
#include "dsp/mixer.h"
#include "dsp/renderer.h"
#include "dsp/splice.h"
#include "planner/engine.h"
#include "planner/search.h"

namespace {

using namespace cadral;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 90.0;
constexpr float kTargetBpm = 128.0f;

// Both sides share the plan's duration, frame count, channels and rate. They differ in start,
// tempo ratio, pitch and resumes_after, which run sets true only for the incoming side.
SegmentRequest side_request(const TransitionPlan& plan, std::uint64_t frames, double start,
                            float tempo_ratio, float semitones, bool resumes_after) {
    return {.start = start,
            .duration = plan.duration,
            .frames = frames,
            .channels = plan.channels,
            .tempo_ratio = tempo_ratio,
            .semitones = semitones,
            .sample_rate = plan.sample_rate,
            .resumes_after = resumes_after};
}

// The renderer's steps one by one, each timed, the two sides also prepared
// at once as the renderer does, then the whole render with the stretchers
// already created.
int run(const char* name, float outgoing_bpm, float incoming_bpm) {
    EngineConfig config;
    // With the sides at 128 × √1.03 and 128 / √1.03 BPM, their geometric mean is exactly 128.
    config.tempo_target = TempoTarget::GeometricMean;
    auto built = build_transition_engine(config);
    if (bench::failed(built)) {
        return 1;
    }
    TransitionEngine engine = std::move(*built);
    const AudioBuffer outgoing = bench::stereo_slice(kSeconds, kRate, outgoing_bpm, 220.0, 1);
    const AudioBuffer incoming = bench::stereo_slice(kSeconds, kRate, incoming_bpm, 196.0, 2);
    const BeatAnalysis outgoing_grid = bench::beat_grid(outgoing_bpm, kSeconds);
    const BeatAnalysis incoming_grid = bench::beat_grid(incoming_bpm, kSeconds);
    const SpectralWindow outgoing_window = analyze_spectral_window(
        engine.analyzer, outgoing, outgoing_grid, engine.config.analysis, kSeconds - 60.0, 60.0);
    const SpectralWindow incoming_window = analyze_spectral_window(
        engine.analyzer, incoming, incoming_grid, engine.config.analysis, 0.0, 60.0);

    TransitionConstraints constraints;
    constraints.beat_lengths = std::vector<std::uint32_t>{32};
    const PlanRequest request{.outgoing_audio = outgoing,
                              .incoming_audio = incoming,
                              .outgoing_beats = outgoing_grid,
                              .incoming_beats = incoming_grid,
                              .outgoing_spectrum = outgoing_window,
                              .incoming_spectrum = incoming_window,
                              .constraints = constraints,
                              .channels = 2,
                              .sample_rate = kRate};
    // Each timed step restarts the clock by assigning a fresh Stopwatch before reading it with
    // bench::lap.
    bench::Stopwatch start;
    auto plan = plan_transition(engine, request);
    const bench::Lap search = bench::lap(start);
    if (bench::failed(plan)) {
        return 1;
    }
    // 32 beats at 128 BPM last 15 s, which gives 15 × 44100 = 661500 frames.
    const auto frames = static_cast<std::uint64_t>(std::llround(plan->duration * kRate));
    // The filtered blend's sweeps stand in when the chosen strategy has no filters.
    if (plan->outgoing_filters.empty() && plan->incoming_filters.empty()) {
        SideFilterStages stages =
            build_filter_stages(TransitionStrategy::FilteredBlend, engine.config);
        plan->outgoing_filters = std::move(stages.outgoing);
        plan->incoming_filters = std::move(stages.incoming);
    }

    // The stretcher is created once per engine; its cost is shown apart.
    start = bench::Stopwatch{};
    // The stretcher is set up before the preparation laps, so they do not include its creation.
    // Its channels and rate are recorded from the plan.
    engine.stretcher.handle = std::make_unique<TimeStretcher>(plan->channels, plan->sample_rate);
    engine.stretcher.channels = plan->channels;
    engine.stretcher.sample_rate = plan->sample_rate;
    const bench::Lap create = bench::lap(start);

    start = bench::Stopwatch{};
    // The two sides are prepared one after the other with the same engine stretcher.
    auto out_side = prepare_source_segment(
        engine.stretcher, outgoing,
        side_request(*plan, frames, plan->outgoing_start, plan->outgoing_tempo_ratio,
                     plan->outgoing_pitch_semitones, false));
    const bench::Lap outgoing_prep = bench::lap(start);
    start = bench::Stopwatch{};
    auto in_side = prepare_source_segment(
        engine.stretcher, incoming,
        side_request(*plan, frames, plan->incoming_start, plan->incoming_tempo_ratio,
                     plan->incoming_pitch_semitones, true));
    const bench::Lap incoming_prep = bench::lap(start);
    start = bench::Stopwatch{};
    // The joint preparation is timed, and only its success is checked. Filtering and mixing use
    // the separately prepared sides.
    const PreparedSides sides = prepare_transition_sides(engine, outgoing, incoming, *plan, frames);
    const bench::Lap both_prep = bench::lap(start);
    if (!out_side || !in_side || !sides.outgoing || !sides.incoming) {
        std::fprintf(stderr, "preparation failed\n");
        return 1;
    }

    start = bench::Stopwatch{};
    const std::uint64_t interval = engine.config.filters.update_interval;
    // Each side is filtered in place, and its lead_in is passed along. The source splices run only
    // after both sides are filtered.
    if (!apply_filter_stages(out_side->audio, plan->outgoing_filters, interval,
                             &out_side->lead_in) ||
        !apply_filter_stages(in_side->audio, plan->incoming_filters, interval, &in_side->lead_in)) {
        std::fprintf(stderr, "filters failed\n");
        return 1;
    }
    splice_from_source(out_side->audio, out_side->source_head);
    splice_into_source(in_side->audio, in_side->source_tail);
    const bench::Lap filters = bench::lap(start);

    start = bench::Stopwatch{};
    // Times gains, mix and ceiling on the two filtered and spliced sides.
    if (!mix_transition_sides(engine, *plan, *out_side, *in_side, frames)) {
        std::fprintf(stderr, "mixing failed\n");
        return 1;
    }
    const bench::Lap mix = bench::lap(start);

    // Starting at 1e300 makes the first run always replace it.
    bench::Lap render{1e300, 1e300};
    Result<RenderOutput> rendered = fail(EngineError::dsp_failure("not rendered"));
    // The best time of three runs is kept, while rendered keeps the last run's result, which is
    // the one checked.
    for (int run = 0; run < 3; ++run) {
        start = bench::Stopwatch{};
        rendered = render_transition_plan(engine, outgoing, incoming, *plan);
        const bench::Lap this_run = bench::lap(start);
        if (this_run.wall_seconds < render.wall_seconds) {
            render = this_run;
        }
    }
    if (bench::failed(rendered)) {
        return 1;
    }

    // The strategy name goes through std::string so that %s receives a terminated string.
    std::printf("%s: %u beats, %.3f s, tempo ratios %.4f / %.4f, %s\n", name, plan->beats,
                plan->duration, plan->outgoing_tempo_ratio, plan->incoming_tempo_ratio,
                std::string(strategy_display_name(plan->strategy)).c_str());
    bench::print_lap("plan_transition", search);
    bench::print_lap("stretcher creation", create);
    bench::print_lap("outgoing preparation", outgoing_prep);
    bench::print_lap("incoming preparation", incoming_prep);
    bench::print_lap("both sides at once", both_prep);
    bench::print_lap("filters and splices (both sides)", filters);
    bench::print_lap("gains, mix and ceiling", mix);
    bench::print_lap("render_transition_plan, best of 3", render);
    return 0;
}

}  // namespace

int main() {
    // √1.03 ≈ 1.01489, so the sides run at about 129.91 and 126.12 BPM. That is 3 % apart, with
    // each about 1.5 % from 128.
    const float half_step = std::sqrt(1.03f);
    if (run("tempo-matched", kTargetBpm * half_step, kTargetBpm / half_step) != 0) {
        return 1;
    }
    // The equal-tempo run happens only if the tempo-matched run succeeded.
    return run("equal tempo", kTargetBpm, kTargetBpm);
}
