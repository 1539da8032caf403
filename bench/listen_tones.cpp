// Steady tones through the splice fades (figure 3).
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "listen_bench.h"
#include "listen_families.h"
#include "listen_fixtures.h"
#include "splice_measures.h"

namespace listen {
namespace {

// Steady mono tones through both splices with smoothstep fades (figure 3).
constexpr double kToneHz[] = {40.0, 47.0, 55.0, 70.0, 110.0, 220.0, 440.0, 1000.0, 2000.0};
// measure_tone adds each offset to the outgoing start and twice that offset to the incoming start,
// so the offsets move where each tone's cycle falls at the splices.
constexpr double kToneOffsets[] = {0.0, 0.0037,
                                   0.0113};  // seconds: the tone's phase at the splices
// Each value serves as an outgoing and as an incoming tempo ratio. tones_family picks pair p as
// kToneRatios[p / 4] and kToneRatios[p % 4], so pairs 0 to 15 cover every combination of the four.
constexpr float kToneRatios[] = {0.92f, 0.96f, 1.04f, 1.08f};

// start holds the levels where the render takes over from the outgoing tone, and end holds them
// where the incoming tone resumes after the render.
struct ToneRow {
    ToneLevels start, end;
};

struct ToneCase {
    double hz, offset;
    float out_ratio, in_ratio;
};

// Gives the render's name and the summary's label. For example, 440 Hz, offset 0.0037 and ratios
// 0.96/1.08 give "440 Hz +0.0037 s 0.96/1.08".
std::string tone_label(const ToneCase& c) {
    return format("%.0f Hz +%.4f s %.2f/%.2f", c.hz, c.offset, c.out_ratio, c.in_ratio);
}

std::optional<ToneRow> measure_tone(TransitionEngine& engine, const ToneCase& c) {
    const double hz = c.hz, offset = c.offset;
    const float out_ratio = c.out_ratio, in_ratio = c.in_ratio;
    TransitionPlan plan = plain_plan(1.0, 1, kRate);
    plan.outgoing_fade = plan.incoming_fade = FadeShape::Smoothstep;
    plan.outgoing_start = 1.0 + offset;
    // With offset 0.0113, the outgoing side starts at 1.0113 s and the incoming side at 0.5226 s,
    // so a nonzero offset puts the two sides at different phases.
    plan.incoming_start = 0.5 + 2.0 * offset;
    plan.outgoing_tempo_ratio = out_ratio;
    plan.incoming_tempo_ratio = in_ratio;
    // Both sides are the same 3 s tone, so a change of level at a splice comes from the splice and
    // its fades, not from different material.
    const AudioBuffer out = tone(hz, 3.0, kRate), in = tone(hz, 3.0, kRate);
    const auto rendered = render(engine, out, in, plan, tone_label(c));
    // A failed render yields no row, and the callers skip that case instead of counting it.
    if (!rendered) {
        return std::nullopt;
    }
    // The start splice pairs the outgoing tone, from the frame at outgoing_start, with the render
    // from its first frame. The end splice pairs the render with the incoming tone, from the frame
    // where the render reports it resumes.
    const SpliceStreams into =
        start_splice_streams(out, frame_at(plan.outgoing_start, kRate), rendered->audio, 0);
    const SpliceStreams out_of =
        end_splice_streams(rendered->audio, in, frame_at(rendered->incoming_resume, kRate), 0);
    // The tone's frequency and amplitude are passed in, so each splice's levels are taken over
    // half periods of that tone.
    return ToneRow{half_period_levels(into.played, into.at, hz, kRate, kToneAmplitude),
                   half_period_levels(out_of.played, out_of.at, hz, kRate, kToneAmplitude)};
}

// Folds many rows into the worst values per splice, plus counts of the rows whose lowest level
// fell below -1 dB and below -3 dB.
struct ToneTally {
    ToneLevels start, end;
    int cases = 0, start_below_1 = 0, start_below_3 = 0, end_below_1 = 0, end_below_3 = 0;

