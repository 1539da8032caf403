// The last second of the incoming side before the end splice (figures 15
// to 18): held sounds and drums alone through the plans, every incoming
// ratio the search picks, each band's level and pitch against the source,
// kicks and hats across the splice, and steady tones over the whole second.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drum_loops.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_fixtures.h"
#include "listen_measures.h"
#include "render_fixtures.h"
#include "signals.h"
#include "splice_measures.h"

namespace listen {
namespace {

// The seven held materials the end family plays through the incoming side.
enum class Held { Tone150, Tone135, Chord41, Chord55, Hats41, KicksHats41, Loop };

const char* held_name(Held held) {
    switch (held) {
        case Held::Tone150: return "150 Hz+41.2 bass";
        case Held::Tone135: return "135 Hz+41.2 bass";
        case Held::Chord41: return "41.2 bass+A chord";
        case Held::Chord55: return "55 bass+A chord";
        case Held::Hats41: return "hats+41.2 bass";
        case Held::KicksHats41: return "kicks,hats+41.2";
        case Held::Loop: return "loop";
    }
    return "";
}

// Tone150 and Tone135 share one branch: a 41.2 Hz partial at 0.3 under a 150 or 135 Hz partial at
// 0.2. Chord41 and Chord55 differ only in the bass frequency given to bass_under_chord.
AudioBuffer held_source(Held held, double seconds, std::uint32_t rate) {
    switch (held) {
        case Held::Tone150:
        case Held::Tone135: {
            const Partial partials[] = {{41.2, 0.3}, {held == Held::Tone150 ? 150.0 : 135.0, 0.2}};
            return held_partials(partials, seconds, rate);
        }
        case Held::Chord41: return bass_under_chord(41.2, seconds, rate);
        case Held::Chord55: return bass_under_chord(55.0, seconds, rate);
        case Held::Hats41: return drum_loop({124.0, false, 31, false, 41.2}, seconds, rate);
        case Held::KicksHats41: return drum_loop({124.0, false, 32, true, 41.2}, seconds, rate);
        case Held::Loop: return drum_loop({124.0, true, 33}, seconds, rate);
    }
    // Reached only for a value outside the enumerators, giving an empty buffer.
    return {};
}

constexpr float kEndRatios[] = {0.92f, 0.94f, 0.96f, 1.02f, 1.03f, 1.04f, 1.08f};
constexpr TransitionStrategy kEndStrategies[] = {TransitionStrategy::BeatmatchedCrossfade,
                                                 TransitionStrategy::ShortFade};

// The incoming side of a strategy's plan alone, without the ceiling; its
// gains divided out.
struct Incoming {
    // The incoming side with its fade and gain curve divided out.
    AudioBuffer side;
    // The source frame, at the source's rate, that the render reports the incoming side resumes
    // from.
    std::size_t resume_frame;
    // Kept so the caller can read the incoming start the render used.
    TransitionPlan plan;
};

// The outgoing side is silence shaped like the source, so the render holds the incoming side
// alone, and the ceiling is off so nothing is limited. ShortFade gets 1.5 s, other strategies 4 s,
// and the incoming side starts 1.0 s into the source. Returns nothing if the render fails.
std::optional<Incoming> incoming_alone(TransitionEngine& engine, const AudioBuffer& source,
                                       TransitionStrategy strategy, float ratio,
                                       const std::string& label) {
    const double duration = strategy == TransitionStrategy::ShortFade ? 1.5 : 4.0;
    TransitionPlan plan =
        strategy_plan(strategy, duration, source.channel_count(), source.sample_rate);
    plan.incoming_start = 1.0;
    plan.incoming_tempo_ratio = ratio;
    const auto rendered = render_without_ceiling(engine, silent_like(source), source, plan, label);
    if (!rendered) {
        return std::nullopt;
    }
    // The gains are built for the rendered frame count so ungained pairs them with the samples
    // frame by frame; frames where the gain is under 0.05 become zero.
    const std::size_t frames = rendered->audio.frame_count();
    return Incoming{ungained(rendered->audio, side_gains(engine, plan, true, frames)),
                    frame_at(rendered->incoming_resume, source.sample_rate), plan};
}

struct EndCase {
    Held held;
    TransitionStrategy strategy;
    float ratio;
};

std::string end_label(const EndCase& c) {
    return format("%s %s x%.2f", held_name(c.held), strategy_short_name(c.strategy), c.ratio);
}

// Each case renders a fresh 9 s source at 44.1 kHz; end_second also gets the incoming start and
// ratio to line the side up with the source.
std::optional<EndSecond> measure_end(TransitionEngine& engine, const EndCase& c) {
    const AudioBuffer source = held_source(c.held, 9.0, kRate);
    const auto in = incoming_alone(engine, source, c.strategy, c.ratio, end_label(c));
    if (!in) {
        return std::nullopt;
    }
    return end_second(in->side, source, in->resume_frame, in->plan.incoming_start, c.ratio);
}

// Steady mono tones through the incoming side alone: the peak of every
// half period over the last second before the end splice and 20 ms past
// it (figure 18).
constexpr double kEndToneHz[] = {40.0,  43.0,  47.0,  55.0,  70.0,  110.0,
                                 135.0, 150.0, 220.0, 440.0, 1000.0};
// Five of the incoming ratios, crossed with every tone and both end strategies.
constexpr float kEndToneRatios[] = {0.92f, 0.96f, 1.03f, 1.04f, 1.08f};

struct ToneCase {
    double hz;
    TransitionStrategy strategy;
    float ratio;
};

std::string tone_label(const ToneCase& c) {
    return format("%.0f Hz %s x%.2f", c.hz, strategy_short_name(c.strategy), c.ratio);
}

// Continues the side with the source past the resume frame (played_through_end gets a tenth of a
// second in frames) and measures channel 0 from one second before the side's end to 20 ms past it.
// For a side of 176400 frames that is frames 132300 to 177282.
std::optional<ToneLevels> measure_tone(TransitionEngine& engine, const ToneCase& c) {
    const AudioBuffer source = tone(c.hz, 9.0, kRate);
    const auto in = incoming_alone(engine, source, c.strategy, c.ratio, tone_label(c));
    if (!in) {
        return std::nullopt;
    }
    const AudioBuffer played = played_through_end(in->side, source, in->resume_frame, kRate / 10);
    const std::size_t n = in->side.frame_count();
    return half_period_levels_over(played.channels[0], n - kRate, n + kRate / 50, c.hz, kRate,
                                   kToneAmplitude);
}

// Measures 11 tones times 2 strategies times 5 ratios, 110 cases, then prints one row per
// frequency by scanning every case for that frequency.
void tones_over_the_second(Summary& summary) {
    std::vector<ToneCase> cases;
    for (const double hz : kEndToneHz) {
        for (const TransitionStrategy strategy : kEndStrategies) {
            for (const float ratio : kEndToneRatios) {
                cases.push_back({hz, strategy, ratio});
            }
        }
    }
    const auto rows = measured(cases, measure_tone);
    const Table table{
        "steady tones over the last second before the end splice, incoming side "
        "alone, worst per frequency, dB (figure 18)",
        {{"cases", 0}, {"lowest", 2}, {"highest", 2}, {"<-1", 0}, {"<-3", 0}}};
    table.print_header();
    for (const double hz : kEndToneHz) {
        // Starts from ToneLevels' defaults; each successful case can only lower lowest_db or raise
        // highest_db.
        ToneLevels worst;
        int count = 0, below_1 = 0, below_3 = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Failed cases are left out of the row's count and of the summary.
            if (cases[i].hz != hz || !rows[i]) {
                continue;
            }
            const ToneLevels& levels = *rows[i];
            worst.lowest_db = std::min(worst.lowest_db, levels.lowest_db);
            worst.highest_db = std::max(worst.highest_db, levels.highest_db);
            ++count;
            // Counts cases whose lowest level falls strictly under -1 dB and -3 dB; a case under
            // -3 dB counts in both.
            below_1 += levels.lowest_db < -1.0;
            below_3 += levels.lowest_db < -3.0;
            summary.note("18 tone lowest dB over the last second", Worse::Lower, levels.lowest_db,
                         tone_label(cases[i]));
            summary.note("18 tone highest dB over the last second", Worse::Higher,
                         levels.highest_db, tone_label(cases[i]));
            summary.count("18 tones below -1 dB over the last second", levels.lowest_db < -1.0);
            summary.count("18 tones below -3 dB over the last second", levels.lowest_db < -3.0);
        }
        table.print_row(format("%.0f Hz", hz),
                        {static_cast<double>(count), worst.lowest_db, worst.highest_db,
                         static_cast<double>(below_1), static_cast<double>(below_3)});
    }
}

}  // namespace

