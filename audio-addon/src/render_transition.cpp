// renderTransition: the engine searches both slices for a transition, renders
// it and resolves with the render result. Engine failures resolve with
// `rendered` false; only argument errors throw.
#include <node_api.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/spectrum.h"
#include "binding/callback.h"
#include "binding/read.h"
#include "binding/registry.h"
#include "binding/task.h"
#include "duck_curve.h"
#include "exports.h"
#include "planner/region.h"
#include "planner/search.h"
#include "planner/tempo_match.h"
#include "render_task_common.h"
#include "spectral_spans.h"
#include "types/beat.h"

namespace {

using binding::BindingResult;
using cadral::AudioBuffer;
using cadral::BeatAnalysis;
using cadral::RegionConstraint;
using cadral::Result;
using cadral::TimeWindow;

// These forward declarations let execute call the runner, which needs the complete task type.
struct RenderTransitionTask;
RenderResult run_render_transition_task(RenderTransitionTask& task);

struct RenderTransitionTask {
    using Output = RenderResult;

    // Both constraints are left empty when the options leave out that side.
    JsRegionConstraint outgoing_constraint;
    JsRegionConstraint incoming_constraint;
    // An empty list is passed on as nullopt, the same as giving no list at all.
    std::optional<std::vector<std::uint32_t>> beat_lengths;
    std::optional<std::vector<double>> duck_curve;  // never empty
    // Copied into the EngineConfig before the engine is built.
    bool diagnostics = false;
    ValidatedSource outgoing;
    ValidatedSource incoming;

