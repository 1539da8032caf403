// Real music from a folder of WAV files: every track mixed into the next,
// starts on the beats the engine's own analysis finds, at the search's
// ratios and through every strategy, read with the synthetic families'
// figures.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/fft.h"
#include "analysis/track.h"
#include "listen_bench.h"
#include "listen_families.h"
#include "listen_measures.h"
#include "listen_splices.h"
#include "listen_wav.h"
#include "planner/loudness_match.h"
#include "render_fixtures.h"
#include "signals.h"

namespace listen {
namespace {

// A readable WAV from the folder: its file stem as the name used in labels, its audio at the
// file's own rate, and the engine's analysis of its channel average.
struct Track {
    std::string name;
    AudioBuffer audio;
    TrackAnalysis analysis;
};

// The folder's WAV files in name order, each analysed as the engine
// analyses a track: its channels averaged.
std::vector<Track> read_tracks(const std::string& folder) {
    std::vector<std::filesystem::path> paths;
    // With the error_code form, a folder that cannot be listed leaves the loop with no entries, so
    // the message below is printed and no tracks are returned.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".wav") {
            paths.push_back(entry.path());
        }
    }
    if (error) {
        std::printf("cannot list %s: %s\n", folder.c_str(), error.message().c_str());
    }
    // Sorting the paths fixes the pairing: music_family mixes track i into track i + 1, so the
    // name order decides which tracks meet.
    std::ranges::sort(paths);
    AnalyzerContext context = build_analyzer_context();
    std::vector<Track> tracks;
    for (const auto& path : paths) {
        WavRead read = read_wav(path.string());
        if (const auto* why = std::get_if<std::string>(&read)) {
            std::printf("%s: %s\n", path.filename().c_str(), why->c_str());
            continue;
        }
        AudioBuffer audio = std::move(std::get<AudioBuffer>(read));
        // Each channel is divided by the channel count before it is added, so stereo 0.4 and 0.2
        // give 0.3, and the mono never exceeds the loudest channel.
        std::vector<float> mono(audio.frame_count(), 0.0f);
        for (const SampleVector& channel : audio.channels) {
            for (std::size_t i = 0; i < mono.size(); ++i) {
                mono[i] += channel[i] / static_cast<float>(audio.channel_count());
            }
        }
        auto analysis = analyze_track(context, mono, audio.sample_rate, 0.0);
        // A failed analysis and a grid of under 16 beats both drop the track, so the indices used
        // by the cases count only the tracks that remain.
        if (!analysis || analysis->beats.size() < 16) {
            std::printf("%s: no beat grid\n", path.filename().c_str());
            continue;
        }
        tracks.push_back({path.stem().string(), std::move(audio), std::move(*analysis)});
    }
    return tracks;
}

// The downbeat (else beat) nearest `at` seconds whose span of `needed`
// seconds from it fits between `head` and the track's end less `tail`.
std::optional<double> beat_near(const Track& track, double at, double needed, double head,
                                double tail) {
    // Downbeats are searched first and beats only when no downbeat fits. The first grid with any
    // fitting beat decides, and on a tie the earlier beat is kept.
    const double length = track.audio.duration_seconds();
    std::optional<double> best;
    for (const auto* grid : {&track.analysis.downbeats, &track.analysis.beats}) {
        for (const double beat : *grid) {
            // A beat fits when the span after it ends `tail` seconds before the end: with a 200 s
            // track, `needed` 16 and `tail` 1.5, the latest beat that fits is at 182.5 s.
            if (beat >= head && beat + needed + tail <= length &&
                (!best || std::fabs(beat - at) < std::fabs(*best - at))) {
                best = beat;
            }
        }
        if (best) {
            return best;
        }
    }
    // Empty when neither grid holds a fitting beat, which the caller reports as no room on the
    // grid.
    return best;
}

// One transition to render: indices into the track list, the strategy, and the two tempo ratios.
struct MusicCase {
    std::size_t outgoing, incoming;  // tracks
    TransitionStrategy strategy;
    float outgoing_ratio, incoming_ratio;
};

