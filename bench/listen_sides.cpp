// Kick timing of each side alone, the interval across the end splice, the
// resume frame, the sides' sound, and the flam of two stretched sides
// (figures 4, 5, 6, 8, 9), at every rate from 22.05 to 192 kHz.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "beat_measures.h"
#include "drum_loops.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_measures.h"
#include "render_fixtures.h"
#include "signals.h"

namespace listen {
namespace {

// Renders drum loops through the engine and measures two families. sides_family renders each side
// alone against a silent partner and records kick timing, the interval and resume at the end
// splice, and how the side sounds against its source. flam_family stretches the outgoing side by r
// and the incoming by 1/r, so both sides' kicks should fall together, and reports how far their
// median kick errors differ. Each case list goes through measured, which gives one optional row
// per case in case order; a case whose render failed leaves an empty slot and is skipped. The 96
// and 192 kHz cases are noted under figure names of their own.
constexpr std::uint32_t kTopRates[] = {96000, 192000};

// ---------------------------------------------------------------- sides

// One side at a time, each alone: kick timing, the end splice's interval
// and resume, and the side's sound (figures 4, 6, 8, 9).
struct SideCase {
    // Chooses the loop with its bass line or plain drums, both for the generated source and for
    // the label's first word.
    bool bass;
    // The output and plan run at rate, and the incoming source is generated at incoming_rate; when
    // the two differ, the incoming is converted with played_at before its kicks are found.
    std::uint32_t rate, incoming_rate;
    float ratio;
    bool near_end = false;  // the incoming window ends 30 ms before its source does
};

// One case's figures from both renders, one field per column of the two tables.
struct SidesRow {
    Timing outgoing, incoming;
    SideSound outgoing_sound, incoming_sound;
    double interval_ms = kNone, resume_ms = kNone;
};

// Output seconds of each side; a side reads ratio times this from its source, so at x1.08 it reads
// 6.48 s.
constexpr double kSideSeconds = 6.0;

// For example, a loop case at x1.04 near the end gives "loop <rates> x1.04 near end", where
// rates_name supplies the middle part.
std::string side_label(const SideCase& c) {
    return format("%s %s x%.2f%s", c.bass ? "loop" : "drums",
                  rates_name(c.incoming_rate, c.rate).c_str(), c.ratio,
                  c.near_end ? " near end" : "");
}

std::optional<SidesRow> measure_sides(TransitionEngine& engine, const SideCase& c) {
    const Loop out_loop{124.0, c.bass, 1}, in_loop{122.0, c.bass, 2};
    TransitionPlan plan = plain_plan(kSideSeconds, 2, c.rate);
    plan.outgoing_start = 1.0123;
    plan.incoming_start = 0.6071;
    const double used = c.ratio * kSideSeconds;
    const AudioBuffer out = drum_loop(out_loop, plan.outgoing_start + used + 1.5, c.rate);
    const AudioBuffer in =
        drum_loop(in_loop, plan.incoming_start + used + (c.near_end ? 0.03 : 2.0), c.incoming_rate);
    const AudioBuffer in_played = played_at(in, c.rate);
    const Kicks out_kicks = source_kicks(out, kick_times(out_loop, out.duration_seconds()));
    // The kicks are found in the converted buffer. Their times come from the source's duration,
    // which converting the rate leaves the same.
    const Kicks in_kicks = source_kicks(in_played, kick_times(in_loop, in.duration_seconds()));

    const std::string label = side_label(c);
    TransitionPlan out_plan = plan, in_plan = plan;
    out_plan.outgoing_tempo_ratio = c.ratio;
    in_plan.incoming_tempo_ratio = c.ratio;
    const auto out_alone = render(engine, out, silent_like(in), out_plan, label);
    const auto in_alone = render(engine, silent_like(out), in, in_plan, label);
    // If either render fails, the whole case is dropped, so no row is left half filled.
    if (!out_alone || !in_alone) {
        return std::nullopt;
    }
    SidesRow row;
    row.outgoing = side_timing(out_alone->audio, out_kicks, plan.outgoing_start, c.ratio);
    row.incoming = side_timing(in_alone->audio, in_kicks, plan.incoming_start, c.ratio);
    row.outgoing_sound =
        side_sound(out_alone->audio, false, out, plan.outgoing_start, c.ratio, row.outgoing);
    row.incoming_sound =
        side_sound(in_alone->audio, true, in, plan.incoming_start, c.ratio, row.incoming);
    // Joins the render to the converted source at the frame where the engine says the incoming
    // resumes. The last argument, 2 * rate, is two seconds at the output rate. This lets the
    // interval across the end splice be timed.
    const AudioBuffer played = played_through_end(
        in_alone->audio, in_played, frame_at(in_alone->incoming_resume, c.rate), 2 * c.rate);
    row.interval_ms =
        end_interval_error_ms(played, in_kicks, kSideSeconds, plan.incoming_start, c.ratio);
    // The gap between the reported resume and the start plus what the engine consumed. With start
    // 0.6071 s, 5.76 s consumed and resume at 6.3691 s, the gap is +1.0 ms.
    row.resume_ms =
        (in_alone->incoming_resume - (plan.incoming_start + in_alone->incoming_consumed)) * 1e3;
    return row;
}

// The order of the columns must match the order of the values in print_sides.
const Table kTimingTable{"kick timing of each side alone, ms (figures 4, 6)",
                         {{"out med", 2},
                          {"out sprd", 2},
                          {"in med", 2},
                          {"in sprd", 2},
                          {"interval", 2},
                          {"resume", 2}}};
const Table kSoundTable{"sound of each side alone against its source (figures 8, 9)",
                        {{"echo out", 1},
                         {"echo in", 1},
                         {"mid out", 2},
                         {"mid in", 2},
                         {"corr out", 3},
                         {"corr in", 3}}};

// Both tables take the same rows and labels, so a case sits on the same line in each.
void print_sides(const std::vector<std::pair<std::string, SidesRow>>& rows) {
    kTimingTable.print_header();
    for (const auto& [label, r] : rows) {
        kTimingTable.print_row(label,
                               {r.outgoing.median_ms, r.outgoing.spread_ms, r.incoming.median_ms,
                                r.incoming.spread_ms, r.interval_ms, r.resume_ms});
    }
    kSoundTable.print_header();
    for (const auto& [label, r] : rows) {
        kSoundTable.print_row(
            label, {r.outgoing_sound.pre_echo_rise_db, r.incoming_sound.pre_echo_rise_db,
                    r.outgoing_sound.mid_change_db, r.incoming_sound.mid_change_db,
                    r.outgoing_sound.correlation_change, r.incoming_sound.correlation_change});
    }
}

// Both sides go under the same figure names, with " out" or " in" only in where, so the Summary
// keeps the worse side. The number that leads each name sets its place when the Summary prints.
void note_sides(Summary& summary, const std::string& label, const SidesRow& r,
                const std::string& rates) {
    for (const auto& [side, timing, sound] : {std::tuple{"out", &r.outgoing, &r.outgoing_sound},
                                              std::tuple{"in", &r.incoming, &r.incoming_sound}}) {
        const std::string where = label + " " + side;
        summary.note("4 kick median error ms" + rates, Worse::FartherFromZero, timing->median_ms,
                     where);
        summary.note("4 kick error spread ms" + rates, Worse::Higher, timing->spread_ms, where);
        summary.note("8 pre-echo rise dB" + rates, Worse::Higher, sound->pre_echo_rise_db, where);
        summary.note("9 mid level change dB" + rates, Worse::FartherFromZero, sound->mid_change_db,
                     where);
        summary.note("9 correlation change" + rates, Worse::FartherFromZero,
                     sound->correlation_change, where);
    }
    summary.note("6 interval error across end splice ms" + rates, Worse::FartherFromZero,
                 r.interval_ms, label);
    summary.note("6 resume offset ms" + rates, Worse::FartherFromZero, r.resume_ms, label);
}

}  // namespace

// There are 58 cases. Each of loop and drums gets 18 same-rate cases and 4 where the incoming is
// generated at kHighRate. Two near-end loop cases follow, then 12 loop cases at the top rates.
void sides_family(Summary& summary, const Options&) {
    std::vector<SideCase> cases;
    for (const bool bass : {true, false}) {
        for (const std::uint32_t rate : {kRate, kHighRate, kLowRate}) {
            for (const float ratio : {0.92f, 0.96f, 0.98f, 1.02f, 1.04f, 1.08f}) {
                cases.push_back({bass, rate, rate, ratio});
            }
        }
        for (const float ratio : {0.92f, 0.96f, 1.04f, 1.08f}) {
            cases.push_back({bass, kRate, kHighRate, ratio});
        }
    }
    cases.push_back({true, kRate, kRate, 1.04f, true});
    cases.push_back({true, kRate, kRate, 0.96f, true});
    // Only the loop runs at 96 and 192 kHz.
    for (const std::uint32_t rate : kTopRates) {
        for (const float ratio : {0.92f, 0.96f, 0.98f, 1.02f, 1.04f, 1.08f}) {
            cases.push_back({true, rate, rate, ratio});
        }
    }
    const auto measured_rows = measured(cases, measure_sides);
    std::vector<std::pair<std::string, SidesRow>> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = measured_rows[i]) {
            rows.emplace_back(side_label(cases[i]), *row);
            // The top rates apart, so that the figures of the lower ones keep
            // their meaning from run to run.
            note_sides(summary, side_label(cases[i]), *row,
                       cases[i].rate > kHighRate ? " at 96-192k" : "");
        }
    }
    print_sides(rows);
}

