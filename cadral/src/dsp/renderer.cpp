/*
 * Renders a transition plan into one buffer of the plan's layout. It checks that the plan has a
 * length, channels and a rate, then prepares the two sides at once, each through its own stretcher
 * that is kept while the layout holds. Each side then runs through its filter stages and is
 * spliced to its source, and the two are summed under their fade and gain curves and held under
 * the output ceiling. Errors come back as Result failures, except an exception thrown while
 * preparing the incoming side, which is rethrown once its thread has joined.
 */
#include "dsp/renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/counting.h"
#include "dsp/automation.h"
#include "dsp/filters.h"
#include "dsp/mixer.h"
#include "dsp/output_limiter.h"
#include "dsp/splice.h"

namespace cadral {
namespace {

// Creating a stretcher is the expensive step; one serves every render of the
// engine while the channel count and rate stay the same.
void fit_stretcher(StretcherSlot& slot, std::uint64_t channels, std::uint32_t sample_rate) {
    // The stretcher is kept only while both the channel count and the rate match. A change in
    // either builds a new one.
    if (slot.handle && slot.channels == channels && slot.sample_rate == sample_rate) {
        return;
    }
    slot.handle = std::make_unique<TimeStretcher>(channels, sample_rate);
    slot.channels = channels;
    slot.sample_rate = sample_rate;
    // The stretch buffers are cleared with the new stretcher, so no buffer sized for the old
    // layout is reused.
    slot.stretch_input = {};
    slot.stretch_output = {};
}

SegmentRequest side_request(const TransitionPlan& plan, std::uint64_t frames, double start,
                            float tempo_ratio, float semitones, bool resumes_after) {
    // The two sides differ only in start, tempo ratio, semitones and resumes_after, which is true
    // for the incoming side alone.
    return {.start = start,
            .duration = plan.duration,
            .frames = frames,
            .channels = plan.channels,
            .tempo_ratio = tempo_ratio,
            .semitones = semitones,
            .sample_rate = plan.sample_rate,
            .resumes_after = resumes_after};
}

// The time of the frame after the side's last source frame, so that a
// player rounding it to a frame resumes on exactly that frame.
double resume_seconds(const PreparedSegment& side, const AudioBuffer& source) {
    // Divides by the source's own rate, not the plan's. A resume_frame of 88200 in a 44100 Hz
    // track gives 2.0 s.
    return static_cast<double>(side.resume_frame) / static_cast<double>(source.sample_rate);
}

}  // namespace

PreparedSides prepare_transition_sides(TransitionEngine& engine, const AudioBuffer& outgoing,
                                       const AudioBuffer& incoming, const TransitionPlan& plan,
                                       std::uint64_t frames) {
    // Left empty if the lambda throws. The exception is then kept in incoming_failure instead.
    std::optional<Result<PreparedSegment>> incoming_side;
    std::exception_ptr incoming_failure;
    const auto prepare_incoming = [&] {
        try {
            fit_stretcher(engine.incoming_stretcher, plan.channels, plan.sample_rate);
            incoming_side.emplace(prepare_source_segment(
                engine.incoming_stretcher, incoming,
                side_request(plan, frames, plan.incoming_start, plan.incoming_tempo_ratio,
                             plan.incoming_pitch_semitones, true)));
        } catch (...) {
            incoming_failure = std::current_exception();
        }
    };
    // Joined before its results are read, or when this thread leaves by an
    // exception. A system without a thread to spare gets the sides one after
    // the other.
    std::optional<std::jthread> helper;
    // If no thread can be started, the jthread constructor throws std::system_error, and the
    // incoming side is prepared here instead. Any other exception passes on.
    try {
        helper.emplace(prepare_incoming);
    } catch (const std::system_error&) {
        prepare_incoming();
    }
    // This runs while the helper works. It uses engine.stretcher, not engine.incoming_stretcher,
    // so the two threads share no stretcher.
    fit_stretcher(engine.stretcher, plan.channels, plan.sample_rate);
    Result<PreparedSegment> outgoing_side = prepare_source_segment(
        engine.stretcher, outgoing,
        side_request(plan, frames, plan.outgoing_start, plan.outgoing_tempo_ratio,
                     plan.outgoing_pitch_semitones, false));
    // Resetting joins the helper, so incoming_side and incoming_failure are complete before they
    // are read.
    helper.reset();
    if (incoming_failure) {
        // Rethrown only after the join, so no thread is still running when the exception leaves.
        std::rethrow_exception(incoming_failure);
    }
    // With no failure recorded, the lambda reached its emplace, so incoming_side holds a value.
    return {std::move(outgoing_side), std::move(*incoming_side)};
}

Result<RenderOutput> render_transition_plan(TransitionEngine& engine, const AudioBuffer& outgoing,
                                            const AudioBuffer& incoming,
                                            const TransitionPlan& plan) {
    // For example, 44100 Hz times 2.5 s gives 110250 frames. A duration so short that it rounds to
    // 0 frames is refused below.
    const std::uint64_t frames =
        saturate_to_count(std::round(static_cast<double>(plan.sample_rate) * plan.duration));
    // Written as "not above zero" so that a NaN or negative duration is refused as well.
    if (!(plan.duration > 0.0) || frames == 0) {
        return fail(
            EngineError::unsupported_configuration("transition plan has no duration to render"));
    }
    if (plan.sample_rate == 0 || plan.channels == 0) {
        return fail(EngineError::unsupported_configuration(
            "transition plan must name a channel count and sample rate"));
    }

    auto [outgoing_side, incoming_side] =
        prepare_transition_sides(engine, outgoing, incoming, plan, frames);
    // The outgoing side's error is reported first when both sides fail.
    if (!outgoing_side) {
        return fail(std::move(outgoing_side.error()));
    }
    if (!incoming_side) {
        return fail(std::move(incoming_side.error()));
    }

    const std::uint64_t update_interval = engine.config.filters.update_interval;
    // Each side's lead_in is passed along with its audio, so the filter stages can work from it.
    if (auto filtered = apply_filter_stages(outgoing_side->audio, plan.outgoing_filters,
                                            update_interval, &outgoing_side->lead_in);
        !filtered) {
        return fail(std::move(filtered.error()));
    }
    if (auto filtered = apply_filter_stages(incoming_side->audio, plan.incoming_filters,
                                            update_interval, &incoming_side->lead_in);
        !filtered) {
        return fail(std::move(filtered.error()));
    }
    // The player goes from the outgoing track into the buffer and from the
    // buffer into the incoming track.
    splice_from_source(outgoing_side->audio, outgoing_side->source_head);
    splice_into_source(incoming_side->audio, incoming_side->source_tail);

    // The filtered, spliced sides go to the mixer.
    auto mixed = mix_transition_sides(engine, plan, *outgoing_side, *incoming_side, frames);
    if (!mixed) {
        return fail(std::move(mixed.error()));
    }
    return RenderOutput{.audio = std::move(mixed->audio),
                        .outgoing_consumed = outgoing_side->consumed,
                        .incoming_consumed = incoming_side->consumed,
                        .outgoing_resume = resume_seconds(*outgoing_side, outgoing),
                        .incoming_resume = resume_seconds(*incoming_side, incoming),
                        .ceiling_gain_db = mixed->ceiling_gain_db};
}

Result<MixedTransition> mix_transition_sides(TransitionEngine& engine, const TransitionPlan& plan,
                                             const PreparedSegment& outgoing,
                                             const PreparedSegment& incoming,
                                             std::uint64_t frames) {
    auto output = make_silent_buffer(plan.channels, frames, plan.sample_rate);
    if (!output) {
        return fail(std::move(output.error()));
    }

    // The ceiling reads the sources' level and the sides' at their gains.
    const bool ceiling = engine.config.output_ceiling;
    // Left empty when the ceiling is off. apply_output_ceiling then returns 0 before it reads any
    // levels.
    OwnLevels own;
    if (ceiling) {
        own = {silent_level_blocks(frames), silent_level_blocks(frames)};
        raise_level_blocks(own.sources, outgoing.source_level);
        raise_level_blocks(own.sources, incoming.source_level);
    }

    // engine.gain_buffer holds the outgoing fade with its automation. It is used both to mix and
    // to measure this side before the incoming curve overwrites it.
    fill_fade_out_curve(engine.gain_buffer, frames, plan.outgoing_fade);
    apply_gain_automation(engine, plan.outgoing_gain, frames);
    mix_add_with_gain(*output, outgoing.audio, engine.gain_buffer);
    if (ceiling) {
        // A side's level is measured at the gain it was mixed at, so the ceiling compares it with
        // the sum.
        raise_level_blocks(own.sides, outgoing.audio, engine.gain_buffer);
    }

    fill_fade_in_curve(engine.gain_buffer, frames, plan.incoming_fade);
    apply_gain_automation(engine, plan.incoming_gain, frames);
    mix_add_with_gain(*output, incoming.audio, engine.gain_buffer);
    if (ceiling) {
        raise_level_blocks(own.sides, incoming.audio, engine.gain_buffer);
    }

    // Both sides are summed into the output before the ceiling looks at it.
    const float ceiling_gain_db =
        apply_output_ceiling(*output, ceiling, engine.config.output_ceiling_dbfs, own);
    return MixedTransition{.audio = std::move(*output), .ceiling_gain_db = ceiling_gain_db};
}

void mix_add_with_gain(AudioBuffer& output, const AudioBuffer& source,
                       std::span<const float> gain) {
    // Only the channels both buffers have are mixed. Extra output channels keep what they hold.
    const std::size_t channels = std::min(output.channel_count(), source.channel_count());
    for (std::size_t c = 0; c < channels; ++c) {
        SampleVector& target = output.channels[c];
        const SampleVector& samples = source.channels[c];
        const std::size_t n = std::min({target.size(), samples.size(), gain.size()});
        for (std::size_t i = 0; i < n; ++i) {
            // Adds into the output, so each side's contribution sums on top of what is already
            // there.
            target[i] = samples[i] * gain[i] + target[i];
        }
    }
}

}  // namespace cadral
