// The splices of every strategy on a loop with a moving bass line, and the
// peaks and level steps of loud masters (figures 1, 2, 7, 11).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drum_loops.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_splices.h"
#include "render_fixtures.h"

namespace listen {
namespace {

// Measures the splices of every strategy on a 124 BPM loop running into a 126 BPM loop, with the
// loops made loud through several masters. splices_family prints both splices of each case and
// notes them, and also prints a table of the bands above the bass. peaks_family renders each loud
// case with and without the output ceiling. From these it reports the peak, how many frames pass
// full scale and the ceiling, the level steps at the splices and how much the ceiling did. Every
// family runs its cases through measured and skips those that give no row.
constexpr double kSpliceSeconds = 4.0;

std::optional<SpliceRow> measure_splices(TransitionEngine& engine, const SpliceCase& c) {
    const TransitionPlan plan = strategy_case_plan(c, kSpliceSeconds);
    // 1.08 is the widest ratio of any case here, so every source covers 1.08 * 4 + 1.5 = 5.82 s
    // past its start.
    const double tail = 1.08 * kSpliceSeconds + 1.5;
    const AudioBuffer out = drum_loop({124.0, true, 5}, plan.outgoing_start + tail, c.rate);
    // The incoming source is generated at the case's own incoming rate; splices_of converts it
    // when it compares.
    const AudioBuffer in = drum_loop({126.0, true, 6}, plan.incoming_start + tail, c.incoming_rate);
    const auto rendered = render(engine, out, in, plan, splice_label(c));
    if (!rendered) {
        return std::nullopt;
    }
    return splices_of(out, in, plan, *rendered);
}

}  // namespace

void splices_family(Summary& summary, const Options&) {
    std::vector<SpliceCase> cases;
    const auto add = [&](TransitionStrategy s, std::uint32_t rate, std::uint32_t in_rate,
                         float out_ratio, float in_ratio) {
        // The offset depends on how many cases came before, so adding a case earlier shifts all
        // later starts. Cases 0 to 3 get 0, 0.2597, 0.0694 (0.5194 less 0.45) and 0.3291.
        const double offset = std::fmod(0.2597 * static_cast<double>(cases.size()), 0.45);
        cases.push_back({s, rate, in_rate, out_ratio, in_ratio, offset});
    };
    // Four cases per strategy: unstretched, the two 0.96/1.04 pairings, and one at the low rate.
    for (const TransitionStrategy s : kStrategies) {
        add(s, kRate, kRate, 1.0f, 1.0f);
        add(s, kRate, kRate, 0.96f, 1.04f);
        add(s, kRate, kRate, 1.04f, 0.96f);
        add(s, kLowRate, kLowRate, 0.96f, 1.04f);
    }
    // Cases whose incoming source is generated at kHighRate while the output runs at kRate.
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 1.0f, 1.0f);
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 1.04f, 0.96f);
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 0.92f, 1.08f);
    add(TransitionStrategy::FilteredBlend, kRate, kHighRate, 1.0f, 1.04f);
    // The search's widest ratios on either side; their figures apart, so that
    // those of the cases above keep their meaning from run to run.
    const std::size_t first_wide = cases.size();
    for (const TransitionStrategy s : kStrategies) {
        add(s, kRate, kRate, 1.08f, 0.92f);
        add(s, kRate, kRate, 0.92f, 1.08f);
    }
    const auto rows = measured(cases, measure_splices);
    kSpliceTable.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            print_splices(splice_label(cases[i]), *row);
            // Only the cases before the wide ones are noted under the plain names. Every case is
            // also noted under " over 0.92-1.08", so that figure covers the full range.
            if (i < first_wide) {
                note_splices(summary, splice_label(cases[i]), *row);
            }
            note_splices(summary, splice_label(cases[i]), *row, " over 0.92-1.08");
        }
    }
    // The same rows again; a second table prints the bands above the bass.
    const Table bands = band_splice_table(
        "bands above the bass through both splice fades, played against the source, dB "
        "(figure 14)");
    bands.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            print_band_splices(splice_label(cases[i]), *row, bands);
            note_band_splices(summary, splice_label(cases[i]), *row);
        }
    }
}

