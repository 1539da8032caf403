/*
 * Turns a ChosenTransition into a TransitionPlan. It measures the loudness of each side's source
 * window and derives matching offsets from the two results. Those offsets shape the strategy's
 * gain automation, and the strategy also yields filter stages. The chosen positions, tempos and
 * pitch shifts are then copied over unchanged. Diagnostics are left empty.
 */
#include "planner/plan_assembly.h"

#include <utility>

#include "analysis/loudness.h"
#include "planner/loudness_match.h"

namespace cadral {

Result<TransitionPlan> assemble_transition_plan(const EngineConfig& config,
                                                const AudioBuffer& outgoing,
                                                const AudioBuffer& incoming,
                                                const ChosenTransition& chosen,
                                                std::uint64_t channels, std::uint32_t sample_rate) {
    // The window length is in source seconds, the output duration times the side's tempo ratio: 8
    // s at ratio 1.05 measures 8.4 s of the outgoing track.
    const auto outgoing_loudness = measure_window_loudness(
        outgoing, chosen.outgoing_start, chosen.duration * chosen.outgoing_tempo_ratio);
    if (!outgoing_loudness) {
        return fail(outgoing_loudness.error());
    }
    // The outgoing side is measured first, so when both sides fail, its error is the one returned
    // and nothing further is built.
    const auto incoming_loudness = measure_window_loudness(
        incoming, chosen.incoming_start, chosen.duration * chosen.incoming_tempo_ratio);
    if (!incoming_loudness) {
        return fail(incoming_loudness.error());
    }
    const LoudnessOffsets offsets =
        loudness_match_offsets(config, outgoing_loudness->lufs, incoming_loudness->lufs);

    // The same offsets feed both the envelopes and the plan's gain_db fields, which keeps the two
    // consistent.
    GainEnvelopes envelopes =
        build_gain_automation(chosen.strategy, offsets.outgoing_gain_db, offsets.incoming_gain_db);
    SideFilterStages filters = build_filter_stages(chosen.strategy, config);
    return TransitionPlan{
        .outgoing_gain = std::move(envelopes.outgoing_gain),
        .incoming_gain = std::move(envelopes.incoming_gain),
        .outgoing_fade = envelopes.outgoing_fade,
        .incoming_fade = envelopes.incoming_fade,
        .outgoing_filters = std::move(filters.outgoing),
        .incoming_filters = std::move(filters.incoming),
        .diagnostics = std::nullopt,
        .outgoing_start = chosen.outgoing_start,
        .incoming_start = chosen.incoming_start,
        .duration = chosen.duration,
        .channels = channels,
        .beats = chosen.beats,
        .sample_rate = sample_rate,
        .outgoing_bpm = chosen.outgoing_bpm,
        .incoming_bpm = chosen.incoming_bpm,
        .target_bpm = chosen.target_bpm,
        .outgoing_tempo_ratio = chosen.outgoing_tempo_ratio,
        .incoming_tempo_ratio = chosen.incoming_tempo_ratio,
        .outgoing_pitch_semitones = chosen.outgoing_pitch_semitones,
        .incoming_pitch_semitones = chosen.incoming_pitch_semitones,
        .outgoing_gain_db = offsets.outgoing_gain_db,
        .incoming_gain_db = offsets.incoming_gain_db,
        .strategy = chosen.strategy,
    };
}

}  // namespace cadral
