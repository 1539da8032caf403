// The steps both render tasks share: the engine's own copy of a source, the
// output format of a transition, and the way from a plan to the result.
#pragma once

#include <cstdint>

#include "audio/buffer.h"
#include "planner/config.h"
#include "planner/engine.h"
#include "planner/plan.h"
#include "planner/report.h"
#include "render_result.h"
#include "transition_inputs.h"
#include "types/error.h"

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
