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

constexpr double kSpliceSeconds = 4.0;

std::optional<SpliceRow> measure_splices(TransitionEngine& engine, const SpliceCase& c) {
    const TransitionPlan plan = strategy_case_plan(c, kSpliceSeconds);
    const double tail = 1.08 * kSpliceSeconds + 1.5;
    const AudioBuffer out = drum_loop({124.0, true, 5}, plan.outgoing_start + tail, c.rate);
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
        const double offset = std::fmod(0.2597 * static_cast<double>(cases.size()), 0.45);
        cases.push_back({s, rate, in_rate, out_ratio, in_ratio, offset});
    };
    for (const TransitionStrategy s : kStrategies) {
        add(s, kRate, kRate, 1.0f, 1.0f);
        add(s, kRate, kRate, 0.96f, 1.04f);
        add(s, kRate, kRate, 1.04f, 0.96f);
        add(s, kLowRate, kLowRate, 0.96f, 1.04f);
    }
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 1.0f, 1.0f);
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 1.04f, 0.96f);
    add(TransitionStrategy::BeatmatchedCrossfade, kRate, kHighRate, 0.92f, 1.08f);
    add(TransitionStrategy::FilteredBlend, kRate, kHighRate, 1.0f, 1.04f);
    const auto rows = measured(cases, measure_splices);
    kSpliceTable.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            print_splices(splice_label(cases[i]), *row);
            note_splices(summary, splice_label(cases[i]), *row);
        }
    }
}

namespace {

// Loud masters through every strategy, unstretched and beatmatched
// (figures 7, 2).
struct PeakCase {
    Master master;
    SpliceCase splice;
};

struct PeakRow {
    double peak_db;
    int over_full_scale, over_ceiling;
    SpliceRow splices;
};

std::string peak_label(const PeakCase& c) {
    return format("%s %s", master_name(c.master), splice_label(c.splice).c_str());
}

}  // namespace

void peaks_family(Summary& summary, const Options&) {
    const float ceiling_dbfs = EngineConfig{}.output_ceiling_dbfs;
    const float ceiling = std::pow(10.0f, ceiling_dbfs / 20.0f);
    const SpliceCase base{TransitionStrategy::EqualPowerCrossfade, kRate, kRate, 1.0f, 1.0f, 0.123};
    const TransitionPlan longest = strategy_case_plan(base, 3.0);
    const double tail = 1.04 * longest.duration + 1.5;
    const AudioBuffer out_mix = drum_loop({124.0, true, 7}, longest.outgoing_start + tail, kRate);
    const AudioBuffer in_mix = drum_loop({126.0, true, 8}, longest.incoming_start + tail, kRate);
    const Master masters[] = {Master::Driven, Master::Limited, Master::Companded};
    std::vector<std::pair<AudioBuffer, AudioBuffer>> sources;
    std::vector<PeakCase> cases;
    for (const Master master : masters) {
        sources.emplace_back(mastered(out_mix, master), mastered(in_mix, master));
        for (const TransitionStrategy strategy : kStrategies) {
            for (const auto& [out_ratio, in_ratio] : {std::pair{1.0f, 1.0f}, {0.96f, 1.04f}}) {
                cases.push_back(
                    {master, {strategy, kRate, kRate, out_ratio, in_ratio, base.offset}});
            }
        }
    }
    const auto measure = [&](TransitionEngine& engine,
                             const PeakCase& c) -> std::optional<PeakRow> {
        const auto& [out, in] = sources[static_cast<std::size_t>(c.master)];
        const TransitionPlan plan = strategy_case_plan(c.splice, longest.duration);
        const auto rendered = render(engine, out, in, plan, peak_label(c));
        if (!rendered) {
            return std::nullopt;
        }
        PeakRow row{0.0, 0, 0, splices_of(out, in, plan, *rendered)};
        float peak = 0.0f;
        for (const float p : frame_peaks(rendered->audio)) {
            peak = std::max(peak, p);
            row.over_full_scale += p > 1.0f;
            row.over_ceiling += p > ceiling;
        }
        row.peak_db = 20.0 * std::log10(peak);
        return row;
    };
    const auto rows = measured(cases, measure);
    const Table table{
        format("peaks of the buffer on loud masters, ceiling %.1f dBFS (figures 7, 2)",
               ceiling_dbfs),
        {{"peak dB", 2}, {">1", 0}, {">ceil", 0}, {"st lvl", 2}, {"end lvl", 2}}};
    table.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            const std::string label = peak_label(cases[i]);
            const double start_step = row->splices.start.figures.level_step_db;
            const double end_step = row->splices.end.figures.level_step_db;
            table.print_row(label, {row->peak_db, static_cast<double>(row->over_full_scale),
                                    static_cast<double>(row->over_ceiling), start_step, end_step});
            summary.note("7 peak dBFS", Worse::Higher, row->peak_db, label);
            summary.note("7 frames above full scale", Worse::Higher, row->over_full_scale, label);
            summary.note("7 frames above the ceiling", Worse::Higher, row->over_ceiling, label);
            summary.note("7 loud level step dB at start", Worse::FartherFromZero, start_step,
                         label);
            summary.note("7 loud level step dB at end", Worse::FartherFromZero, end_step, label);
        }
    }
}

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
