// Times planning and rendering a 32-beat transition at 128 BPM (15 s) between
// two 90 s stereo 44100 Hz slices: once tempo-matched with both sides
// stretched by about 1.5 % (a 3 % tempo difference), once at equal tempo.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "dsp/automation.h"
#include "dsp/filters.h"
#include "dsp/mixer.h"
#include "dsp/renderer.h"
#include "planner/engine.h"
#include "planner/search.h"

namespace {

using namespace cadral;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 90.0;
constexpr float kTargetBpm = 128.0f;

// Wall-clock and CPU time of this thread, so that a busy machine shows up
// as the difference between the two.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
};

struct Lap {
    double wall_ms, cpu_ms;
};

Lap lap(const Stopwatch& since) {
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since.wall).count(),
            1e3 * static_cast<double>(std::clock() - since.cpu) / CLOCKS_PER_SEC};
}

void print_lap(const char* what, Lap time) {
    std::printf("  %-34s %9.2f ms wall %9.2f ms cpu\n", what, time.wall_ms, time.cpu_ms);
}

// A kick on every beat over a chord and some noise, in stereo.
AudioBuffer synthetic_slice(float bpm, double root_hz, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    AudioBuffer buffer{std::vector<std::vector<float>>(2, std::vector<float>(frames)), kRate};
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since_beat = std::fmod(t, beat);
        const double kick =
            0.6 * std::exp(-since_beat * 30.0) * std::sin(2.0 * std::numbers::pi * 55.0 * since_beat);
        double pad = 0.0;
        for (const double ratio : {1.0, 1.26, 1.5}) pad += 0.08 * std::sin(2.0 * std::numbers::pi * root_hz * ratio * t);
        for (auto& channel : buffer.channels) {
            seed = seed * 1664525u + 1013904223u;
            channel[i] = static_cast<float>(kick + pad + 0.02 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0));
        }
    }
    return buffer;
}

BeatAnalysis grid_of(float bpm) {
    BeatAnalysis grid{.beats = {}, .downbeats = {}, .bpm = bpm};
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i * beat < kSeconds; ++i) {
        grid.beats.push_back(i * beat);
        if (i % 4 == 0) grid.downbeats.push_back(i * beat);
    }
    return grid;
}

SegmentRequest side_request(const TransitionPlan& plan, std::uint64_t frames, double start, float tempo_ratio,
                            float semitones) {
    return {.start = start,
            .duration = plan.duration,
            .frames = frames,
            .channels = plan.channels,
            .tempo_ratio = tempo_ratio,
            .semitones = semitones,
            .sample_rate = plan.sample_rate};
}

