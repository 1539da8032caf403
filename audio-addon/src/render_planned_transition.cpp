// renderPlannedTransition: renders a transition the caller has chosen, with
// no search. A selection that does not fit resolves with `rendered` false;
// only argument errors throw.
#include <node_api.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "binding/callback.h"
#include "binding/read.h"
#include "binding/registry.h"
#include "binding/task.h"
#include "duck_curve.h"
#include "exports.h"
#include "render_task_common.h"
#include "selected_transition.h"

namespace {

using binding::BindingResult;
using cadral::AutomationPoint;
using cadral::CurveShape;
using cadral::FilterKind;
using cadral::FilterStage;
using cadral::Result;

// These forward declarations let execute call the runner, which itself needs the complete task
// type.
struct RenderPlannedTransitionTask;
RenderResult run_render_planned_transition_task(RenderPlannedTransitionTask& task);

struct RenderPlannedTransitionTask {
    using Output = RenderResult;

    // Kept in its JavaScript-read form. assemble_selected_transition turns it into the engine's
    // SelectedTransition on the worker.
    JsSelectedTransition selected;
    // Parsed on the JavaScript thread, where an unknown name throws.
    cadral::TransitionStrategy strategy = cadral::TransitionStrategy::EqualPowerCrossfade;
    // Validated PCM owned by the task. release_sources empties both sides once rendering is over.
    ValidatedSource outgoing;
    ValidatedSource incoming;
    // nullopt means no duck curve. When present, it spans the whole transition, window 0..1.
    std::optional<std::vector<double>> duck_curve;  // never empty

