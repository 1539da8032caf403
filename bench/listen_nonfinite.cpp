// One NaN or infinity in a source (figure 10).
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "drum_loops.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_splices.h"
#include "render_fixtures.h"
#include "signals.h"

namespace listen {
namespace {

// Where the sample goes and which plan renders it.
struct Placement {
    // One way to place a non-finite sample: the plan that renders it, the source it goes into, and
    // a function that finds its time in source seconds.
    const char* name;
    TransitionStrategy strategy;
    float outgoing_ratio, incoming_ratio;
    bool incoming;  // the sample goes into the incoming source
    // Where, in source seconds, given the plan and its clean render.
    double (*at)(const TransitionPlan&, const RenderOutput&);
};

// The first two placements hit the outgoing source and the last two the incoming source, under two
// strategies and ratios on both sides of 1.
const Placement kPlacements[] = {
    {"stretched out, start fade", TransitionStrategy::BeatmatchedCrossfade, 1.04f, 1.0f, false,
     [](const TransitionPlan& p, const RenderOutput&) { return p.outgoing_start + 0.003; }},
    {"filtered out, mid-window", TransitionStrategy::FilteredBlend, 1.0f, 1.0f, false,
     [](const TransitionPlan& p, const RenderOutput&) {
         // The outgoing ratio here is 1.0, so half the duration in output seconds is also half the
         // outgoing span in source seconds.
         return p.outgoing_start + 0.5 * p.duration;
     }},
    {"stretched in, mid-buffer", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 0.96f, true,
     [](const TransitionPlan& p, const RenderOutput&) {
         // The incoming side reads duration × ratio seconds of its source, so this is the middle
         // of what it plays.
         return p.incoming_start + 0.5 * p.duration * p.incoming_tempo_ratio;
     }},
    {"stretched in, last window frame", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 1.04f, true,
     [](const TransitionPlan& p, const RenderOutput& clean) {
         // One frame before the end of the incoming source the clean render consumed: the last
         // source frame it read.
         return p.incoming_start + clean.incoming_consumed - 1.0 / kRate;
     }},
};

struct Damage {
    int differing = 0, non_finite = 0;
};

// Counts frames, not samples: a frame counts once if any channel differs or any channel is
// non-finite. Because `!(x == ...)` is true for NaN, a NaN output frame always counts as
// differing.
Damage damage(const AudioBuffer& clean, const AudioBuffer& hit) {
    Damage d;
    for (std::size_t i = 0; i < clean.frame_count(); ++i) {
        bool differs = false, broken = false;
        for (std::size_t c = 0; c < clean.channel_count(); ++c) {
            const float x = hit.channels[c][i];
            differs = differs || !(x == clean.channels[c][i]);
            broken = broken || !std::isfinite(x);
        }
        d.differing += differs;
        d.non_finite += broken;
    }
    return d;
}

struct NonFinite {
    const char* name;
    float value;
};

const NonFinite kNonFinite[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                                {"+Inf", std::numeric_limits<float>::infinity()},
                                {"-Inf", -std::numeric_limits<float>::infinity()}};

// Against the render with 0 in the same place, each of kNonFinite.
using Damages = std::array<Damage, std::size(kNonFinite)>;

std::optional<Damages> measure_placement(TransitionEngine& engine, const Placement& place) {
    // Fixed tempos and seeds, so each placement renders the same two loops.
    const AudioBuffer out = drum_loop({124.0, true, 9}, 8.0, kRate);
    const AudioBuffer in = drum_loop({126.0, true, 10}, 8.0, kRate);
    const SpliceCase c{place.strategy,       kRate, kRate, place.outgoing_ratio,
                       place.incoming_ratio, 0.0};
    const TransitionPlan plan = strategy_case_plan(c, 3.0);
    const auto clean = render(engine, out, in, plan, place.name);
    if (!clean) {
        return std::nullopt;
    }
    // The time is converted to a frame at kRate, and only channel 0 of the chosen source gets the
    // sample.
    const std::size_t frame = frame_at(place.at(plan, *clean), kRate);
    const auto with_sample = [&](float value) {
        AudioBuffer out_hit = out, in_hit = in;
        (place.incoming ? in_hit : out_hit).channels[0][frame] = value;
        return render(engine, out_hit, in_hit, plan, place.name);
    };
    // The baseline has 0 in the same place, so the counts measure what the non-finite value
    // changes beyond a zeroed sample, not the sample's own removal.
    const auto zero = with_sample(0.0f);
    if (!zero) {
        return std::nullopt;
    }
    Damages damages;
    // Any failed render drops the whole placement, so a placement either has all three counts or
    // none.
    for (std::size_t k = 0; k < damages.size(); ++k) {
        const auto hit = with_sample(kNonFinite[k].value);
        if (!hit) {
            return std::nullopt;
        }
        damages[k] = damage(zero->audio, hit->audio);
    }
    return damages;
}

}  // namespace

void nonfinite_family(Summary& summary, const Options&) {
    const std::vector<Placement> cases(std::begin(kPlacements), std::end(kPlacements));
    const auto rows = measured(cases, measure_placement);
    const Table table{"one non-finite source sample (figure 10): frames changed, non-finite",
                      {{"differ", 0}, {"nonfin", 0}}};
    table.print_header();
    // `rows` lines up with `cases` by index, and each placement gives one row per value, labelled
    // with the placement and the value's name.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!rows[i]) {
            continue;
        }
        for (std::size_t k = 0; k < std::size(kNonFinite); ++k) {
            const Damage& d = (*rows[i])[k];
            const std::string label = format("%s %s", cases[i].name, kNonFinite[k].name);
            table.print_row(label,
                            {static_cast<double>(d.differing), static_cast<double>(d.non_finite)});
            summary.note("10 frames changed by a non-finite sample", Worse::Higher, d.differing,
                         label);
            summary.note("10 non-finite output frames", Worse::Higher, d.non_finite, label);
        }
    }
}

}  // namespace listen
