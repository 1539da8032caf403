/*
 * Holds the engine-side steps that renderTransition and renderPlannedTransition both run on the
 * worker. A task copies each validated source into an engine AudioBuffer with build_source_buffer.
 * It then picks the output format from the config and both buffers, and renders its plan through
 * render_and_report. to_render_result maps the outcome to a RenderResult, and release_sources is
 * called last to drop the task's copies.
 */
#include "render_task_common.h"

#include <utility>
#include <vector>

#include "audio/sample_memory.h"
#include "dsp/renderer.h"

cadral::Result<cadral::AudioBuffer> build_source_buffer(const ValidatedSource& source) {
    std::vector<cadral::SampleVector> channels;
    channels.reserve(source.channels.size());
    for (const cadral::SampleVector& channel : source.channels) {
        // Each channel is copied, not moved, because source is const here and stays with the task
        // until release_sources.
        channels.push_back(cadral::copy_samples(channel));
    }
    return cadral::build_audio_buffer(std::move(channels), source.sample_rate);
}

void release_sources(ValidatedSource& outgoing, ValidatedSource& incoming) {
    // Assigning empty values frees the channel memory now, rather than leaving it in place until
    // the task itself goes.
    outgoing = {};
    incoming = {};
}

cadral::Result<OutputFormat> choose_output_format(const cadral::EngineConfig& config,
                                                  const cadral::AudioBuffer& outgoing,
                                                  const cadral::AudioBuffer& incoming) {
    OutputFormat format;
    // A configured output rate wins even when the two sources differ in rate.
    if (config.output_sample_rate) {
        format.sample_rate = *config.output_sample_rate;
    } else if (outgoing.sample_rate != incoming.sample_rate && !config.allow_resampling) {
        return cadral::fail(
            cadral::EngineError::sample_rate_mismatch(outgoing.sample_rate, incoming.sample_rate));
    } else {
        format.sample_rate = incoming.sample_rate;
    }
    const std::uint64_t outgoing_channels = outgoing.channel_count();
    const std::uint64_t incoming_channels = incoming.channel_count();
    // Some cases: 2 and 2 give 2, 1 and 1 give 1, 1 and 2 give 2, 2 and 1 give 2, while 2 and 6
    // fail.
    if (outgoing_channels == incoming_channels || outgoing_channels == 1) {
        format.channels = incoming_channels;
    } else if (incoming_channels == 1) {
        format.channels = outgoing_channels;
    } else {
        return cadral::fail(
            cadral::EngineError::channel_count_mismatch(outgoing_channels, incoming_channels));
    }
    return format;
}

cadral::Result<cadral::TransitionReport> render_and_report(cadral::TransitionEngine& engine,
                                                           const cadral::AudioBuffer& outgoing,
                                                           const cadral::AudioBuffer& incoming,
                                                           const cadral::TransitionPlan& plan) {
    auto output = cadral::render_transition_plan(engine, outgoing, incoming, plan);
    if (!output) {
        return cadral::fail(std::move(output.error()));
    }
    // The report would copy the rendered channels; hand them over instead.
    std::vector<cadral::SampleVector> channels = std::exchange(output->audio.channels, {});
    cadral::TransitionReport report = cadral::build_transition_report(plan, *output);
    report.channels = std::move(channels);
    return report;
}

RenderResult to_render_result(cadral::Result<cadral::TransitionReport> report) {
    if (!report) {
        // The error's display text becomes rejected and nothing is thrown, so the promise still
        // resolves.
        return build_render_result(cadral::to_string(report.error()));
    }
    return build_render_result(std::move(*report));
}
