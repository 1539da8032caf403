// Listens to rendered transitions as the player plays them: the outgoing
// source up to the frame of `outgoing_start`, the rendered buffer, then the
// incoming source from round(incoming_resume * its rate). Synthetic, seeded
// fixtures go through render_transition_plan only; the bench prints figures
// per case and the worst of each over all cases, and fails nothing.
//
// Figures (ms, dB; "side alone": the other source silent):
//  1. Splice jump and click, at both splices, per channel, worst channel:
//     step_ratio (largest sample step within 0.5 ms of the splice over the
//     20 ms RMS, as a multiple of the source's own) and click_db (energy of
//     the 2 kHz high-passed stream in the 1 ms around the splice, dB above
//     the source's), as splice_measures.h defines them.
//  2. Level step at both splices: the 100 ms after minus the 100 ms before,
//     dB, less the source's own change (level_step_db).
//  3. Tone levels through each splice fade: the peak of every half period
//     (sliding by 1/16 of one) from 20 ms before the splice to 20 ms after,
//     against the tone's amplitude, lowest and highest, dB.
//  4. Kick timing of a side alone: an onset detector on the source gives
//     s_k (channels summed, 4th-order high-pass at 2 kHz, 1 ms RMS envelope;
//     the first crossing of half its largest value near each kick); kick k
//     is expected at (s_k - start) / ratio output seconds (start and ratio
//     of that side as the plan has them); error = found - expected, where
//     found is the best match of the kick's first 6 ms of click band (from
//     1 ms before s_k) within 30 ms of the expected place, between frames
//     by a parabola. Median per side, and spread (largest - smallest). A
//     threshold on a stretched click's envelope reads its changed shape as
//     time (0.4 ms at x1.08); the match reads where the click itself is.
//  5. Flam: with out ratio r, in ratio 1/r and tempi whose beats meet in the
//     output, the outgoing side's median kick error minus the incoming's.
//  6. Interval across the end splice, in the buffer of the incoming side
//     alone followed by its source from the resume frame: the time from the
//     last incoming kick in the buffer to the first after the splice, minus
//     that time with the ideal resume (incoming_start + ratio * duration).
//     Resume offset: incoming_resume - (incoming_start + incoming_consumed).
//  7. Peaks of the buffer on loud masters peaking at 0.999: peak dBFS,
//     frames with a channel above full scale (|x| > 1), frames above the
//     engine's output ceiling; and the level steps of figure 2.
//  8. Pre-echo: of a side alone, with its linear fade divided out over the
//     frames where the fade is at least a quarter, the energy in the 20 ms
//     before each found kick onset (ending 1 ms before it) against its
//     first 20 ms, dB, minus the same on the source over the same span.
//  9. Stereo image of a side alone, over the same frames: mid level
//     ((L+R)^2, dB) and L/R correlation minus those of the source over the
//     same source span.
// 10. NaN and infinities: one NaN, +Inf or -Inf sample put in a source;
//     frames of the buffer that differ from the render with 0 there, and
//     frames holding a non-finite sample.
// 11. Bass at the splices: the band below 150 Hz (4th-order low-pass) of
//     the played stream and of the source played straight through, as
//     25 ms RMS envelopes (a period of 40 Hz, so that they do not ripple
//     with the bass itself); through 20 ms either side of the splice, the
//     lowest and highest of played against source, dB.
//
// Usage: bench_listen [family...]   runs the families whose names contain
// one of the words (all of them without any).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dsp/renderer.h"
#include "listen_fixtures.h"
#include "listen_measures.h"
#include "listen_report.h"
#include "planner/engine.h"
#include "render_fixtures.h"
#include "splice_measures.h"
#include "types/strategy.h"

