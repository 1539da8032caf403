/*
 * Tests building a transition report from a plan and its render output: the text summary with
 * rounded figures and tempo change, the raw numbers copied alongside it, and the chosen
 * candidate's scores appended when diagnostics select one.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/report.h"

namespace cadral {
namespace {

// The 16-beat bass swap at 126 BPM after a 124 BPM track.
TransitionPlan bass_swap_plan() {
    // The outgoing side is sped up by 126/124; the incoming side plays at its own tempo.
    TransitionPlan plan;
    plan.beats = 16;
    plan.outgoing_start = 172.5;
    plan.incoming_start = 0.47;
    plan.duration = 7.62;
    plan.outgoing_bpm = 124.0f;
    plan.target_bpm = 126.0f;
    plan.outgoing_tempo_ratio = 126.0f / 124.0f;
    plan.incoming_tempo_ratio = 1.0f;
    plan.strategy = TransitionStrategy::BassSwap;
    return plan;
}

RenderOutput render_output(std::uint32_t sample_rate) {
    // Two channels of two samples. Only the sample rate varies between tests.
    return {.audio = {{{0.1f, 0.2f}, {0.3f, 0.4f}}, sample_rate},
            .outgoing_consumed = 7.7,
            .incoming_consumed = 7.62,
            .outgoing_resume = 180.2,
            .incoming_resume = 8.09};
}

TEST(TransitionReportTest, SummarisesTheTransition) {
    struct Case {
        const char* name;
        float outgoing_tempo_ratio, target_bpm;
        TransitionStrategy strategy;
        const char* tempo_line;
        const char* strategy_line;
    };
    // The percentages follow from the ratio: (126/124 − 1) × 100 = 1.61 gives +1.6%, and 0.975
    // gives −2.5%.
    const Case cases[] = {
        {"faster", 126.0f / 124.0f, 126.0f, TransitionStrategy::BassSwap,
         "Tempo: 124.0 -> 126.0 BPM (+1.6%)", "Strategy: bass swap"},
        {"not tempo-matched", 1.0f, 124.0f, TransitionStrategy::EqualPowerCrossfade,
         "Tempo: 124.0 -> 124.0 BPM (+0.0%)", "Strategy: equal-power crossfade"},
        {"slower", 0.975f, 120.9f, TransitionStrategy::ShortFade,
         "Tempo: 124.0 -> 120.9 BPM (-2.5%)", "Strategy: short fade"},
    };
    for (const auto& c : cases) {
        TransitionPlan plan = bass_swap_plan();
        plan.outgoing_tempo_ratio = c.outgoing_tempo_ratio;
        plan.target_bpm = c.target_bpm;
        plan.strategy = c.strategy;
        const TransitionReport report = build_transition_report(plan, render_output(44100));
        EXPECT_EQ(report.summary,
                  std::string("Selected 16-beat transition\n\nOutgoing start: 172.50s\n"
                              "Incoming start: 0.47s\nDuration: 7.62s\n") +
                      c.tempo_line + "\n" + c.strategy_line + "\n")
            << c.name;
        // The report's strategy name is the same text the summary's strategy line shows.
        EXPECT_EQ("Strategy: " + report.strategy_name, c.strategy_line) << c.name;
    }
}

TEST(TransitionReportTest, CopiesTheNumbersUnrounded) {
    TransitionPlan plan = bass_swap_plan();
    // It rounds to 172.50 in the summary but must stay 172.4961 in the field.
    plan.outgoing_start = 172.4961;
    const TransitionReport report = build_transition_report(plan, render_output(48000));
    EXPECT_NE(report.summary.find("Outgoing start: 172.50s\n"), std::string::npos);
    EXPECT_EQ(report.outgoing_start, 172.4961);
    EXPECT_EQ(report.incoming_start, 0.47);
    EXPECT_EQ(report.duration, 7.62);
    EXPECT_EQ(report.outgoing_resume, 180.2);
    EXPECT_EQ(report.incoming_resume, 8.09);
    EXPECT_EQ(report.outgoing_tempo_ratio, static_cast<double>(126.0f / 124.0f));
    EXPECT_EQ(report.incoming_tempo_ratio, 1.0);
    EXPECT_EQ(report.target_bpm, 126.0);
    EXPECT_EQ(report.sample_rate, 48000u);  // the audio's, not the plan's
    EXPECT_EQ(report.beats, 16u);
    // The audio's channels are copied into the report whole.
    EXPECT_EQ(report.channels, (std::vector<SampleVector>{{0.1f, 0.2f}, {0.3f, 0.4f}}));
}

TEST(TransitionReportTest, AddsTheChosenCandidatesScores) {
    CandidateScore chosen;
    chosen.tempo_compatibility = 0.876f;
    chosen.phrase_alignment = 1.0f;
    chosen.spectral_compatibility = 0.4567f;
    chosen.loudness_compatibility = 0.0f;
    chosen.total = 5.1249f;
    TransitionPlan plan = bass_swap_plan();
    // chosen_index 1 picks the second candidate, not the default-built first one.
    plan.diagnostics = PlanDiagnostics{.candidates = {CandidateScore{}, chosen}, .chosen_index = 1};

    const std::string summary = build_transition_report(plan, render_output(44100)).summary;
    // Removing the length of the plain summary leaves only what the diagnostics add, which also
    // shows that the scores come after the rest unchanged.
    const std::string scores = summary.substr(
        build_transition_report(bass_swap_plan(), render_output(44100)).summary.size());
    // Scores are shown at two decimals: 0.876 as 0.88, 0.4567 as 0.46, 5.1249 as 5.12.
    EXPECT_EQ(scores,
              "\ntempo compatibility:    0.88\nphrase alignment:       1.00\n"
              "spectral compatibility: 0.46\nloudness compatibility: 0.00\n"
              "total:                  5.12\n");
    std::istringstream lines(scores.substr(1));
    // Each label is padded so that its value starts at column 24, the length of "spectral
    // compatibility: ".
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find_first_of("0123456789"), 24u) << line;
    }

    // Index 2 is past the two candidates, so no scores are added and the summary equals the one
    // without diagnostics.
    plan.diagnostics->chosen_index = 2;
    EXPECT_EQ(build_transition_report(plan, render_output(44100)).summary,
              build_transition_report(bass_swap_plan(), render_output(44100)).summary);
}

}  // namespace
}  // namespace cadral