    BindingResult<RenderResult> execute() { return run_render_transition_task(*this); }
    BindingResult<napi_value> write(napi_env env, RenderResult result) {
        return write_render_result(env, std::move(result));
    }
};

// A window needs both of its bounds.
std::optional<TimeWindow> window_of(const std::optional<double>& earliest,
                                    const std::optional<double>& latest) {
    // For example, a start_earliest of 10 with no start_latest gives no start window. The lone
    // bound is dropped without an error.
    if (!earliest || !latest) {
        return std::nullopt;
    }
    return TimeWindow{*earliest, *latest};
}

RegionConstraint region_of(const JsRegionConstraint& bounds) {
    return {.start_window = window_of(bounds.start_earliest, bounds.start_latest),
            .end_window = window_of(bounds.end_earliest, bounds.end_latest)};
}

cadral::SpectralWindow analyze_span(cadral::TransitionEngine& engine, const AudioBuffer& buffer,
                                    const BeatAnalysis& grid, SpectralSpan span) {
    // Analyzes only the span: it starts at span.start and lasts end - start seconds.
    return cadral::analyze_spectral_window(engine.analyzer, buffer, grid, engine.config.analysis,
                                           span.start, span.end - span.start);
}

Result<BeatAnalysis> beat_analysis_of(const ValidatedSource& source) {
    return cadral::build_beat_analysis(source.beats, source.downbeats, source.bpm);
}

Result<cadral::TransitionReport> search_and_render(const RenderTransitionTask& task) {
    TRY_ENGINE(outgoing_audio, build_source_buffer(task.outgoing));
    TRY_ENGINE(incoming_audio, build_source_buffer(task.incoming));

    // The grid is built from the caller's beats, downbeats and bpm. A grid the engine rejects ends
    // the render as rendered false.
    TRY_ENGINE(outgoing_beats, beat_analysis_of(task.outgoing));
    TRY_ENGINE(incoming_beats, beat_analysis_of(task.incoming));

    cadral::EngineConfig config;
    config.diagnostics = task.diagnostics;
    TRY_ENGINE(engine, cadral::build_transition_engine(std::move(config)));
    const cadral::EngineConfig& settings = engine->config;

    cadral::TransitionConstraints constraints{
        .outgoing = region_of(task.outgoing_constraint),
        .incoming = region_of(task.incoming_constraint),
        .beat_lengths =
            task.beat_lengths && !task.beat_lengths->empty() ? task.beat_lengths : std::nullopt,
    };
    // These checks only stop the render on a bad window. The constraints themselves go to
    // plan_transition unchanged.
    TRY_ENGINE(outgoing_checked,
               cadral::validate_region_constraint(constraints.outgoing, "outgoing"));
    TRY_ENGINE(incoming_checked,
               cadral::validate_region_constraint(constraints.incoming, "incoming"));

    TRY_ENGINE(format, choose_output_format(settings, *outgoing_audio, *incoming_audio));

    // Tempo is matched before planning because each side's spectral span depends on the tempo
    // ratio that side will be played at.
    const cadral::TempoMatch tempo =
        cadral::match_tempo(settings, outgoing_beats->bpm, incoming_beats->bpm);
    const SpectralSpan outgoing_span =
        outgoing_spectral_span(settings, outgoing_audio->duration_seconds(), constraints.outgoing,
                               tempo.outgoing_tempo_ratio);
    const SpectralSpan incoming_span =
        incoming_spectral_span(settings, incoming_audio->duration_seconds(), constraints.incoming,
                               tempo.incoming_tempo_ratio);
    // Both spectra are computed only over their spans, not over the whole slices.
    const cadral::SpectralWindow outgoing_spectrum =
        analyze_span(*engine, *outgoing_audio, *outgoing_beats, outgoing_span);
    const cadral::SpectralWindow incoming_spectrum =
        analyze_span(*engine, *incoming_audio, *incoming_beats, incoming_span);

    TRY_ENGINE(plan, cadral::plan_transition(*engine, {.outgoing_audio = *outgoing_audio,
                                                       .incoming_audio = *incoming_audio,
                                                       .outgoing_beats = *outgoing_beats,
                                                       .incoming_beats = *incoming_beats,
                                                       .outgoing_spectrum = outgoing_spectrum,
                                                       .incoming_spectrum = incoming_spectrum,
                                                       .constraints = constraints,
                                                       .channels = format->channels,
                                                       .sample_rate = format->sample_rate}));

    // The duck curve spans the whole outgoing slice; the transition gets the part it consumes.
    const double outgoing_track = outgoing_audio->duration_seconds();
    // With a zero-length outgoing buffer, the division below would have no meaning, so the duck
    // curve is skipped.
    if (task.duck_curve && outgoing_track > 0.0) {
        // Seconds of outgoing source the transition plays through. For example, a ratio of 1.05
        // over 8 s uses 8.4 s. Starting at 60 s in a 240 s slice, that gives the window 0.25 to
        // 0.285.
        const double consumed = static_cast<double>(plan->outgoing_tempo_ratio) * plan->duration;
        apply_duck_curve(plan->outgoing_filters, *task.duck_curve,
                         plan->outgoing_start / outgoing_track,
                         (plan->outgoing_start + consumed) / outgoing_track);
    }
    return render_and_report(*engine, *outgoing_audio, *incoming_audio, *plan);
}

RenderResult run_render_transition_task(RenderTransitionTask& task) {
    // Any engine error from search_and_render ends up here as rendered false with its display
    // text.
    RenderResult result = to_render_result(search_and_render(task));
    release_sources(task.outgoing, task.incoming);
    return result;
}

napi_value render_transition(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        // The arguments are the outgoing source, the incoming source and the options. A failure in
        // any read fails the call before anything is queued.
        TRY_BIND(arguments, binding::read_arguments(env, info, 3));
        TRY_BIND(outgoing, read_transition_source(env, (*arguments)[0]));
        TRY_BIND(incoming, read_transition_source(env, (*arguments)[1]));
        TRY_BIND(options, read_transition_options(env, (*arguments)[2]));
        TRY_BIND(sources, validate_source_pcm(std::move(*outgoing), std::move(*incoming)));
        return binding::queue_task(
            env, RenderTransitionTask{
                     .outgoing_constraint = options->outgoing.value_or(JsRegionConstraint{}),
                     .incoming_constraint = options->incoming.value_or(JsRegionConstraint{}),
                     .beat_lengths = std::move(options->beat_lengths),
                     .duck_curve = std::move(options->duck_curve),
                     .diagnostics = options->diagnostics,
                     .outgoing = std::move(sources->outgoing),
                     .incoming = std::move(sources->incoming),
                 });
    });
}

}  // namespace

binding::BindingResult<napi_value> create_render_transition_function(napi_env env) {
    return binding::create_function(env, "renderTransition", "render_transition",
                                    &render_transition);
}