namespace {

using namespace listen;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kLowRate = 22050;
constexpr std::uint32_t kHighRate = 48000;

constexpr TransitionStrategy kStrategies[] = {
    TransitionStrategy::EqualPowerCrossfade, TransitionStrategy::BeatmatchedCrossfade,
    TransitionStrategy::BassSwap, TransitionStrategy::FilteredBlend, TransitionStrategy::ShortFade};

std::string format(const char* pattern, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string rate_name(std::uint32_t rate) { return format("%gk", rate / 1000.0); }

const char* strategy_short_name(TransitionStrategy strategy) {
    switch (strategy) {
        case TransitionStrategy::EqualPowerCrossfade: return "equal-power";
        case TransitionStrategy::BeatmatchedCrossfade: return "beatmatched";
        case TransitionStrategy::BassSwap: return "bass-swap";
        case TransitionStrategy::FilteredBlend: return "filtered";
        case TransitionStrategy::ShortFade: return "short-fade";
    }
    return "";
}

std::string rates_name(std::uint32_t source_rate, std::uint32_t rate) {
    return source_rate == rate ? rate_name(rate) : rate_name(source_rate) + ">" + rate_name(rate);
}

std::optional<RenderOutput> render(TransitionEngine& engine, const AudioBuffer& outgoing,
                                   const AudioBuffer& incoming, const TransitionPlan& plan,
                                   const std::string& label) {
    auto rendered = render_transition_plan(engine, outgoing, incoming, plan);
    if (!rendered) {
        std::printf("%s: render failed: %s\n", label.c_str(), to_string(rendered.error()).c_str());
        return std::nullopt;
    }
    return std::move(*rendered);
}

// Linear fades, no gain curves, no filters: a side rendered alone keeps
// its source's sound times a known fade.
TransitionPlan plain_plan(double duration, std::uint64_t channels, std::uint32_t rate) {
    TransitionPlan plan;
    plan.duration = duration;
    plan.channels = channels;
    plan.sample_rate = rate;
    plan.outgoing_fade = plan.incoming_fade = FadeShape::Linear;
    return plan;
}

// Every case measured by a few workers, each with an engine of its own (a
// render stretches on up to two threads); the rows in the cases' order. A
// stretcher starts every segment afresh, so no row depends on which worker
// measured it.
template <typename Case, typename Measure>
auto measured(const std::vector<Case>& cases, Measure measure) {
    std::vector<std::invoke_result_t<Measure, TransitionEngine&, const Case&>> rows(cases.size());
    std::atomic<std::size_t> next = 0;
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(std::thread::hardware_concurrency() / 2, cases.size()));
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            TransitionEngine engine = *build_transition_engine(EngineConfig{});
            for (std::size_t i = next++; i < cases.size(); i = next++) {
                rows[i] = measure(engine, cases[i]);
            }
        });
    }
    threads.clear();  // joins them
    return rows;
}

// ---------------------------------------------------------------- sides

// One side at a time, each alone: kick timing, the end splice's interval
// and resume, and the side's sound (figures 4, 6, 8, 9).
struct SideCase {
    bool bass;
    std::uint32_t rate, incoming_rate;
    float ratio;
    bool near_end = false;  // the incoming window ends 30 ms before its source does
};

struct SidesRow {
    Timing outgoing, incoming;
    SideSound outgoing_sound, incoming_sound;
    double interval_ms = kNone, resume_ms = kNone;
};

constexpr double kSideSeconds = 6.0;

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
    const Kicks in_kicks = source_kicks(in_played, kick_times(in_loop, in.duration_seconds()));

    const std::string label = side_label(c);
    TransitionPlan out_plan = plan, in_plan = plan;
    out_plan.outgoing_tempo_ratio = c.ratio;
    in_plan.incoming_tempo_ratio = c.ratio;
    const auto out_alone = render(engine, out, silent_like(in), out_plan, label);
    const auto in_alone = render(engine, silent_like(out), in, in_plan, label);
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
    const AudioBuffer played = played_through_end(
        in_alone->audio, in_played, frame_at(in_alone->incoming_resume, c.rate), 2 * c.rate);
    row.interval_ms =
        end_interval_error_ms(played, in_kicks, kSideSeconds, plan.incoming_start, c.ratio);
    row.resume_ms =
        (in_alone->incoming_resume - (plan.incoming_start + in_alone->incoming_consumed)) * 1e3;
    return row;
}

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