    // An engine error never arrives here as a failure: run_render_planned_transition_task has
    // already turned it into a RenderResult with rendered false.
    BindingResult<RenderResult> execute() { return run_render_planned_transition_task(*this); }
    BindingResult<napi_value> write(napi_env env, RenderResult result) {
        return write_render_result(env, std::move(result));
    }
};

// The bass swap's own corner frequencies, not the configuration's bass cut.
constexpr float swap_open_hz = 20.0f;
// Once the sweep moves, a side's high pass sits at 200 Hz and cuts its bass. At 20 Hz the bass is
// left open.
constexpr float swap_cut_hz = 200.0f;
// Each side's sweep takes up a tenth of the transition, from centre - 0.05 to centre + 0.05.
constexpr float swap_half_width = 0.05f;
// The centre is clamped to [0.05, 0.95], so begin and end stay within [0, 1]. For example, a
// fraction of 0.02 becomes 0.05 and the swap runs over 0..0.1.
constexpr float swap_earliest_centre = 0.05f;
constexpr float swap_latest_centre = 0.95f;

void replace_high_pass_curves(std::vector<FilterStage>& stages,
                              const std::vector<AutomationPoint>& curve) {
    for (FilterStage& stage : stages) {
        if (stage.kind == FilterKind::HighPass) {
            // Replaces the whole frequency curve of every high-pass stage on that side. Stages of
            // other kinds keep their curves.
            stage.frequency_automation = curve;
        }
    }
}

// Moves both high-pass sweeps into ±0.05 of the transition around the
// fraction: the outgoing bass is cut as the incoming bass comes in.
void apply_bass_swap_fraction(cadral::TransitionPlan& plan, double fraction) {
    const float requested = static_cast<float>(fraction);
    const float centre = std::isnan(requested)
                             ? requested
                             : std::clamp(requested, swap_earliest_centre, swap_latest_centre);
    // fmax and fmin ignore a NaN operand: NaN swaps over the whole transition.
    const float begin = std::fmax(centre - swap_half_width, 0.0f);
    // For example, a fraction of 0.5 gives begin 0.45 and end 0.55. The outgoing high pass holds
    // 20 Hz until 0.45 and reaches 200 Hz at 0.55. The incoming high pass goes from 200 Hz to 20
    // Hz over the same stretch.
    const float end = std::fmin(centre + swap_half_width, 1.0f);
    replace_high_pass_curves(plan.outgoing_filters, cadral::normalize_automation_points({
                                                        {0.0f, swap_open_hz, CurveShape::Linear},
                                                        {begin, swap_open_hz, CurveShape::Sine},
                                                        {end, swap_cut_hz, CurveShape::Linear},
                                                        {1.0f, swap_cut_hz, CurveShape::Linear},
                                                    }));
    replace_high_pass_curves(plan.incoming_filters,
                             cadral::normalize_automation_points({
                                 {0.0f, swap_cut_hz, CurveShape::Linear},
                                 {begin, swap_cut_hz, CurveShape::InverseCosine},
                                 {end, swap_open_hz, CurveShape::Linear},
                                 {1.0f, swap_open_hz, CurveShape::Linear},
                             }));
}

void remove_outgoing_low_pass(cadral::TransitionPlan& plan) {
    // Removes the outgoing low-pass stages entirely. A duck curve applied after this finds no low
    // pass and leaves the plan unchanged.
    std::erase_if(plan.outgoing_filters,
                  [](const FilterStage& stage) { return stage.kind == FilterKind::LowPass; });
}

Result<cadral::TransitionReport> render_selection(const RenderPlannedTransitionTask& task) {
    const SelectedTransition selected = assemble_selected_transition(task.selected, task.strategy);
    TRY_ENGINE(outgoing_audio, build_source_buffer(task.outgoing));
    TRY_ENGINE(incoming_audio, build_source_buffer(task.incoming));
    // Default configuration: none of the caller's options reach the engine config in this path.
    TRY_ENGINE(engine, cadral::build_transition_engine(cadral::EngineConfig{}));
    const cadral::EngineConfig& config = engine->config;
    // A sample-rate or channel-count mismatch ends the render here as rendered false, before any
    // plan is built.
    TRY_ENGINE(format, choose_output_format(config, *outgoing_audio, *incoming_audio));
    // Rejects a selection that does not fit the sources or the output format. The error ends the
    // render as rendered false with its text.
    TRY_ENGINE(checked, check_selected_transition(selected, config, format->sample_rate,
                                                  *outgoing_audio, *incoming_audio));

    // The pitch shifts are the caller's, whatever preserve_pitch says.
    TRY_ENGINE(plan,
               cadral::assemble_transition_plan(config, *outgoing_audio, *incoming_audio, selected,
                                                format->channels, format->sample_rate));
    // The order matters. The swap rewrites only high-pass curves, then the removal and the duck
    // curve act only on low-pass stages. When filter_sweep is 0, the removal runs first, so the
    // duck curve has no stage left to drive.
    if (task.selected.bass_swap_fraction) {
        apply_bass_swap_fraction(*plan, *task.selected.bass_swap_fraction);
    }
    // Only an exact 0 removes the sweep. Any other value keeps the plan's outgoing low pass.
    if (task.selected.filter_sweep == 0.0) {
        remove_outgoing_low_pass(*plan);
    }
    if (task.duck_curve) {
        // The window 0..1 lays the whole curve over the transition. renderTransition instead maps
        // the curve over the whole outgoing slice.
        apply_duck_curve(plan->outgoing_filters, *task.duck_curve, 0.0, 1.0);
    }
    return render_and_report(*engine, *outgoing_audio, *incoming_audio, *plan);
}

RenderResult run_render_planned_transition_task(RenderPlannedTransitionTask& task) {
    // Any engine error from any step of render_selection ends up here as rendered false with its
    // display text.
    RenderResult result = to_render_result(render_selection(task));
    // Runs after the result is built, whatever the outcome, so from here on the task holds only
    // its result until write.
    release_sources(task.outgoing, task.incoming);
    return result;
}

napi_value render_planned_transition(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        // The arguments are the outgoing source, the incoming source, the selection and the
        // options. A failure in any read fails the call before anything is queued.
        TRY_BIND(arguments, binding::read_arguments(env, info, 4));
        TRY_BIND(outgoing, read_transition_source(env, (*arguments)[0]));
        TRY_BIND(incoming, read_transition_source(env, (*arguments)[1]));
        TRY_BIND(selected, read_selected_transition(env, (*arguments)[2]));
        TRY_BIND(options, read_planned_transition_options(env, (*arguments)[3]));
        // Parsed on the calling thread rather than on the worker, so an unknown strategy name
        // fails the call instead of resolving with rendered false.
        auto strategy = cadral::parse_transition_strategy(selected->strategy);
        if (!strategy) {
            return binding::fail(binding::BindingError(binding::BindingStatus::InvalidArg,
                                                       std::move(strategy.error())));
        }
        TRY_BIND(sources, validate_source_pcm(std::move(*outgoing), std::move(*incoming)));
        return binding::queue_task(env, RenderPlannedTransitionTask{
                                            .selected = std::move(*selected),
                                            .strategy = *strategy,
                                            .outgoing = std::move(sources->outgoing),
                                            .incoming = std::move(sources->incoming),
                                            .duck_curve = std::move(options->duck_curve),
                                        });
    });
}

}  // namespace

binding::BindingResult<napi_value> create_render_planned_transition_function(napi_env env) {
    return binding::create_function(env, "renderPlannedTransition", "render_planned_transition",
                                    &render_planned_transition);
}