// The column order here must match the value order print_end passes; the label width lets the
// music family print the same table with its own labels.
Table end_table(int label_width) {
    return Table{
        "the last second before the end splice, incoming side alone, against the "
        "source: lowest band levels dB, ms 3 dB under, largest |cents| per band, "
        "against the rest, whole; interval errors across the splice ms "
        "(figures 15, 16, 17)",
        {{"<150 lo", 2},
         {"120-180", 2},
         {"mid lo", 2},
         {">2k lo", 2},
         {"<150 ms", 0},
         {"120 ms", 0},
         {"c <150", 1},
         {"c 120", 1},
         {"c mid", 1},
         {"c rest", 1},
         {"c whole", 1},
         {"kick", 2},
         {"body", 2},
         {"hat", 2}},
        label_width};
}

// Shows the lowest level of the four bands, the time 3 dB under of the first two, and the cents of
// the first three pitch bands.
void print_end(const std::string& label, const EndSecond& e, const Table& table) {
    table.print_row(
        label,
        {e.bands[0].lowest_db, e.bands[1].lowest_db, e.bands[2].lowest_db, e.bands[3].lowest_db,
         e.bands[0].ms_below_3_db, e.bands[1].ms_below_3_db, e.cents[0], e.cents[1], e.cents[2],
         e.against_rest_cents, e.whole_cents, e.kick_click_ms, e.kick_body_ms, e.hat_ms});
}