void note_sides(Summary& summary, const std::string& label, const SidesRow& r) {
    for (const auto& [side, timing, sound] : {std::tuple{"out", &r.outgoing, &r.outgoing_sound},
                                              std::tuple{"in", &r.incoming, &r.incoming_sound}}) {
        const std::string where = label + " " + side;
        summary.note("4 kick median error ms", Worse::FartherFromZero, timing->median_ms, where);
        summary.note("4 kick error spread ms", Worse::Higher, timing->spread_ms, where);
        summary.note("8 pre-echo rise dB", Worse::Higher, sound->pre_echo_rise_db, where);
        summary.note("9 mid level change dB", Worse::FartherFromZero, sound->mid_change_db, where);
        summary.note("9 correlation change", Worse::FartherFromZero, sound->correlation_change,
                     where);
    }
    summary.note("6 interval error across end splice ms", Worse::FartherFromZero, r.interval_ms,
                 label);
    summary.note("6 resume offset ms", Worse::FartherFromZero, r.resume_ms, label);
}

void sides_family(Summary& summary) {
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
    const auto measured_rows = measured(cases, measure_sides);
    std::vector<std::pair<std::string, SidesRow>> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& row = measured_rows[i]) {
            rows.emplace_back(side_label(cases[i]), *row);
            note_sides(summary, side_label(cases[i]), *row);
        }
    }
    print_sides(rows);
}

// ---------------------------------------------------------------- flam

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

std::optional<Flam> measure_flam(TransitionEngine& engine, const FlamCase& c) {
    const std::uint32_t rate = c.rate;
    const float ratio = c.ratio;
    const Loop out_loop{kTargetBpm / ratio, true, 3}, in_loop{kTargetBpm * ratio, true, 4};
    const float in_ratio = 1.0f / ratio;
    // A third of a beat into the output, each side's kick.
    const double phase = 60.0 / kTargetBpm / 3.0;
    TransitionPlan plan = plain_plan(kSideSeconds, 2, rate);
    plan.outgoing_start = kFirstKick + 3 * beat_seconds(out_loop) - phase * ratio;
    plan.incoming_start = kFirstKick + 2 * beat_seconds(in_loop) - phase * in_ratio;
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
    return Flam{out_timing.median_ms, in_timing.median_ms};
}

void flam_family(Summary& summary) {
    const Table table{"flam between the sides, out x r and in x 1/r, ms (figure 5)",
                      {{"out med", 2}, {"in med", 2}, {"flam", 2}}};
    table.print_header();
    std::vector<FlamCase> cases;
    for (const std::uint32_t rate : {kRate, kHighRate, kLowRate}) {
        for (const float ratio : {0.92f, 0.96f, 0.98f, 1.02f, 1.04f, 1.08f}) {
            cases.push_back({rate, ratio});
        }
    }
    const auto flams = measured(cases, measure_flam);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (const auto& flam = flams[i]) {
            const std::string label =
                format("%s r %.2f", rate_name(cases[i].rate).c_str(), cases[i].ratio);
            const double difference = flam->outgoing_ms - flam->incoming_ms;
            table.print_row(label, {flam->outgoing_ms, flam->incoming_ms, difference});
            summary.note("5 flam ms", Worse::FartherFromZero, difference, label);
        }
    }
}

// ---------------------------------------------------------------- splices

// Both sides of a strategy's plan on the loop with its moving bass line:
// jump, click, level step and bass at both splices (figures 1, 2, 11).
struct SpliceCase {
    TransitionStrategy strategy;
    std::uint32_t rate, incoming_rate;
    float outgoing_ratio, incoming_ratio;
    double offset;  // moves both starts against the beat
};

struct SpliceSide {
    SpliceFigures figures;  // worst channel of each
    BassFigures bass;
};

struct SpliceRow {
    SpliceSide start, end;
};

