/*
 * Builds the TransitionReport of a rendered transition from its plan and render output. The text
 * summary gives beats, both starts, duration, tempo change and strategy. When diagnostics are
 * present it also gives the chosen candidate's scores. Resume positions, channels and rate come
 * from the output, and the other figures from the plan.
 */
#include "planner/report.h"

#include "types/number_form.h"
#include "types/strategy.h"

namespace cadral {
namespace {

std::string summary_text(const TransitionPlan& plan, std::string_view strategy_name) {
    // Only the outgoing ratio feeds the percentage: ratio 1.05 gives a change of 5 and 0.96 gives
    // -4.
    const float change_percent = (plan.outgoing_tempo_ratio - 1.0f) * 100.0f;
    std::string text = "Selected " + std::to_string(plan.beats) + "-beat transition\n\n";
    text += "Outgoing start: " + format_fixed(plan.outgoing_start, 2) + "s\n";
    text += "Incoming start: " + format_fixed(plan.incoming_start, 2) + "s\n";
    text += "Duration: " + format_fixed(plan.duration, 2) + "s\n";
    text += "Tempo: " + format_fixed(plan.outgoing_bpm, 1) + " -> " +
            format_fixed(plan.target_bpm, 1) + " BPM (" + format_signed_fixed(change_percent, 1) +
            "%)\n";
    text += "Strategy: ";
    text += strategy_name;
    text += '\n';
    return text;
}

// Labels padded so that every value starts in column 25.
std::string score_lines(const CandidateScore& score) {
    // Only four of the partial scores are printed, plus the total.
    return "\ntempo compatibility:    " + format_fixed(score.tempo_compatibility, 2) +
           "\nphrase alignment:       " + format_fixed(score.phrase_alignment, 2) +
           "\nspectral compatibility: " + format_fixed(score.spectral_compatibility, 2) +
           "\nloudness compatibility: " + format_fixed(score.loudness_compatibility, 2) +
           "\ntotal:                  " + format_fixed(score.total, 2) + "\n";
}

}  // namespace

TransitionReport build_transition_report(const TransitionPlan& plan, const RenderOutput& output) {
    const std::string_view strategy_name = strategy_display_name(plan.strategy);
    std::string summary = summary_text(plan, strategy_name);
    // The scores are appended only when diagnostics exist and chosen_index lies inside the
    // candidate list; otherwise the summary ends after the strategy line.
    if (plan.diagnostics && plan.diagnostics->chosen_index < plan.diagnostics->candidates.size()) {
        summary += score_lines(plan.diagnostics->candidates[plan.diagnostics->chosen_index]);
    }
    // Channels and sample rate are taken from the rendered audio, not from the plan.
    return {.channels = output.audio.channels,
            .strategy_name = std::string(strategy_name),
            .summary = std::move(summary),
            .duration = plan.duration,
            .outgoing_start = plan.outgoing_start,
            .incoming_start = plan.incoming_start,
            .outgoing_resume = output.outgoing_resume,
            .incoming_resume = output.incoming_resume,
            .outgoing_tempo_ratio = plan.outgoing_tempo_ratio,
            .incoming_tempo_ratio = plan.incoming_tempo_ratio,
            .target_bpm = plan.target_bpm,
            .sample_rate = output.audio.sample_rate,
            .beats = plan.beats};
}

}  // namespace cadral