// Notes every band in kBands and every pitch band in kPitchBands, more than print_end shows. The
// material suffix ends each name, so figures from different materials stay separate in the
// summary; this family passes an empty one.
void note_end(Summary& summary, const std::string& label, const EndSecond& e,
              const std::string& material) {
    for (std::size_t b = 0; b < std::size(kBands); ++b) {
        const std::string band = std::string(" ") + band_name(kBands[b]);
        summary.note("15 last second lowest dB" + band + material, Worse::Lower,
                     e.bands[b].lowest_db, label);
        summary.note("15 last second highest dB" + band + material, Worse::Higher,
                     e.bands[b].highest_db, label);
        summary.note("15 last second ms 3 dB under" + band + material, Worse::Higher,
                     e.bands[b].ms_below_3_db, label);
    }
    for (std::size_t b = 0; b < std::size(kPitchBands); ++b) {
        summary.note(std::string("16 pitch cents ") + kPitchBands[b].name + material,
                     Worse::FartherFromZero, e.cents[b], label);
    }
    summary.note("16 pitch cents of a band against the rest" + material, Worse::FartherFromZero,
                 e.against_rest_cents, label);
    summary.note("16 pitch cents of the whole side" + material, Worse::FartherFromZero,
                 e.whole_cents, label);
    summary.note("17 kick interval error across end splice ms" + material, Worse::FartherFromZero,
                 e.kick_click_ms, label);
    summary.note("17 kick body interval error across end splice ms" + material,
                 Worse::FartherFromZero, e.kick_body_ms, label);
    summary.note("17 hat interval error across end splice ms" + material, Worse::FartherFromZero,
                 e.hat_ms, label);
}

// Builds 7 materials times 2 strategies times 7 ratios, 98 cases, prints those that rendered, then
// runs the steady tones.
void end_family(Summary& summary, const Options&) {
    std::vector<EndCase> cases;
    for (const Held held : {Held::Tone150, Held::Tone135, Held::Chord41, Held::Chord55,
                            Held::Hats41, Held::KicksHats41, Held::Loop}) {
        for (const TransitionStrategy strategy : kEndStrategies) {
            for (const float ratio : kEndRatios) {
                cases.push_back({held, strategy, ratio});
            }
        }
    }
    const auto rows = measured(cases, measure_end);
    const Table table = end_table(38);
    table.print_header();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = rows[i]) {
            print_end(end_label(cases[i]), *row, table);
            note_end(summary, end_label(cases[i]), *row, "");
        }
    }
    tones_over_the_second(summary);
}

}  // namespace listen
