// Both splices of a render as the player plays them: jump, click, level
// step and bass, the worst channel of each (figures 1, 2, 11).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "beat_measures.h"
#include "listen_bench.h"
#include "listen_measures.h"
#include "listen_report.h"
#include "render_fixtures.h"
#include "signals.h"
#include "splice_measures.h"

namespace listen {

// Both sides of a strategy's plan on the loop with its moving bass line:
// jump, click, level step and bass at both splices (figures 1, 2, 11).
struct SpliceCase {
    TransitionStrategy strategy;
    std::uint32_t rate, incoming_rate;
    float outgoing_ratio, incoming_ratio;
    double offset;  // moves both starts against the beat
};

// The bands above the bass through the splice fades (figure 14).
inline constexpr Band kUpperBands[] = {Band::Split, Band::Mid, Band::High};

// bands[b] holds the figures for kUpperBands[b].
struct SpliceSide {
    SpliceFigures figures;  // worst channel of each
    BassFigures bass;
    std::array<BassFigures, std::size(kUpperBands)> bands;
};

struct SpliceRow {
    SpliceSide start, end;
};

// The worst channel of each figure.
inline SpliceSide worst_channel(const AudioBuffer& rendered,
                                const std::function<SpliceStreams(std::size_t)>& streams_of) {
    // The seeds are values that the first channel replaces. The bass lowest starts at 1e9 and the
    // highest at -1e9, so after the loop they hold the least and greatest over the channels.
    SpliceSide worst{{0.0, -1e9, 0.0}, {1e9, -1e9}, {}};
    worst.bands.fill({1e9, -1e9});
    for (std::size_t c = 0; c < rendered.channel_count(); ++c) {
        const SpliceStreams streams = streams_of(c);
        const std::uint32_t rate = rendered.sample_rate;
        const SpliceFigures f = compare_splice(streams.played, streams.source, streams.at, rate);
        const BassFigures bass = bass_through_splice(streams, rate);
        worst.figures.step_ratio = std::max(worst.figures.step_ratio, f.step_ratio);
        worst.figures.click_db = std::max(worst.figures.click_db, f.click_db);
        // The level step keeps the sign of the step with the largest size; steps of -1.2 and +0.8
        // dB give -1.2.
        if (std::fabs(f.level_step_db) > std::fabs(worst.figures.level_step_db)) {
            worst.figures.level_step_db = f.level_step_db;
        }
        worst.bass.lowest_db = std::min(worst.bass.lowest_db, bass.lowest_db);
        worst.bass.highest_db = std::max(worst.bass.highest_db, bass.highest_db);
        for (std::size_t b = 0; b < std::size(kUpperBands); ++b) {
            const BassFigures band = band_through_splice(streams, rate, kUpperBands[b], true);
            // A channel whose band lowest is NaN has no figures for that band and leaves the seeds
            // alone.
            if (!std::isnan(band.lowest_db)) {
                worst.bands[b].lowest_db = std::min(worst.bands[b].lowest_db, band.lowest_db);
                worst.bands[b].highest_db = std::max(worst.bands[b].highest_db, band.highest_db);
            }
        }
    }
    for (BassFigures& band : worst.bands) {
        // A band that no channel held keeps its seeds, and 1e9 is above -1e9.
        if (band.lowest_db > band.highest_db) {  // no channel held the band
            band = {kNone, kNone};
        }
    }
    return worst;
}

// Both splices as the player plays them, the incoming source converted to
// the buffer's rate where it has another.
inline SpliceRow splices_of(const AudioBuffer& out, const AudioBuffer& in,
                            const TransitionPlan& plan, const RenderOutput& rendered) {
    const AudioBuffer& buffer = rendered.audio;
    // The outgoing splice is found in the unconverted source at the plan's rate. The end splice is
    // found in the incoming source converted to that rate, from the resume the engine reported.
    const std::size_t start = frame_at(plan.outgoing_start, plan.sample_rate);
    const AudioBuffer in_played = played_at(in, plan.sample_rate);
    const std::size_t resume = frame_at(rendered.incoming_resume, plan.sample_rate);
    return {worst_channel(
                buffer, [&](std::size_t c) { return start_splice_streams(out, start, buffer, c); }),
            worst_channel(buffer, [&](std::size_t c) {
                return end_splice_streams(buffer, in_played, resume, c);
            })};
}

// The plan of a case; a short fade lasts 1.5 s, as the planner keeps it
// short, for its envelopes are those of the crossfades.
inline TransitionPlan strategy_case_plan(const SpliceCase& c, double duration) {
    // Whatever the duration asked for, a short fade always lasts 1.5 s.
    const bool short_fade = c.strategy == TransitionStrategy::ShortFade;
    TransitionPlan plan = strategy_plan(c.strategy, short_fade ? 1.5 : duration, 2, c.rate);
    // With offset 0.2597 the outgoing starts at 2.2597 s and the incoming at 1.0 + 0.4415 = 1.4415
    // s, so the two starts move against their beats by different amounts.
    plan.outgoing_start = 2.0 + c.offset;
    plan.incoming_start = 1.0 + 1.7 * c.offset;
    plan.outgoing_tempo_ratio = c.outgoing_ratio;
    plan.incoming_tempo_ratio = c.incoming_ratio;
    return plan;
}

inline std::string splice_label(const SpliceCase& c) {
    return format("%s %s %.2f/%.2f", strategy_short_name(c.strategy),
                  rates_name(c.incoming_rate, c.rate).c_str(), c.outgoing_ratio, c.incoming_ratio);
}

// The columns are five per splice, start before end, in the same order as the values in
// print_splices.
inline Table splice_table(const std::string& title, int label_width = 38) {
    return Table{title,
                 {{"st step", 2},
                  {"st click", 1},
                  {"st lvl", 2},
                  {"st bs lo", 2},
                  {"st bs hi", 2},
                  {"end step", 2},
                  {"endclick", 1},
                  {"end lvl", 2},
                  {"endbs lo", 2},
                  {"endbs hi", 2}},
                 label_width};
}

inline const Table kSpliceTable = splice_table(
    "both splices, worst channel (figures 1, 2, 11): step x, click dB, level dB, bass low/high dB");

inline void print_splices(const std::string& label, const SpliceRow& r,
                          const Table& table = kSpliceTable) {
    table.print_row(
        label, {r.start.figures.step_ratio, r.start.figures.click_db, r.start.figures.level_step_db,
                r.start.bass.lowest_db, r.start.bass.highest_db, r.end.figures.step_ratio,
                r.end.figures.click_db, r.end.figures.level_step_db, r.end.bass.lowest_db,
                r.end.bass.highest_db});
}

// Two columns per band in kUpperBands order, start bands first; print_band_splices fills them by
// index 0 to 2.
inline Table band_splice_table(const std::string& title, int label_width = 38) {
    return Table{title,
                 {{"s120 lo", 2},
                  {"s120 hi", 2},
                  {"smid lo", 2},
                  {"smid hi", 2},
                  {"s2k lo", 2},
                  {"s2k hi", 2},
                  {"e120 lo", 2},
                  {"e120 hi", 2},
                  {"emid lo", 2},
                  {"emid hi", 2},
                  {"e2k lo", 2},
                  {"e2k hi", 2}},
                 label_width};
}

inline void print_band_splices(const std::string& label, const SpliceRow& r, const Table& table) {
    const auto& s = r.start.bands;
    const auto& e = r.end.bands;
    table.print_row(label, {s[0].lowest_db, s[0].highest_db, s[1].lowest_db, s[1].highest_db,
                            s[2].lowest_db, s[2].highest_db, e[0].lowest_db, e[0].highest_db,
                            e[1].lowest_db, e[1].highest_db, e[2].lowest_db, e[2].highest_db});
}

inline void note_band_splices(Summary& summary, const std::string& label, const SpliceRow& r,
                              const std::string& material = "") {
    // The name keeps a "%s" that is filled with lowest or highest, for example "14 band <name>
    // lowest dB at start", with material added after it.
    for (const auto& [where, side] : {std::pair{"start", &r.start}, std::pair{"end", &r.end}}) {
        for (std::size_t b = 0; b < std::size(kUpperBands); ++b) {
            const std::string name =
                std::string("14 band ") + band_name(kUpperBands[b]) + " %s dB at " + where;
            summary.note(format(name.c_str(), "lowest") + material, Worse::Lower,
                         side->bands[b].lowest_db, label);
            summary.note(format(name.c_str(), "highest") + material, Worse::Higher,
                         side->bands[b].highest_db, label);
        }
    }
}

// `material` follows every figure's name, so that music keeps figures of
// its own.
inline void note_splices(Summary& summary, const std::string& label, const SpliceRow& r,
                         const std::string& material = "") {
    // The counts add 1 for each splice past 3 dB and 0 for any other. The first note of a name
    // creates its entry even when it adds 0, so a name noted with another material keeps a
    // separate tally.
    for (const auto& [where, side] : {std::pair{"start", &r.start}, std::pair{"end", &r.end}}) {
        const std::string at = std::string(" at ") + where + material;
        summary.note("1 step ratio" + at, Worse::Higher, side->figures.step_ratio, label);
        summary.note("1 click dB" + at, Worse::Higher, side->figures.click_db, label);
        summary.note("2 level step dB" + at, Worse::FartherFromZero, side->figures.level_step_db,
                     label);
        summary.note("11 bass lowest dB" + at, Worse::Lower, side->bass.lowest_db, label);
        summary.note("11 bass highest dB" + at, Worse::Higher, side->bass.highest_db, label);
        summary.count("11 bass splices below -3 dB" + at, side->bass.lowest_db < -3.0);
        summary.count("11 bass splices above +3 dB" + at, side->bass.highest_db > 3.0);
    }
}

}  // namespace listen