// Everything read from one case's renders; `peak_db` stays kNone only if the row is built but
// never measured.
struct MusicRow {
    std::string label;
    SpliceRow splices;        // of the mix as played
    SpliceRow sides_splices;  // the start of the outgoing side alone, the end of the incoming
    double peak_db = kNone;
    int over_full_scale = 0, over_ceiling = 0;
    CeilingWork ceiling;  // against the sum of the sides alone
    FirstHit first_hit;   // of the outgoing side alone
    EndSecond end;        // of the incoming side alone
};

// The part of a track a side plays, with 5 s either side: what the render
// and every measure read, so that none reads the whole track.
struct Part {
    AudioBuffer audio;
    // Used to move the plan's start times from track time into the part's own time.
    double offset;  // seconds of the track before the part
};

Part part_of(const AudioBuffer& track, double start, double seconds) {
    const std::uint32_t rate = track.sample_rate;
    // Both ends are clamped to the track: a start at 3 s gives a part from 0 s with offset 0,
    // while a start at 80 s lasting 16 s gives 75 s to 101 s with offset 75.
    const std::size_t from = frame_at(std::max(0.0, start - 5.0), rate);
    const std::size_t to = std::min(track.frame_count(), frame_at(start + seconds + 5.0, rate));
    AudioBuffer audio{{}, rate};
    for (const SampleVector& channel : track.channels) {
        audio.channels.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(from),
                                    channel.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return {std::move(audio), static_cast<double>(from) / rate};
}

// Two renders of the same plan added: the mix without the ceiling.
AudioBuffer sum_of(AudioBuffer a, const AudioBuffer& b) {
    // Sized by `a`: `b` must hold at least as many channels and frames.
    for (std::size_t c = 0; c < a.channel_count(); ++c) {
        for (std::size_t i = 0; i < a.frame_count(); ++i) {
            a.channels[c][i] += b.channels[c][i];
        }
    }
    return a;
}

// Eight of the outgoing track's beats (a short fade four, within 2.5 s);
// the outgoing side starts on a downbeat 40 % into its track, the incoming
// on one a quarter into its own.
std::optional<TransitionPlan> music_plan(const Track& out, const Track& in, const MusicCase& c) {
    // Seconds per beat from the analysed tempo: 120 BPM gives 0.5 s.
    const double beat = 60.0 / out.analysis.bpm;
    const bool short_fade = c.strategy == TransitionStrategy::ShortFade;
    double beats = short_fade ? 4.0 : 8.0;
    // The short fade halves its beat count until its output length is at most 2.5 s: at 90 BPM and
    // ratio 1.0, four beats last 2.67 s, so two beats (1.33 s) are used.
    while (short_fade && beats * beat / c.outgoing_ratio > 2.5) {
        beats /= 2.0;
    }
    // Output seconds: the ratio scales source time, so a ratio above 1 shortens the window, and
    // each side reads ratio × duration seconds of its source.
    const double duration = beats * beat / c.outgoing_ratio;
    TransitionPlan plan = strategy_plan(c.strategy, duration, 2, out.audio.sample_rate);
    // Loudness matched as the planner matches it.
    const LoudnessOffsets offsets =
        loudness_match_offsets(EngineConfig{}, static_cast<float>(out.analysis.loudness_lufs),
                               static_cast<float>(in.analysis.loudness_lufs));
    const GainEnvelopes gains =
        build_gain_automation(c.strategy, offsets.outgoing_gain_db, offsets.incoming_gain_db);
    plan.outgoing_gain = gains.outgoing_gain;
    plan.incoming_gain = gains.incoming_gain;
    plan.outgoing_gain_db = offsets.outgoing_gain_db;
    plan.incoming_gain_db = offsets.incoming_gain_db;
    // The incoming side needs 2.5 s after its span against the outgoing side's 1.5 s; both need 1
    // s of track before the start.
    const auto out_start =
        beat_near(out, 0.4 * out.audio.duration_seconds(), c.outgoing_ratio * duration, 1.0, 1.5);
    const auto in_start =
        beat_near(in, 0.25 * in.audio.duration_seconds(), c.incoming_ratio * duration, 1.0, 2.5);
    // Either side without a fitting beat drops the whole case.
    if (!out_start || !in_start) {
        return std::nullopt;
    }
    plan.outgoing_start = *out_start;
    plan.incoming_start = *in_start;
    plan.outgoing_tempo_ratio = c.outgoing_ratio;
    plan.incoming_tempo_ratio = c.incoming_ratio;
    return plan;
}

std::string music_label(const std::vector<Track>& tracks, const MusicCase& c) {
    return format("%s>%s %s %.2f/%.2f", tracks[c.outgoing].name.c_str(),
                  tracks[c.incoming].name.c_str(), strategy_short_name(c.strategy),
                  c.outgoing_ratio, c.incoming_ratio);
}

const Table kMusicPeakTable{
    "music: peaks of the mix, what the ceiling took and added beyond a "
    "slow gain (worst 100 ms, whole), dB (figures 7, 12)",
    {{"peak dB", 2},
     {">1", 0},
     {">ceil", 0},
     {"ceil dB", 2},
     {"lowered", 3},
     {"added", 1},
     {"added all", 1}},
    64};

}  // namespace