namespace {

// Loud masters through every strategy at the search's ratios (figures 7,
// 2, 12).
struct PeakCase {
    Master master;
    SpliceCase splice;
    bool on_beat = false;
};

// The counts are of frames whose peak passes full scale (1.0) and of frames whose peak passes the
// linear ceiling.
struct PeakRow {
    double peak_db;
    int over_full_scale, over_ceiling;
    SpliceRow splices;
    CeilingWork ceiling;
};

std::string peak_label(const PeakCase& c) {
    return format("%s%s %s", master_name(c.master), c.on_beat ? " on beat" : "",
                  splice_label(c.splice).c_str());
}

// Masters mixed as a beatmatched transition mixes them: both sides play
// 124 BPM in the output and start on a kick, so that their kicks meet and
// their peaks add.
std::pair<AudioBuffer, AudioBuffer> on_the_beat(TransitionPlan& plan, Master master) {
    // Each loop's tempo is 124 BPM divided by its side's ratio, so after stretching both sides
    // play 124 BPM. Each start falls exactly on a kick: the fourth after kFirstKick for the
    // outgoing and the second for the incoming. This changes the caller's plan, and the caller
    // must render with that changed plan.
    constexpr double kBpm = 124.0;
    const Loop out_loop{kBpm / plan.outgoing_tempo_ratio, true, 7};
    const Loop in_loop{kBpm / plan.incoming_tempo_ratio, true, 8};
    plan.outgoing_start = kFirstKick + 4 * beat_seconds(out_loop);
    plan.incoming_start = kFirstKick + 2 * beat_seconds(in_loop);
    const double tail = 1.08 * plan.duration + 1.5;
    return {mastered(drum_loop(out_loop, plan.outgoing_start + tail, kRate), master),
            mastered(drum_loop(in_loop, plan.incoming_start + tail, kRate), master)};
}

// The second render, without the ceiling, gives ceiling_work the audio to compare with what the
// ceiling left. If either render fails, the case gives no row.
std::optional<PeakRow> peak_row(TransitionEngine& engine, const AudioBuffer& out,
                                const AudioBuffer& in, const TransitionPlan& plan,
                                const PeakCase& c, float ceiling) {
    const auto rendered = render(engine, out, in, plan, peak_label(c));
    const auto open = render_without_ceiling(engine, out, in, plan, peak_label(c));
    if (!rendered || !open) {
        return std::nullopt;
    }
    PeakRow row{0.0, 0, 0, splices_of(out, in, plan, *rendered),
                ceiling_work(rendered->audio, open->audio)};
    float peak = 0.0f;
    for (const float p : frame_peaks(rendered->audio)) {
        peak = std::max(peak, p);
        row.over_full_scale += p > 1.0f;
        row.over_ceiling += p > ceiling;
    }
    // This is the largest frame peak in dBFS; a peak of 0.891 gives about -1.0 dB.
    row.peak_db = 20.0 * std::log10(peak);
    return row;
}

}  // namespace