// The worst channel of each figure.
SpliceSide worst_channel(const AudioBuffer& rendered,
                         const std::function<SpliceStreams(std::size_t)>& streams_of) {
    SpliceSide worst{{0.0, -1e9, 0.0}, {1e9, -1e9}};
    for (std::size_t c = 0; c < rendered.channel_count(); ++c) {
        const SpliceStreams streams = streams_of(c);
        const std::uint32_t rate = rendered.sample_rate;
        const SpliceFigures f = compare_splice(streams.played, streams.source, streams.at, rate);
        const BassFigures bass = bass_through_splice(streams, rate);
        worst.figures.step_ratio = std::max(worst.figures.step_ratio, f.step_ratio);
        worst.figures.click_db = std::max(worst.figures.click_db, f.click_db);
        if (std::fabs(f.level_step_db) > std::fabs(worst.figures.level_step_db)) {
            worst.figures.level_step_db = f.level_step_db;
        }
        worst.bass.lowest_db = std::min(worst.bass.lowest_db, bass.lowest_db);
        worst.bass.highest_db = std::max(worst.bass.highest_db, bass.highest_db);
    }
    return worst;
}

// Both splices as the player plays them, the incoming source converted to
// the buffer's rate where it has another.
SpliceRow splices_of(const AudioBuffer& out, const AudioBuffer& in, const TransitionPlan& plan,
                     const RenderOutput& rendered) {
    const AudioBuffer& buffer = rendered.audio;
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
TransitionPlan strategy_case_plan(const SpliceCase& c, double duration) {
    const bool short_fade = c.strategy == TransitionStrategy::ShortFade;
    TransitionPlan plan = strategy_plan(c.strategy, short_fade ? 1.5 : duration, 2, c.rate);
    plan.outgoing_start = 2.0 + c.offset;
    plan.incoming_start = 1.0 + 1.7 * c.offset;
    plan.outgoing_tempo_ratio = c.outgoing_ratio;
    plan.incoming_tempo_ratio = c.incoming_ratio;
    return plan;
}

std::string splice_label(const SpliceCase& c) {
    return format("%s %s %.2f/%.2f", strategy_short_name(c.strategy),
                  rates_name(c.incoming_rate, c.rate).c_str(), c.outgoing_ratio, c.incoming_ratio);
}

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

const Table kSpliceTable{
    "both splices, worst channel (figures 1, 2, 11): step x, click dB, "
    "level dB, bass low/high dB",
    {{"st step", 2},
     {"st click", 1},
     {"st lvl", 2},
     {"st bs lo", 2},
     {"st bs hi", 2},
     {"end step", 2},
     {"endclick", 1},
     {"end lvl", 2},
     {"endbs lo", 2},
     {"endbs hi", 2}}};

void print_splices(const std::string& label, const SpliceRow& r) {
    kSpliceTable.print_row(
        label, {r.start.figures.step_ratio, r.start.figures.click_db, r.start.figures.level_step_db,
                r.start.bass.lowest_db, r.start.bass.highest_db, r.end.figures.step_ratio,
                r.end.figures.click_db, r.end.figures.level_step_db, r.end.bass.lowest_db,
                r.end.bass.highest_db});
}

void note_splices(Summary& summary, const std::string& label, const SpliceRow& r) {
    for (const auto& [where, side] : {std::pair{"start", &r.start}, std::pair{"end", &r.end}}) {
        const std::string at = std::string(" at ") + where;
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

void splices_family(Summary& summary) {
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

// ---------------------------------------------------------------- tones

// Steady mono tones through both splices with smoothstep fades (figure 3).
constexpr double kToneHz[] = {40.0, 47.0, 55.0, 70.0, 110.0, 220.0, 440.0, 1000.0, 2000.0};
constexpr double kToneOffsets[] = {0.0, 0.0037,
                                   0.0113};  // seconds: the tone's phase at the splices
constexpr float kToneRatios[] = {0.92f, 0.96f, 1.04f, 1.08f};

struct ToneRow {
    ToneLevels start, end;
};

struct ToneCase {
    double hz, offset;
    float out_ratio, in_ratio;
};

std::string tone_label(const ToneCase& c) {
    return format("%.0f Hz +%.4f s %.2f/%.2f", c.hz, c.offset, c.out_ratio, c.in_ratio);
}

std::optional<ToneRow> measure_tone(TransitionEngine& engine, const ToneCase& c) {
    const double hz = c.hz, offset = c.offset;
    const float out_ratio = c.out_ratio, in_ratio = c.in_ratio;
    TransitionPlan plan = plain_plan(1.0, 1, kRate);
    plan.outgoing_fade = plan.incoming_fade = FadeShape::Smoothstep;
    plan.outgoing_start = 1.0 + offset;
    plan.incoming_start = 0.5 + 2.0 * offset;
    plan.outgoing_tempo_ratio = out_ratio;
    plan.incoming_tempo_ratio = in_ratio;
    const AudioBuffer out = tone(hz, 3.0, kRate), in = tone(hz, 3.0, kRate);
    const auto rendered = render(engine, out, in, plan, tone_label(c));
    if (!rendered) {
        return std::nullopt;
    }
    const SpliceStreams into =
        start_splice_streams(out, frame_at(plan.outgoing_start, kRate), rendered->audio, 0);
    const SpliceStreams out_of =
        end_splice_streams(rendered->audio, in, frame_at(rendered->incoming_resume, kRate), 0);
    return ToneRow{half_period_levels(into.played, into.at, hz, kRate, kToneAmplitude),
                   half_period_levels(out_of.played, out_of.at, hz, kRate, kToneAmplitude)};
}

struct ToneTally {
    ToneLevels start, end;
    int cases = 0, start_below_1 = 0, start_below_3 = 0, end_below_1 = 0, end_below_3 = 0;

    void add(const ToneRow& row) {
        for (auto [levels, from] : {std::pair{&start, &row.start}, std::pair{&end, &row.end}}) {
            levels->lowest_db = std::min(levels->lowest_db, from->lowest_db);
            levels->highest_db = std::max(levels->highest_db, from->highest_db);
        }
        ++cases;
        start_below_1 += row.start.lowest_db < -1.0;
        start_below_3 += row.start.lowest_db < -3.0;
        end_below_1 += row.end.lowest_db < -1.0;
        end_below_3 += row.end.lowest_db < -3.0;
    }
};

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

void tones_family(Summary& summary) {
    std::vector<ToneCase> cases;
    for (const double hz : kToneHz) {
        for (const double offset : kToneOffsets) {
            // Six of the sixteen ratio pairs, a different six each time.
            for (int k = 0; k < 6; ++k) {
                const std::size_t pair = (cases.size() * 7) % 16;
                cases.push_back({hz, offset, kToneRatios[pair / 4], kToneRatios[pair % 4]});
            }
        }
    }
    const auto rows = measured(cases, measure_tone);
    kToneTable.print_header();
    ToneTally all;
    for (const double hz : kToneHz) {
        ToneTally tally;
        for (std::size_t i = 0; i < cases.size(); ++i) {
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

// ---------------------------------------------------------------- peaks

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

void peaks_family(Summary& summary) {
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

// ---------------------------------------------------------------- non-finite

// One NaN or infinity in a source (figure 10).
struct Placement {
    const char* name;
    TransitionStrategy strategy;
    float outgoing_ratio, incoming_ratio;
    bool incoming;  // the sample goes into the incoming source
    // Where, in source seconds, given the plan and its clean render.
    double (*at)(const TransitionPlan&, const RenderOutput&);
};

const Placement kPlacements[] = {
    {"stretched out, start fade", TransitionStrategy::BeatmatchedCrossfade, 1.04f, 1.0f, false,
     [](const TransitionPlan& p, const RenderOutput&) { return p.outgoing_start + 0.003; }},
    {"filtered out, mid-window", TransitionStrategy::FilteredBlend, 1.0f, 1.0f, false,
     [](const TransitionPlan& p, const RenderOutput&) {
         return p.outgoing_start + 0.5 * p.duration;
     }},
    {"stretched in, mid-buffer", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 0.96f, true,
     [](const TransitionPlan& p, const RenderOutput&) {
         return p.incoming_start + 0.5 * p.duration * p.incoming_tempo_ratio;
     }},
    {"stretched in, last window frame", TransitionStrategy::BeatmatchedCrossfade, 1.0f, 1.04f, true,
     [](const TransitionPlan& p, const RenderOutput& clean) {
         return p.incoming_start + clean.incoming_consumed - 1.0 / kRate;
     }},
};

struct Damage {
    int differing = 0, non_finite = 0;
};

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
    const AudioBuffer out = drum_loop({124.0, true, 9}, 8.0, kRate);
    const AudioBuffer in = drum_loop({126.0, true, 10}, 8.0, kRate);
    const SpliceCase c{place.strategy,       kRate, kRate, place.outgoing_ratio,
                       place.incoming_ratio, 0.0};
    const TransitionPlan plan = strategy_case_plan(c, 3.0);
    const auto clean = render(engine, out, in, plan, place.name);
    if (!clean) {
        return std::nullopt;
    }
    const std::size_t frame = frame_at(place.at(plan, *clean), kRate);
    const auto with_sample = [&](float value) {
        AudioBuffer out_hit = out, in_hit = in;
        (place.incoming ? in_hit : out_hit).channels[0][frame] = value;
        return render(engine, out_hit, in_hit, plan, place.name);
    };
    const auto zero = with_sample(0.0f);
    if (!zero) {
        return std::nullopt;
    }
    Damages damages;
    for (std::size_t k = 0; k < damages.size(); ++k) {
        const auto hit = with_sample(kNonFinite[k].value);
        if (!hit) {
            return std::nullopt;
        }
        damages[k] = damage(zero->audio, hit->audio);
    }
    return damages;
}

void nonfinite_family(Summary& summary) {
    const std::vector<Placement> cases(std::begin(kPlacements), std::end(kPlacements));
    const auto rows = measured(cases, measure_placement);
    const Table table{"one non-finite source sample (figure 10): frames changed, non-finite",
                      {{"differ", 0}, {"nonfin", 0}}};
    table.print_header();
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

// ---------------------------------------------------------------- sanity

// Unstretched, unfiltered sides: every figure must read as identity (0 ms,
// 0 dB, a step ratio of 1). Not counted in the summary.
void sanity_family(Summary&) {
    std::printf("\nSANITY: unstretched, unfiltered sides must read as identity\n");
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

struct Family {
    const char* name;
    void (*run)(Summary&);
};

const Family kFamilies[] = {
    {"sanity", sanity_family},       {"sides", sides_family}, {"flam", flam_family},
    {"splices", splices_family},     {"tones", tones_family}, {"peaks", peaks_family},
    {"nonfinite", nonfinite_family},
};

bool chosen(const Family& family, std::span<char*> words) {
    return words.empty() || std::ranges::any_of(words, [&](const char* word) {
               return std::strstr(family.name, word) != nullptr;
           });
}

}  // namespace

int main(int argc, char** argv) {
    // Every worker builds an engine of this configuration.
    if (bench::failed(build_transition_engine(EngineConfig{}))) {
        return 1;
    }
    const std::span<char*> words(argv + 1, static_cast<std::size_t>(argc - 1));
    for (const char* word : words) {
        if (std::ranges::none_of(kFamilies, [&](const Family& family) {
                return std::strstr(family.name, word) != nullptr;
            })) {
            std::fprintf(stderr, "no family's name holds \"%s\"; the families:", word);
            for (const Family& family : kFamilies) {
                std::fprintf(stderr, " %s", family.name);
            }
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    Summary summary;
    const bench::Stopwatch whole;
    for (const Family& family : kFamilies) {
        if (!chosen(family, words)) {
            continue;
        }
        const bench::Stopwatch started;
        family.run(summary);
        std::printf("[%s: %.1f s]\n", family.name, bench::lap(started).wall_seconds);
        std::fflush(stdout);
    }
    summary.print();
    std::printf("\n[all: %.1f s]\n", bench::lap(whole).wall_seconds);
    return 0;
}