void music_family(Summary& summary, const Options& options) {
    if (options.music.empty()) {
        std::printf("\nmusic: no folder given (--music DIR)\n");
        return;
    }
    const std::vector<Track> tracks = read_tracks(options.music);
    if (tracks.size() < 2) {
        std::printf("\nmusic: fewer than two tracks in %s\n", options.music.c_str());
        return;
    }
    std::printf("\nmusic: %zu tracks from %s\n", tracks.size(), options.music.c_str());
    for (const Track& track : tracks) {
        std::printf("  %-28s %6.1f s %6.1f BPM\n", track.name.c_str(),
                    track.audio.duration_seconds(), track.analysis.bpm);
    }
    // Each track into the next; per pair every strategy once and every
    // outgoing ratio once, the incoming ratio another.
    std::vector<MusicCase> cases;
    // Each track is paired with the next, the last wrapping to the first, and each pair takes one
    // case per search ratio, so there are tracks × ratios cases. The strategy rotates with k
    // shifted by the pair, and the incoming ratio is taken two entries further on, also shifted by
    // the pair.
    const std::size_t n = std::size(kSearchRatios);
    for (std::size_t pair = 0; pair < tracks.size(); ++pair) {
        for (std::size_t k = 0; k < n; ++k) {
            cases.push_back({pair, (pair + 1) % tracks.size(),
                             kStrategies[(k + pair) % std::size(kStrategies)], kSearchRatios[k],
                             kSearchRatios[(k + 2 + pair) % n]});
        }
    }
    // The configured ceiling in dBFS as a linear peak: −1 dBFS gives about 0.891.
    const float ceiling = std::pow(10.0f, EngineConfig{}.output_ceiling_dbfs / 20.0f);
    const auto measure = [&](TransitionEngine& engine,
                             const MusicCase& c) -> std::optional<MusicRow> {
        const std::string label = music_label(tracks, c);
        auto plan = music_plan(tracks[c.outgoing], tracks[c.incoming], c);
        if (!plan) {
            std::printf("%s: no room on the beat grid\n", label.c_str());
            return std::nullopt;
        }
        // Only the parts are rendered and measured, so the plan's starts are shifted by each
        // part's offset to point at the same beats inside them.
        const Part out = part_of(tracks[c.outgoing].audio, plan->outgoing_start,
                                 c.outgoing_ratio * plan->duration);
        const Part in = part_of(tracks[c.incoming].audio, plan->incoming_start,
                                c.incoming_ratio * plan->duration);
        plan->outgoing_start -= out.offset;
        plan->incoming_start -= in.offset;
        const auto rendered = render(engine, out.audio, in.audio, *plan, label);
        if (!rendered) {
            return std::nullopt;
        }
        // Each side alone, without the ceiling: what the render does to a
        // side, apart from the mixing and the ceiling.
        const AudioBuffer out_silent = silent_like(out.audio), in_silent = silent_like(in.audio);
        const auto out_alone = render_without_ceiling(engine, out.audio, in_silent, *plan, label);
        const auto in_alone = render_without_ceiling(engine, out_silent, in.audio, *plan, label);
        if (!out_alone || !in_alone) {
            return std::nullopt;
        }
        // The side splices take the start splice from the outgoing side alone and the end splice
        // from the incoming side alone.
        MusicRow row{.label = label,
                     .splices = splices_of(out.audio, in.audio, *plan, *rendered),
                     .sides_splices = {splices_of(out.audio, in.audio, *plan, *out_alone).start,
                                       splices_of(out.audio, in.audio, *plan, *in_alone).end},
                     .ceiling = {},
                     .first_hit = {},
                     .end = {}};
        float peak = 0.0f;
        // Both counts are per frame, each frame judged by its peak across channels.
        for (const float p : frame_peaks(rendered->audio)) {
            peak = std::max(peak, p);
            row.over_full_scale += p > 1.0f;
            row.over_ceiling += p > ceiling;
        }
        row.peak_db = 20.0 * std::log10(peak);
        // The mix with the ceiling against the two sides without it added, so the difference is
        // what the ceiling did.
        row.ceiling = ceiling_work(rendered->audio, sum_of(out_alone->audio, in_alone->audio));
        const std::size_t frames = rendered->audio.frame_count();
        const std::uint32_t rate = plan->sample_rate;
        // The side's gains are divided out first so that its levels compare with the source; the
        // plan's start is already part-relative, so its frame indexes `out.audio`.
        row.first_hit =
            first_hit(ungained(out_alone->audio, side_gains(engine, *plan, false, frames)),
                      out.audio, frame_at(plan->outgoing_start, rate), c.outgoing_ratio);
        // The end is read from the frame where the incoming side resumes in its source, as
        // reported by the incoming-alone render.
        row.end = end_second(ungained(in_alone->audio, side_gains(engine, *plan, true, frames)),
                             in.audio, frame_at(in_alone->incoming_resume, rate),
                             plan->incoming_start, c.incoming_ratio);
        return row;
    };
    // Cases that returned nothing stay as empty rows, and every table and note below skips them.
    const auto rows = measured(cases, measure);
    const Table mix_table = splice_table("music: both splices of the mix (figures 1, 2, 11)", 64);
    const Table sides_table = splice_table(
        "music: the start of the outgoing side alone, the end of the incoming, "
        "without the ceiling (figures 1, 2, 11)",
        64);
    // One loop prints both splice tables, choosing the mix's row or the sides' row for each table.
    for (const auto& [table, sides] : {std::pair{&mix_table, false}, {&sides_table, true}}) {
        table->print_header();
        for (const auto& row : rows) {
            if (row) {
                print_splices(row->label, sides ? row->sides_splices : row->splices, *table);
            }
        }
    }
    const Table bands = band_splice_table(
        "music: bands above the bass through both splice fades of the mix, dB (figure 14)", 64);
    bands.print_header();
    for (const auto& row : rows) {
        if (row) {
            print_band_splices(row->label, row->splices, bands);
        }
    }
    kMusicPeakTable.print_header();
    for (const auto& row : rows) {
        if (row) {
            const CeilingWork& work = row->ceiling;
            kMusicPeakTable.print_row(
                row->label, {row->peak_db, static_cast<double>(row->over_full_scale),
                             static_cast<double>(row->over_ceiling), work.taken.deepest_db,
                             work.taken.share_over_tenth_db, work.residual.worst_window_db,
                             work.residual.whole_db});
        }
    }
    const Table hits{kFirstHitTable.title() + ": music, the outgoing side alone",
                     kFirstHitTable.columns(), 64};
    hits.print_header();
    for (const auto& row : rows) {
        if (row) {
            print_first_hit(row->label, row->first_hit, hits);
        }
    }
    const Table ends = end_table(64);
    ends.print_header();
    for (const auto& row : rows) {
        if (row) {
            print_end(row->label, row->end, ends);
        }
    }
    // Each kept case adds its figures to the summary under names ending in " on music", and the
    // side-alone splices get their own suffix so that they rank apart from the mix.
    for (const auto& row : rows) {
        if (!row) {
            continue;
        }
        note_splices(summary, row->label, row->splices, " on music");
        note_splices(summary, row->label, row->sides_splices, " on music, side alone");
        note_band_splices(summary, row->label, row->splices, " on music");
        summary.note("7 peak dBFS on music", Worse::Higher, row->peak_db, row->label);
        summary.note("7 frames above full scale on music", Worse::Higher, row->over_full_scale,
                     row->label);
        note_ceiling(summary, row->label, row->ceiling, " on music");
        note_first_hit(summary, row->label, row->first_hit, " on music");
        note_end(summary, row->label, row->end, " on music");
    }
}

}  // namespace listen
