// The steps both render tasks share: the engine's own copy of a source, the
// output format of a transition, and the way from a plan to the result.
#pragma once

#include <cstdint>
#include <type_traits>

#include "audio/buffer.h"
#include "planner/config.h"
#include "planner/engine.h"
#include "planner/plan.h"
#include "planner/report.h"
#include "render_result.h"
#include "transition_inputs.h"
#include "types/error.h"

// Binds the value of an engine Result expression to `name`, or returns its
// EngineError from the enclosing task step (whose result is another Result).
#define TRY_ENGINE(name, expression)                                               \
    auto name = (expression);                                                      \
    static_assert(std::is_same_v<decltype(name)::error_type, cadral::EngineError>, \
                  "TRY_ENGINE takes an engine Result");                            \
    if (!name) {                                                                   \
        return cadral::fail(std::move(name.error()));                              \
    }

// Copies the source's channels: the task keeps its own untouched.
cadral::Result<cadral::AudioBuffer> build_source_buffer(const ValidatedSource& source);

// Frees the task's copies once the worker half is done with them: from then
// on the task keeps only its result.
void release_sources(ValidatedSource& outgoing, ValidatedSource& incoming);

struct OutputFormat {
    std::uint64_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// The configured rate, else the incoming rate; then the common channel
// count, where a mono side takes the other side's count.
cadral::Result<OutputFormat> choose_output_format(const cadral::EngineConfig& config,
                                                  const cadral::AudioBuffer& outgoing,
                                                  const cadral::AudioBuffer& incoming);

cadral::Result<cadral::TransitionReport> render_and_report(cadral::TransitionEngine& engine,
                                                           const cadral::AudioBuffer& outgoing,
                                                           const cadral::AudioBuffer& incoming,
                                                           const cadral::TransitionPlan& plan);

// The report, or `rendered` false with the error's display text.
RenderResult to_render_result(cadral::Result<cadral::TransitionReport> report);
