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