namespace {

// Out ratio r, in ratio 1/r, the sources' tempi such that both sides' beats
// fall on one grid of `kTargetBpm` in the output (figure 5).
constexpr double kTargetBpm = 124.0;

struct FlamCase {
    std::uint32_t rate;
    float ratio;
};

struct Flam {
    double outgoing_ms, incoming_ms;
};

// The out loop runs at 124/r BPM and plays at x r. The in loop runs at 124*r and plays at x 1/r.
// Both reach 124 BPM in the output: at r = 1.04 that is 119.23 and 128.96 BPM.
std::optional<Flam> measure_flam(TransitionEngine& engine, const FlamCase& c) {
    const std::uint32_t rate = c.rate;
    const float ratio = c.ratio;
    const Loop out_loop{kTargetBpm / ratio, true, 3}, in_loop{kTargetBpm * ratio, true, 4};
    const float in_ratio = 1.0f / ratio;
    // A third of a beat into the output, each side's kick.
    const double phase = 60.0 / kTargetBpm / 3.0;
    TransitionPlan plan = plain_plan(kSideSeconds, 2, rate);
    // Starting phase*ratio source seconds before a kick puts that kick phase output seconds in,
    // 60/124/3 ≈ 0.161 s, the same moment for both sides.
    plan.outgoing_start = kFirstKick + 3 * beat_seconds(out_loop) - phase * ratio;
    plan.incoming_start = kFirstKick + 2 * beat_seconds(in_loop) - phase * in_ratio;
    // Each source covers what its side reads at its own ratio, plus 1 s.
    const AudioBuffer out =
        drum_loop(out_loop, plan.outgoing_start + ratio * kSideSeconds + 1.0, rate);
    const AudioBuffer in =
        drum_loop(in_loop, plan.incoming_start + in_ratio * kSideSeconds + 1.0, rate);
    TransitionPlan out_plan = plan, in_plan = plan;
    out_plan.outgoing_tempo_ratio = ratio;
    in_plan.incoming_tempo_ratio = in_ratio;
    const std::string label = format("flam %s x%.2f", rate_name(rate).c_str(), ratio);
    const auto out_alone = render(engine, out, silent_like(in), out_plan, label);
    const auto in_alone = render(engine, silent_like(out), in, in_plan, label);
    if (!out_alone || !in_alone) {
        return std::nullopt;
    }
    const Timing out_timing = side_timing(
        out_alone->audio, source_kicks(out, kick_times(out_loop, out.duration_seconds())),
        plan.outgoing_start, ratio);
    const Timing in_timing =
        side_timing(in_alone->audio, source_kicks(in, kick_times(in_loop, in.duration_seconds())),
                    plan.incoming_start, in_ratio);
    // Only the medians are kept; the flam is their difference.
    return Flam{out_timing.median_ms, in_timing.median_ms};
}

}  // namespace

