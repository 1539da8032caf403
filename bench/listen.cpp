// Listens to rendered transitions as the player plays them: the outgoing
// source up to the frame of `outgoing_start`, the rendered buffer, then the
// incoming source from round(incoming_resume * its rate). Synthetic, seeded
// fixtures, and with --music the WAV files of a folder, go through
// render_transition_plan only; the bench prints figures per case and the
// worst of each over all cases, and fails nothing. One source per family
// (listen_<family>.cpp); measures the tests share live in cadral/tests.
//
// Figures (ms, dB; "side alone": the other source silent; a figure name
// with "at 96-192k", "over 0.92-1.08", "on music" and the like holds cases
// the bench did not always have, so that the plain names keep their
// meaning from run to run):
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
// 12. What the ceiling adds. On a clean loud bass (a 45 Hz sawtooth of six
//     partials peaking at 0.999 on both sides, every strategy, unstretched
//     and at the search's ratios): partials 7-30 (315 Hz-1.35 kHz, which
//     the source does not have) against the fundamental per 0.5 s (23
//     periods, Hann), the worst window summed and the largest partial, and
//     the share of windows above -45 dB; with the ceiling and without. On
//     any render (loud masters, the bass, music): against the same render
//     without the ceiling (on music: the two sides rendered alone, added),
//     the deepest gain it took (loudest channel, frames within 40 dB of
//     the peak), the share of those frames lowered by more than 0.1 dB, and
//     what is left once the best gain curve moving no faster than a period
//     of 40 Hz (least squares, linear between knots 25 ms apart) is taken
//     out, against the signal: worst 100 ms window and all of them.
// 13. The first hit after the start splice (transitions start on a beat):
//     the outgoing side alone without the ceiling, its gains divided out;
//     levels (RMS) of 0-20, 20-40, 40-60, 60-80 ms, the first 25 and 100 ms,
//     and the peak of the first 30 ms, each against the source over the
//     span the side plays there (ratio times as long), dB; pre-echo of the
//     hit whose click-band onset lies 10 ms before to 50 ms after the splice,
//     in the source up to the splice and the side after it, as figure 8.
//     From a kick's onset or 5 ms before it, and from the source's first
//     frame; on music from a beat of the engine's own analysis.
// 14. Bands above the bass through both splice fades: 120-180 Hz,
//     180 Hz-2 kHz and above 2 kHz (4th-order edges) as figure 11, read
//     where the source holds the band as figure 15 reads it.
// 15. Bands over the last second before the end splice: the incoming side
//     alone without the ceiling, gains divided out, output frame i held
//     against source frame resume - (n - i) * ratio; per band (<150,
//     120-180, 180-2k, >2k) 50 ms RMS against the source's where that is
//     within 20 dB of its loudest there, a dip read from the loudest played
//     value within 5 ms and a rise from the softest (a hit a few ms off is
//     timing, not level): lowest, highest, how long 3 dB under (ms).
// 16. Pitch over that second: per window of 0.186 s (every 46 ms), the
//     frequency of the strongest partial below 150 Hz, at 120-180 Hz and at
//     180 Hz-1 kHz (its phase advance over half the window), played
//     against the source's at the mapped place, where both hold the same
//     clear partial, as the median of seven windows: largest |cents| per
//     band, of a band against the median of the others, and of the median
//     of all (the whole side).
// 17. Hits across the end splice, found by onsets, not level: onsets of
//     the click band (5 ms envelope rising 9 dB), kicks where the band below
//     150 Hz rises 3 dB with them, hats where it does not and the click
//     band holds more than 180 Hz-2 kHz; the interval error of figure 6 for
//     kicks by their click, kicks by their body (the first 20 ms below
//     150 Hz within 8 ms) and hats. Fixtures: held tones at the split (150
//     and 135 Hz) over a held 41.2 Hz bass, 41.2 and 55 Hz under an A
//     chord, hats over a held bass, kicks and hats over it, the loop.
// 18. Steady tones over the whole last second: the half-period peaks of
//     figure 3 from 1 s before the end splice to 20 ms after it, the
//     incoming side alone, gains divided out.
// Also: sides and flam at 96 and 192 kHz, splices at 1.08/0.92 and
// 0.92/1.08, loud masters on the beat at every search ratio with a dense
// peak-companded master that reaches the ceiling.
//
// Music (--music DIR): the folder's WAV files (16/24-bit PCM or 32-bit
// float) in name order, each analysed by the engine and mixed into the
// next on a downbeat 40 % into it and one a quarter into the next, eight
// beats (a short fade four), loudness matched as the planner does; per
// pair every strategy once and every outgoing ratio 0.92-1.08 once. Each
// case renders the mix and each side alone without the ceiling: figures
// 1, 2, 11, 14 of the mix and of the sides, 7, 12, 13 and 15-17.
//
// Usage: bench_listen [--music DIR] [family...]   runs the families whose
// names contain one of the words (all of them without any).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "listen_families.h"
#include "listen_report.h"
#include "planner/engine.h"

namespace {

using namespace listen;

// Unstretched, unfiltered sides: every figure must read as identity (0 ms,
// 0 dB, a step ratio of 1). Not counted in the summary.
void sanity_family(Summary&, const Options&) {
    std::printf("\nSANITY: unstretched, unfiltered sides must read as identity\n");
    sides_sanity();
    splices_sanity();
    tones_sanity();
}

struct Family {
    const char* name;
    void (*run)(Summary&, const Options&);
};

const Family kFamilies[] = {
    {"sanity", sanity_family},       {"sides", sides_family},
    {"flam", flam_family},           {"splices", splices_family},
    {"tones", tones_family},         {"peaks", peaks_family},
    {"nonfinite", nonfinite_family}, {"ceiling", ceiling_family},
    {"firsthit", first_hit_family},  {"end", end_family},
    {"music", music_family},
};

bool names(const Family& family, const char* word) {
    return std::strstr(family.name, word) != nullptr;
}

bool chosen(const Family& family, const std::vector<const char*>& words) {
    return words.empty() ||
           std::ranges::any_of(words, [&](const char* word) { return names(family, word); });
}

}  // namespace

int main(int argc, char** argv) {
    // Every worker builds an engine of this configuration.
    if (bench::failed(build_transition_engine(cadral::EngineConfig{}))) {
        return 1;
    }
    Options options;
    std::vector<const char*> words;
    const std::span<char*> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (std::string_view(arguments[i]) == "--music" && i + 1 < arguments.size()) {
            options.music = arguments[++i];
        } else {
            words.push_back(arguments[i]);
        }
    }
    for (const char* word : words) {
        if (std::ranges::none_of(kFamilies, [&](const Family& f) { return names(f, word); })) {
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
        family.run(summary, options);
        std::printf("[%s: %.1f s]\n", family.name, bench::lap(started).wall_seconds);
        std::fflush(stdout);
    }
    summary.print();
    std::printf("\n[all: %.1f s]\n", bench::lap(whole).wall_seconds);
    return 0;
}