    void add(const ToneRow& row) {
        // Pairs each side of the tally with the same side of the row, so one min/max fold serves
        // start and end: lowest keeps the deepest dip and highest keeps the largest peak.
        for (auto [levels, from] : {std::pair{&start, &row.start}, std::pair{&end, &row.end}}) {
            levels->lowest_db = std::min(levels->lowest_db, from->lowest_db);
            levels->highest_db = std::max(levels->highest_db, from->highest_db);
        }
        ++cases;
        // Each comparison adds 0 or 1. A start lowest of -2.5 dB adds one to start_below_1 and
        // nothing to start_below_3.
        start_below_1 += row.start.lowest_db < -1.0;
        start_below_3 += row.start.lowest_db < -3.0;
        end_below_1 += row.end.lowest_db < -1.0;
        end_below_3 += row.end.lowest_db < -3.0;
    }
};

// print_tones fills the columns in this order. The counting columns take 0 and the dB columns take
// 2.
const Table kToneTable{
    "steady tones through the splice fades, worst per frequency, dB "
    "(figure 3)",
    {{"cases", 0},
     {"st low", 2},
     {"st high", 2},
     {"end low", 2},
     {"end high", 2},
     {"st<-1", 0},
     {"st<-3", 0},
     {"end<-1", 0},
     {"end<-3", 0}}};

void print_tones(const std::string& label, const ToneTally& t) {
    kToneTable.print_row(label,
                         {static_cast<double>(t.cases), t.start.lowest_db, t.start.highest_db,
                          t.end.lowest_db, t.end.highest_db, static_cast<double>(t.start_below_1),
                          static_cast<double>(t.start_below_3), static_cast<double>(t.end_below_1),
                          static_cast<double>(t.end_below_3)});
}

// Reports each case to the summary with its own label, while the table shows only the worst values
// per frequency.
void note_tone(Summary& summary, const std::string& label, const ToneRow& row) {
    for (const auto& [where, levels] :
         {std::pair{"start", &row.start}, std::pair{"end", &row.end}}) {
        const std::string at = std::string(" at ") + where;
        summary.note("3 tone lowest dB" + at, Worse::Lower, levels->lowest_db, label);
        summary.note("3 tone highest dB" + at, Worse::Higher, levels->highest_db, label);
        summary.count("3 tone splices below -1 dB" + at, levels->lowest_db < -1.0);
        summary.count("3 tone splices below -3 dB" + at, levels->lowest_db < -3.0);
    }
}

}  // namespace

void tones_family(Summary& summary, const Options&) {
    // Builds 9 frequencies × 3 offsets × 6 ratio pairs, which is 162 cases.
    std::vector<ToneCase> cases;
    for (const double hz : kToneHz) {
        for (const double offset : kToneOffsets) {
            // Six of the sixteen ratio pairs, a different six each time.
            for (int k = 0; k < 6; ++k) {
                // cases.size() grows by one per push, so pair steps by 7 modulo 16. Because 7 and
                // 16 share no factor, any 16 consecutive cases use every pair once. The first six
                // use pairs 0, 7, 14, 5, 12 and 3; pair 7 gives out 0.96 and in 1.08.
                const std::size_t pair = (cases.size() * 7) % 16;
                cases.push_back({hz, offset, kToneRatios[pair / 4], kToneRatios[pair % 4]});
            }
        }
    }
    // rows is indexed like cases, and a case whose render failed has an empty entry.
    const auto rows = measured(cases, measure_tone);
    kToneTable.print_header();
    ToneTally all;
    for (const double hz : kToneHz) {
        ToneTally tally;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The exact comparison holds because both values come from the same kToneHz entries.
            if (cases[i].hz == hz && rows[i]) {
                tally.add(*rows[i]);
                all.add(*rows[i]);
                note_tone(summary, tone_label(cases[i]), *rows[i]);
            }
        }
        print_tones(format("%.0f Hz", hz), tally);
    }
    print_tones("all", all);
}

// Two cases with no tempo change, at 40 Hz and 440 Hz. Each is printed on its own row under its
// case label.
void tones_sanity() {
    const std::vector<ToneCase> tone_cases = {{40.0, 0.0037, 1.0f, 1.0f},
                                              {440.0, 0.0037, 1.0f, 1.0f}};
    const auto tone_rows = measured(tone_cases, measure_tone);
    kToneTable.print_header();
    for (std::size_t i = 0; i < tone_cases.size(); ++i) {
        if (const auto& row = tone_rows[i]) {
            ToneTally tally;
            tally.add(*row);
            print_tones(tone_label(tone_cases[i]), tally);
        }
    }
}

}  // namespace listen