// The renderer's steps one by one, each timed, then the whole render with
// the stretcher already created.
int run(const char* name, float outgoing_bpm, float incoming_bpm) {
    EngineConfig config;
    config.tempo_target = TempoTarget::GeometricMean;
    auto built = build_transition_engine(config);
    if (!built) {
        std::fprintf(stderr, "%s\n", to_string(built.error()).c_str());
        return 1;
    }
    TransitionEngine engine = std::move(*built);
    const AudioBuffer outgoing = synthetic_slice(outgoing_bpm, 220.0, 1);
    const AudioBuffer incoming = synthetic_slice(incoming_bpm, 196.0, 2);
    const BeatAnalysis outgoing_grid = grid_of(outgoing_bpm);
    const BeatAnalysis incoming_grid = grid_of(incoming_bpm);
    const SpectralWindow outgoing_window = analyze_spectral_window(
        engine.analyzer, outgoing, outgoing_grid, engine.config.analysis, kSeconds - 60.0, 60.0);
    const SpectralWindow incoming_window =
        analyze_spectral_window(engine.analyzer, incoming, incoming_grid, engine.config.analysis, 0.0, 60.0);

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
    Stopwatch start;
    auto plan = plan_transition(engine, request);
    const Lap search = lap(start);
    if (!plan) {
        std::fprintf(stderr, "%s\n", to_string(plan.error()).c_str());
        return 1;
    }
    const auto frames = static_cast<std::uint64_t>(std::llround(plan->duration * kRate));
    // The filtered blend's sweeps stand in when the chosen strategy has no filters.
    if (plan->outgoing_filters.empty() && plan->incoming_filters.empty()) {
        SideFilterStages stages = build_filter_stages(TransitionStrategy::FilteredBlend, engine.config);
        plan->outgoing_filters = std::move(stages.outgoing);
        plan->incoming_filters = std::move(stages.incoming);
    }

    // The stretcher is created once per engine; its cost is shown apart.
    start = Stopwatch{};
    engine.stretcher.handle = std::make_unique<TimeStretcher>(plan->channels, plan->sample_rate);
    engine.stretcher.channels = plan->channels;
    engine.stretcher.sample_rate = plan->sample_rate;
    const Lap create = lap(start);

    start = Stopwatch{};
    auto out_side = prepare_source_segment(
        engine.stretcher, outgoing,
        side_request(*plan, frames, plan->outgoing_start, plan->outgoing_tempo_ratio, plan->outgoing_pitch_semitones));
    const Lap outgoing_prep = lap(start);
    start = Stopwatch{};
    auto in_side = prepare_source_segment(
        engine.stretcher, incoming,
        side_request(*plan, frames, plan->incoming_start, plan->incoming_tempo_ratio, plan->incoming_pitch_semitones));
    const Lap incoming_prep = lap(start);
    if (!out_side || !in_side) {
        std::fprintf(stderr, "preparation failed\n");
        return 1;
    }

    start = Stopwatch{};
    const std::uint64_t interval = engine.config.filters.update_interval;
    if (!apply_filter_stages(out_side->audio, plan->outgoing_filters, interval) ||
        !apply_filter_stages(in_side->audio, plan->incoming_filters, interval)) {
        std::fprintf(stderr, "filters failed\n");
        return 1;
    }
    const Lap filters = lap(start);

    start = Stopwatch{};
    auto output = make_silent_buffer(plan->channels, frames, plan->sample_rate);
    fill_fade_out_curve(engine.gain_buffer, frames, plan->outgoing_fade);
    apply_gain_automation(engine, plan->outgoing_gain, frames);
    mix_add_with_gain(*output, out_side->audio, engine.gain_buffer);
    fill_fade_in_curve(engine.gain_buffer, frames, plan->incoming_fade);
    apply_gain_automation(engine, plan->incoming_gain, frames);
    mix_add_with_gain(*output, in_side->audio, engine.gain_buffer);
    apply_output_ceiling(*output, engine.config.output_ceiling, engine.config.output_ceiling_dbfs);
    const Lap mix = lap(start);

    Lap render{1e300, 1e300};
    Result<RenderOutput> rendered = fail(EngineError::dsp_failure("not rendered"));
    for (int run = 0; run < 3; ++run) {
        start = Stopwatch{};
        rendered = render_transition_plan(engine, outgoing, incoming, *plan);
        const Lap this_run = lap(start);
        if (this_run.wall_ms < render.wall_ms) render = this_run;
    }
    if (!rendered) {
        std::fprintf(stderr, "%s\n", to_string(rendered.error()).c_str());
        return 1;
    }

    std::printf("%s: %u beats, %.3f s, tempo ratios %.4f / %.4f, %s\n", name, plan->beats, plan->duration,
                plan->outgoing_tempo_ratio, plan->incoming_tempo_ratio,
                std::string(strategy_display_name(plan->strategy)).c_str());
    print_lap("plan_transition", search);
    print_lap("stretcher creation", create);
    print_lap("outgoing preparation", outgoing_prep);
    print_lap("incoming preparation", incoming_prep);
    print_lap("filters (both sides)", filters);
    print_lap("gains, mix and ceiling", mix);
    print_lap("render_transition_plan, best of 3", render);
    return 0;
}

}  // namespace

int main() {
    const float half_step = std::sqrt(1.03f);
    if (run("tempo-matched", kTargetBpm * half_step, kTargetBpm / half_step) != 0) return 1;
    return run("equal tempo", kTargetBpm, kTargetBpm);
}