// 5 rates times 6 ratios gives 30 cases, all with the bass loop and one rate on both sides.
void flam_family(Summary& summary, const Options&) {
    const Table table{"flam between the sides, out x r and in x 1/r, ms (figure 5)",
                      {{"out med", 2}, {"in med", 2}, {"flam", 2}}};
    table.print_header();
    std::vector<FlamCase> cases;
    for (const std::uint32_t rate : {kRate, kHighRate, kLowRate, kTopRates[0], kTopRates[1]}) {
        for (const float ratio : {0.92f, 0.96f, 0.98f, 1.02f, 1.04f, 1.08f}) {
            cases.push_back({rate, ratio});
        }
    }
    const auto flams = measured(cases, measure_flam);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& flam = flams[i]) {
            const std::string label =
                format("%s r %.2f", rate_name(cases[i].rate).c_str(), cases[i].ratio);
            // Out 0.40 ms and in -0.25 ms give a flam of 0.65 ms. FartherFromZero keeps the
            // largest one of either sign.
            const double difference = flam->outgoing_ms - flam->incoming_ms;
            table.print_row(label, {flam->outgoing_ms, flam->incoming_ms, difference});
            summary.note(cases[i].rate > kHighRate ? "5 flam ms at 96-192k" : "5 flam ms",
                         Worse::FartherFromZero, difference, label);
        }
    }
}

// Four unstretched cases, one of them with a converted incoming rate. These are printed only and
// noted in no Summary.
void sides_sanity() {
    const std::vector<SideCase> side_cases = {{true, kRate, kRate, 1.0f},
                                              {true, kLowRate, kLowRate, 1.0f},
                                              {false, kHighRate, kHighRate, 1.0f},
                                              {true, kRate, kHighRate, 1.0f}};
    const auto side_rows = measured(side_cases, measure_sides);
    std::vector<std::pair<std::string, SidesRow>> rows;
    for (std::size_t i = 0; i < side_cases.size(); ++i) {
        if (const auto& row = side_rows[i]) {
            rows.emplace_back(side_label(side_cases[i]), *row);
        }
    }
    print_sides(rows);
}

}  // namespace listen