void peaks_family(Summary& summary, const Options&) {
    const float ceiling_dbfs = EngineConfig{}.output_ceiling_dbfs;
    // The default ceiling converted from dBFS to amplitude, so that it compares with the frame
    // peaks; -1 dBFS gives about 0.891.
    const float ceiling = std::pow(10.0f, ceiling_dbfs / 20.0f);
    const SpliceCase base{TransitionStrategy::EqualPowerCrossfade, kRate, kRate, 1.0f, 1.0f, 0.123};
    // Only the duration of this plan is used; every peak case takes it, except ShortFade, which
    // strategy_case_plan holds at 1.5 s.
    const TransitionPlan longest = strategy_case_plan(base, 3.0);
    // The off-beat cases stretch by 1.04 at most, so a tail of 1.04 times the duration plus 1.5 s
    // covers them.
    const double tail = 1.04 * longest.duration + 1.5;
    const AudioBuffer out_mix = drum_loop({124.0, true, 7}, longest.outgoing_start + tail, kRate);
    const AudioBuffer in_mix = drum_loop({126.0, true, 8}, longest.incoming_start + tail, kRate);
    // As the bench always had them: three masters, unstretched and at
    // 0.96/1.04, starts off the beat.
    const Master masters[] = {Master::Driven, Master::Limited, Master::Companded};
    std::vector<std::pair<AudioBuffer, AudioBuffer>> sources;
    std::vector<PeakCase> cases;
    // sources is filled in this order and read later by each Master's number. The order of this
    // list must therefore match the enum's values from zero. PeakCompanded has no entry here, so
    // it only ever runs on the beat.
    for (const Master master : masters) {
        sources.emplace_back(mastered(out_mix, master), mastered(in_mix, master));
        for (const TransitionStrategy strategy : kStrategies) {
            for (const auto& [out_ratio, in_ratio] : {std::pair{1.0f, 1.0f}, {0.96f, 1.04f}}) {
                cases.push_back(
                    {master, {strategy, kRate, kRate, out_ratio, in_ratio, base.offset}});
            }
        }
    }
    // Every master on the beat at the search's ratios.
    for (const Master master :
         {Master::Driven, Master::Limited, Master::Companded, Master::PeakCompanded}) {
        for (const TransitionStrategy strategy : kStrategies) {
            for (const auto& [out_ratio, in_ratio] : {std::pair{1.0f, 1.0f},
                                                      {0.96f, 1.04f},
                                                      {0.92f, 1.08f},
                                                      {1.04f, 0.96f},
                                                      {1.08f, 0.92f}}) {
                cases.push_back(
                    {master, {strategy, kRate, kRate, out_ratio, in_ratio, base.offset}, true});
            }
        }
    }
    // Off-beat cases share the mastered sources built above. On-beat cases build their own
    // sources, since each needs starts and loop tempi that fit its ratios.
    const auto measure = [&](TransitionEngine& engine,
                             const PeakCase& c) -> std::optional<PeakRow> {
        TransitionPlan plan = strategy_case_plan(c.splice, longest.duration);
        if (c.on_beat) {
            const auto [out, in] = on_the_beat(plan, c.master);
            return peak_row(engine, out, in, plan, c, ceiling);
        }
        const auto& [out, in] = sources[static_cast<std::size_t>(c.master)];
        return peak_row(engine, out, in, plan, c, ceiling);
    };
    const auto rows = measured(cases, measure);
    const Table table{
        format("peaks of the buffer on loud masters, ceiling %.1f dBFS (figures 7, 2, 12)",
               ceiling_dbfs),
        {{"peak dB", 2},
         {">1", 0},
         {">ceil", 0},
         {"st lvl", 2},
         {"end lvl", 2},
         {"ceil dB", 2},
         {"lowered", 3},
         {"added", 1}},
        54};
    table.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            const std::string label = peak_label(cases[i]);
            const double start_step = row->splices.start.figures.level_step_db;
            const double end_step = row->splices.end.figures.level_step_db;
            const CeilingWork& work = row->ceiling;
            table.print_row(label, {row->peak_db, static_cast<double>(row->over_full_scale),
                                    static_cast<double>(row->over_ceiling), start_step, end_step,
                                    work.taken.deepest_db, work.taken.share_over_tenth_db,
                                    work.residual.worst_window_db});
            // On-beat cases are noted only under the " over 0.92-1.08" names, so the plain names
            // hold the off-beat cases alone.
            for (const std::string material : {"", " over 0.92-1.08"}) {
                if (material.empty() && cases[i].on_beat) {  // the figures as they always were
                    continue;
                }
                summary.note("7 peak dBFS" + material, Worse::Higher, row->peak_db, label);
                summary.note("7 frames above full scale" + material, Worse::Higher,
                             row->over_full_scale, label);
                summary.note("7 frames above the ceiling" + material, Worse::Higher,
                             row->over_ceiling, label);
                summary.note("7 loud level step dB at start" + material, Worse::FartherFromZero,
                             start_step, label);
                summary.note("7 loud level step dB at end" + material, Worse::FartherFromZero,
                             end_step, label);
            }
            note_ceiling(summary, label, work, " on loud masters");
        }
    }
}

// Three fixed cases, printed only and noted in no Summary: one at kRate, one short fade at the low
// rate, and one with the incoming at kHighRate.
void splices_sanity() {
    const std::vector<SpliceCase> splice_cases = {
        {TransitionStrategy::EqualPowerCrossfade, kRate, kRate, 1.0f, 1.0f, 0.1},
        {TransitionStrategy::ShortFade, kLowRate, kLowRate, 1.0f, 1.0f, 0.2},
        {TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 1.0f, 1.0f, 0.3}};
    const auto splice_rows = measured(splice_cases, measure_splices);
    kSpliceTable.print_header();
    for (std::size_t i = 0; i < splice_cases.size(); ++i) {
        if (const auto& row = splice_rows[i]) {
            print_splices(splice_label(splice_cases[i]), *row);
        }
    }
}

}  // namespace listen
