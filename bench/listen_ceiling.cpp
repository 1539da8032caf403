// What the ceiling adds to a clean loud bass (figure 12): a 45 Hz sawtooth
// of six partials peaking at 0.999 on both sides, through every strategy,
// unstretched and at the search's ratios; rendered with the ceiling and
// without it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "distortion_measures.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_measures.h"
#include "render_fixtures.h"

namespace listen {
namespace {

// The fundamental and the partial count that sawtooth builds both sides from; the added partials
// counted by partials_of are its harmonics kFirstAdded to kLastAdded.
constexpr double kBassHz = 45.0;
constexpr int kBassPartials = 6;
constexpr int kFirstAdded = 7, kLastAdded = 30;  // 315 Hz to 1.35 kHz
constexpr double kBassSeconds = 8.0;
constexpr double kAudible = -45.0;  // dB against the fundamental

// One case: a strategy with the tempo ratio of each side; ceiling_family pairs them as unstretched
// or moved apart by the same step.
struct BassCase {
    TransitionStrategy strategy;
    float outgoing_ratio, incoming_ratio;
};

// The worst window of the render, and the share of windows above kAudible.
struct Partials {
    AddedPartials worst;
    double share_audible = 0.0;
};

// on is the render with the output ceiling, off the same plan without it, and work what
// ceiling_work finds between the two.
struct BassRow {
    Partials on, off;
    CeilingWork work;
};

// Skips rate / 10 frames (0.1 s, 4410 at 44.1 kHz) at each end of every channel. Keeps the highest
// sum and the highest single partial over all windows of all channels, starting from
// AddedPartials' defaults. The share pools the windows of both channels: 3 audible of 20 gives
// 0.15.
Partials partials_of(const AudioBuffer& audio) {
    const std::uint32_t rate = audio.sample_rate;
    const std::size_t edge = rate / 10;
    Partials partials;
    std::size_t audible = 0, windows = 0;
    for (const SampleVector& channel : audio.channels) {
        for (const AddedPartials& w : added_partials_per_window(
                 channel, edge, channel.size() - edge, kBassHz, kFirstAdded, kLastAdded, rate)) {
            partials.worst.sum_db = std::max(partials.worst.sum_db, w.sum_db);
            partials.worst.largest_db = std::max(partials.worst.largest_db, w.largest_db);
            // The comparison adds one for each window strictly above kAudible.
            audible += w.sum_db > kAudible;
            ++windows;
        }
    }
    // No windows yields a share of 0 rather than a division by zero.
    partials.share_audible =
        windows ? static_cast<double>(audible) / static_cast<double>(windows) : 0.0;
    return partials;
}

std::string bass_label(const BassCase& c) {
    return format("saw %s %.2f/%.2f", strategy_short_name(c.strategy), c.outgoing_ratio,
                  c.incoming_ratio);
}

// Both sides play the same 8 s sawtooth, the outgoing from 1.0 s and the incoming from 0.5 s;
// ShortFade gets a 2 s transition, the others 6 s. A case yields a row only if both renders
// succeed.
std::optional<BassRow> measure_bass(TransitionEngine& engine, const BassCase& c) {
    const double duration = c.strategy == TransitionStrategy::ShortFade ? 2.0 : 6.0;
    TransitionPlan plan = strategy_plan(c.strategy, duration, 2, kRate);
    plan.outgoing_start = 1.0;
    plan.incoming_start = 0.5;
    plan.outgoing_tempo_ratio = c.outgoing_ratio;
    plan.incoming_tempo_ratio = c.incoming_ratio;
    const AudioBuffer bass = sawtooth(kBassHz, kBassPartials, 0.999, kBassSeconds, kRate);
    const auto on = render(engine, bass, bass, plan, bass_label(c));
    // render_without_ceiling switches the ceiling off and back on, so the engine is left as it was
    // for the next case this worker takes.
    const auto off = render_without_ceiling(engine, bass, bass, plan, bass_label(c));
    if (!on || !off) {
        return std::nullopt;
    }
    // ceiling_work takes the ceiling's render first and the uncapped one second.
    return BassRow{partials_of(on->audio), partials_of(off->audio),
                   ceiling_work(on->audio, off->audio)};
}

}  // namespace

// Builds 5 strategies times 5 ratio pairs, 25 cases, measured in parallel and printed in the
// cases' order.
void ceiling_family(Summary& summary, const Options&) {
    std::vector<BassCase> cases;
    for (const TransitionStrategy strategy : kStrategies) {
        for (const auto& [out_ratio, in_ratio] : {std::pair{1.0f, 1.0f},
                                                  {0.96f, 1.04f},
                                                  {0.92f, 1.08f},
                                                  {1.04f, 0.96f},
                                                  {1.08f, 0.92f}}) {
            cases.push_back({strategy, out_ratio, in_ratio});
        }
    }
    // rows[i] belongs to cases[i]; a failed case is an empty row, and its render already printed
    // why.
    const auto rows = measured(cases, measure_bass);
    const Table table{
        "a clean loud bass (45 Hz, six partials, peak 0.999): partials 7-30 against the "
        "fundamental, worst 0.5 s, with the ceiling and without, dB; share of windows above "
        "-45 dB; what the ceiling took (figure 12)",
        {{"sum on", 1},
         {"max on", 1},
         {"share on", 2},
         {"sum off", 1},
         {"max off", 1},
         {"ceil dB", 2},
         {"lowered", 3},
         {"added", 1}}};
    table.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& r = rows[i]) {
            const std::string label = bass_label(cases[i]);
            table.print_row(label,
                            {r->on.worst.sum_db, r->on.worst.largest_db, r->on.share_audible,
                             r->off.worst.sum_db, r->off.worst.largest_db, r->work.taken.deepest_db,
                             r->work.taken.share_over_tenth_db, r->work.residual.worst_window_db});
            // Only the render with the ceiling is noted for the largest partial and the audible
            // share; the uncapped render contributes its sum alone, as the reference.
            summary.note("12 clean bass partials 7-30 dB, ceiling on", Worse::Higher,
                         r->on.worst.sum_db, label);
            summary.note("12 clean bass largest partial dB, ceiling on", Worse::Higher,
                         r->on.worst.largest_db, label);
            summary.note("12 clean bass share of 0.5 s above -45 dB, ceiling on", Worse::Higher,
                         r->on.share_audible, label);
            summary.note("12 clean bass partials 7-30 dB, ceiling off", Worse::Higher,
                         r->off.worst.sum_db, label);
            // note_ceiling adds the figures of what the ceiling took, their names ending in the
            // given suffix.
            note_ceiling(summary, label, r->work, " on the clean bass");
        }
    }
}

}  // namespace listen
