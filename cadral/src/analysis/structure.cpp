/*
 * Derives a track's intro end, outro start, phrase boundaries and labelled phrases from the 0.25 s
 * level envelope and the downbeats. analyze_track_structure gathers the inputs once and runs the
 * steps in a fixed order, since each uses what the previous one returned: the outro never starts
 * before the intro end, the boundaries include both times, and phrases are cut at the boundaries.
 * Loudness tests compare window means with fractions of level_p85, called P below, and found times
 * are snapped to the nearest downbeat and then clamped.
 */
#include "analysis/structure.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <vector>

#include "analysis/counting.h"
#include "analysis/downbeat_snap.h"
#include "analysis/mix_points.h"
#include "analysis/structure_inputs.h"

namespace cadral {
namespace {

constexpr std::size_t long_window = 16;   // 4 s of blocks
constexpr std::size_t short_window = 12;  // 3 s of blocks

// Start of the last full window of `length` blocks, or 0.
std::size_t last_window_start(const StructureInputs& inputs, std::size_t length) {
    // With `length` or fewer blocks this returns 0, and window_mean cuts that window to the blocks
    // there are.
    return inputs.levels.size() > length ? inputs.levels.size() - length : 0;
}

double clamp_between(double value, double lower, double upper) {
    return std::min(std::max(value, lower), upper);
}

// The intro ends at the first 4 s window from the audible start whose mean reaches 0.62 x P, but
// no earlier than one phrase after the grid start; if no window does, found stays at the
// audible-start block and the phrase floor decides. Example: a grid start of 0.2 s with 0.5 s
// beats gives a floor of 16.2 s, so a loud window at block 100 (25 s) yields 25 s before snapping.
double find_intro_end(const StructureInputs& inputs) {
    const double loud = 0.62 * inputs.level_p85;
    const std::size_t first = inputs.block_index(inputs.audible_start);
    const std::size_t last = last_window_start(inputs, long_window);
    std::size_t found = first;
    for (std::size_t i = first; i <= last; ++i) {
        if (inputs.window_mean(i, i + long_window) >= loud) {
            found = i;
            break;
        }
    }
    const double time = std::max(inputs.grid_start + inputs.phrase_span,
                                 static_cast<double>(found) * kLevelBlockSeconds);
    // When the first sound comes after 48 s the intro is empty: the upper
    // bound is raised to the audible start so the intro end never precedes
    // the sound.
    const double upper = std::max(inputs.audible_start, std::min(inputs.content_end, 48.0));
    return clamp_between(nearest_downbeat(inputs.downbeats, time), inputs.audible_start, upper);
}

// For each short-window start k up to `last`: whether a window from k on dips
// below 0.38 x P and a later window comes back to 0.72 x P or more.
std::vector<char> find_returns_after_dip(const StructureInputs& inputs, std::size_t last) {
    const double dip = 0.38 * inputs.level_p85;
    const double resume = 0.72 * inputs.level_p85;
    std::vector<char> returns(last + 1);
    bool loud_later = false;
    bool returned = false;
    // Scanning backward lets one pass know whether a loud window lies later; once a dip before one
    // is seen, that start and every earlier one are marked. loud_later is updated after the test,
    // so the return must start after the dip window.
    for (std::size_t k = last + 1; k-- > 0;) {
        const double mean = inputs.window_mean(k, k + short_window);
        returned = returned || (mean < dip && loud_later);
        returns[k] = returned;
        loud_later = loud_later || mean >= resume;
    }
    return returns;
}

// Starts from one phrase before the content end, but not before the intro end. It then takes the
// first block, from the later of the intro end and 60% of the content end, that passes three
// tests: its 4 s window is below 0.68 x P, the rest of the track averages below 0.72 x P, and no
// dip-and-return follows.
double find_outro_start(const StructureInputs& inputs, double intro_end) {
    const double content_end = inputs.content_end;
    const double p85 = inputs.level_p85;
    double time = std::max(intro_end, content_end - inputs.phrase_span);
    const std::size_t first = inputs.block_index(std::max(intro_end, 0.6 * content_end));
    const std::size_t last = last_window_start(inputs, long_window);
    if (first < last) {
        // Every start tested here lies before the last short window.
        const std::vector<char> returns =
            find_returns_after_dip(inputs, last_window_start(inputs, short_window));
        for (std::size_t j = first; j < last; ++j) {
            if (inputs.window_mean(j, j + long_window) < 0.68 * p85 &&
                inputs.window_mean(j, inputs.levels.size()) < 0.72 * p85 &&
                (p85 <= 0.0 || !returns[j])) {
                time = static_cast<double>(j) * kLevelBlockSeconds;
                break;
            }
        }
    }
    return clamp_between(nearest_downbeat(inputs.downbeats, time), intro_end, content_end);
}

std::vector<double> find_phrase_boundaries(const StructureInputs& inputs, double intro_end,
                                           double outro_start) {
    std::vector<double> values{inputs.grid_start};
    for (double step = 1.0;; step += 1.0) {
        const double value = inputs.grid_start + step * inputs.phrase_span;
        if (!(value < inputs.content_end)) {
            break;
        }
        values.push_back(value);
    }
    values.push_back(intro_end);
    values.push_back(outro_start);
    if (inputs.content_end - 0.05 > outro_start) {
        values.push_back(inputs.content_end);
    }
    std::ranges::sort(values, [](double a, double b) { return std::strong_order(a, b) < 0; });

    // Values less than 0.05 s after the last kept one are dropped; e.g. sorted 0.2, 16.2, 16.2,
    // 32.2, 32.22, 40 keeps 0.2, 16.2, 32.2, 40.
    std::vector<double> kept;
    kept.reserve(values.size());
    for (const double value : values) {
        if (kept.empty() || !(value - kept.back() < 0.05)) {
            kept.push_back(value);
        }
    }
    return kept;
}

// Each adjacent pair of boundaries makes one phrase. Its level averages the blocks from the
// start's block up to the end rounded up to whole blocks, so a partial last block counts.
// Confidence is that level over P, kept in [0, 1], with P floored at 1e-6.
std::vector<Phrase> build_phrases(const StructureInputs& inputs,
                                  const std::vector<double>& boundaries, double intro_end,
                                  double outro_start) {
    std::vector<Phrase> phrases;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const double start = boundaries[i];
        const double end = boundaries[i + 1];
        const std::size_t first = inputs.block_index(start);
        const std::size_t last =
            std::max<std::uint64_t>(ceil_to_count(end / kLevelBlockSeconds), first);
        const double level = inputs.window_mean(first, last);
        const double confidence = std::clamp(level / std::max(inputs.level_p85, 1e-6), 0.0, 1.0);
        const char* type = "body";
        if (intro_end + 0.1 >= end) {
            type = "intro";
        } else if (start >= outro_start - 0.1) {
            type = "outro";
        } else if (level < 0.58 * inputs.level_p85) {
            type = "breakdown";
        }
        phrases.push_back({type, start, end, confidence});
    }
    return phrases;
}

}  // namespace

void analyze_track_structure(TrackAnalysis& track, const LevelProfile& levels) {
    const StructureInputs inputs = gather_structure_inputs(track, levels);
    track.intro_end_time = find_intro_end(inputs);
    track.outro_start_time = find_outro_start(inputs, track.intro_end_time);
    track.phrase_boundaries =
        find_phrase_boundaries(inputs, track.intro_end_time, track.outro_start_time);
    track.phrases = build_phrases(inputs, track.phrase_boundaries, track.intro_end_time,
                                  track.outro_start_time);
    place_mix_points(track, inputs);
}

}  // namespace cadral
