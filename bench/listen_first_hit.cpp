// The first hit of a stretched side after the start splice (figure 13):
// transitions start on a beat, so a hit sits at the splice. The outgoing
// side alone without the ceiling, from a kick's onset or 5 ms before it, linear fades or a
// strategy's plan, and from the source's very first frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// One measured case; in a first-frame case lead_ms does not move the start.
struct HitCase {
    bool bass;
    std::uint32_t rate;
    float ratio;
    double lead_ms;                              // the splice this far before the kick's onset
    std::optional<TransitionStrategy> strategy;  // else linear fades, no filters
    bool first_frame = false;                    // from the source's first frame
};

// The duration of every plan in this family, plain or a strategy's.
constexpr double kHitSeconds = 3.0;

std::string hit_label(const HitCase& c) {
    std::string where = c.first_frame ? "first frame" : format("kick -%.0f ms", c.lead_ms);
    return format("%s %s %s x%.3f %s", c.bass ? "loop" : "drums", rate_name(c.rate).c_str(),
                  c.strategy ? strategy_short_name(*c.strategy) : "plain", c.ratio, where.c_str());
}

// The source runs 2 s plus the stretched span plus 1 s: ratio 1.08 gives 2 + 3.24 + 1 = 6.24 s.
// The incoming side is silence, so the render holds only the outgoing side.
std::optional<FirstHit> measure_hit(TransitionEngine& engine, const HitCase& c) {
    const Loop loop{124.0, c.bass, 21};
    const double length = 2.0 + c.ratio * kHitSeconds + 1.0;
    const AudioBuffer source = drum_loop(loop, length, c.rate);
    TransitionPlan plan = c.strategy ? strategy_plan(*c.strategy, kHitSeconds, 2, c.rate)
                                     : plain_plan(kHitSeconds, 2, c.rate);
    plan.outgoing_tempo_ratio = c.ratio;
    if (!c.first_frame) {
        // The splice goes lead_ms before the fourth kick's onset: a 5 ms lead moves it 0.005 s
        // earlier. at throws if the source has fewer than four kicks.
        const Kicks kicks = source_kicks(source, kick_times(loop, length));
        plan.outgoing_start = kicks.onsets.at(3) - c.lead_ms / 1e3;
    }
    // Without the ceiling: the loop's hits peak above full scale, and the
    // ceiling's part shows in figure 12.
    const auto rendered =
        render_without_ceiling(engine, source, silent_like(source), plan, hit_label(c));
    if (!rendered) {
        return std::nullopt;
    }
    const std::size_t frames = rendered->audio.frame_count();
    // Divides the outgoing fade and gain curve out so the hit can be compared level for level with
    // its source.
    const AudioBuffer side = ungained(rendered->audio, side_gains(engine, plan, false, frames));
    // The splice's source frame comes from the plan's start, so first-frame cases use whatever
    // start the plan was built with.
    return first_hit(side, source, frame_at(plan.outgoing_start, c.rate), c.ratio);
}

}  // namespace

// The value order of print_first_hit must match these columns; 54 is the label width.
const Table kFirstHitTable{
    "the first 100 ms of a side after the start splice against its source, dB; pre-echo of "
    "the hit against the source's (figure 13)",
    {{"0-20", 2},
     {"20-40", 2},
     {"40-60", 2},
     {"60-80", 2},
     {"0-25", 2},
     {"0-100", 2},
     {"peak", 2},
     {"echo", 1}},
    54};

void print_first_hit(const std::string& label, const FirstHit& h, const Table& table) {
    table.print_row(label, {h.window_db[0], h.window_db[1], h.window_db[2], h.window_db[3],
                            h.first_25_db, h.first_100_db, h.peak_db, h.pre_echo_rise_db});
}

// Window names are taken by the same index as window_db; the material suffix keeps figures of
// different materials apart in the summary.
void note_first_hit(Summary& summary, const std::string& label, const FirstHit& h,
                    const std::string& material) {
    const char* windows[] = {"0-20", "20-40", "40-60", "60-80"};
    for (std::size_t w = 0; w < h.window_db.size(); ++w) {
        summary.note(std::string("13 first hit level ") + windows[w] + " ms dB" + material,
                     Worse::FartherFromZero, h.window_db[w], label);
    }
    summary.note("13 first hit level first 25 ms dB" + material, Worse::FartherFromZero,
                 h.first_25_db, label);
    summary.note("13 first hit level first 100 ms dB" + material, Worse::FartherFromZero,
                 h.first_100_db, label);
    summary.note("13 first hit peak dB" + material, Worse::FartherFromZero, h.peak_db, label);
    summary.note("13 first hit pre-echo rise dB" + material, Worse::Higher, h.pre_echo_rise_db,
                 label);
}

// Builds 48 plain cases (drums or loop, two rates, six ratios, two leads), 20 strategy cases on
// drums at 44.1 kHz, and 6 first-frame loop cases, 74 in all.
void first_hit_family(Summary& summary, const Options&) {
    std::vector<HitCase> cases;
    for (const bool bass : {false, true}) {
        for (const std::uint32_t rate : {kRate, kHighRate}) {
            for (const float ratio : {0.92f, 0.96f, 1.0f, 1.034f, 1.04f, 1.08f}) {
                for (const double lead : {0.0, 5.0}) {
                    cases.push_back({bass, rate, ratio, lead, std::nullopt});
                }
            }
        }
    }
    for (const TransitionStrategy strategy : kStrategies) {
        for (const float ratio : {0.92f, 1.034f, 1.04f, 1.08f}) {
            cases.push_back({false, kRate, ratio, 0.0, strategy});
        }
    }
    for (const std::uint32_t rate : {kRate, kHighRate}) {
        for (const float ratio : {1.02f, 1.04f, 1.08f}) {
            cases.push_back({true, rate, ratio, 0.0, std::nullopt, true});
        }
    }
    const auto rows = measured(cases, measure_hit);
    kFirstHitTable.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            print_first_hit(hit_label(cases[i]), *row, kFirstHitTable);
            // First-frame cases get their own suffix, so they never share a summary line with
            // cases that start on a kick.
            note_first_hit(summary, hit_label(cases[i]), *row,
                           cases[i].first_frame ? " from the first frame" : "");
        }
    }
}

}  // namespace listen
