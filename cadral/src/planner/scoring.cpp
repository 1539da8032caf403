/*
 * Rates one transition candidate on nine partial scores drawn from both sides' beat grids,
 * analysed windows and span summaries, then combines them into a weighted mean using the config's
 * weights. Beat and phrase scores find the nearest grid time by binary search and fall off
 * linearly over half a beat. Tempo scoring maps the larger ratio deviation onto bands set by the
 * config's preferred, acceptable and maximum deviations. The spectral score, computed first, also
 * drives the choice of mixing strategy.
 */
#include "planner/scoring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cadral {
namespace {

// Tempo bands narrower than this count as zero-width, so the interpolation below never divides by
// a near-zero span.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// Index of the time nearest to t: the first time when none lies before t,
// else the one before t unless the next is strictly closer. `times` is
// ascending and not empty.
std::size_t nearest_index(std::span<const double> times, double t) {
    // p is the first time not below t. For times {1, 2, 3} and t = 2.4, p = 2 (time 3); 3 is 0.6
    // away and 2 is 0.4 away, so index 1 is returned.
    const auto p = static_cast<std::size_t>(std::ranges::lower_bound(times, t) - times.begin());
    if (p == 0) {
        return 0;
    }
    // p equal to the size means t lies past the last time, which is then the nearest.
    if (p < times.size() && std::abs(times[p] - t) < std::abs(times[p - 1] - t)) {
        return p;
    }
    return p - 1;
}

// 1 on the time, falling to 0 half a beat away.
double proximity(double time, double t, double tolerance) {
    // With a tolerance of 0.25 s, a time 0.1 s off gives 0.6, and a time 0.25 s or more away gives
    // 0.
    return std::fmax(0.0, 1.0 - std::abs(time - t) / tolerance);
}

// At 120 bpm this is 0.5 * 60 / 120 = 0.25 s. A zero bpm makes it infinite.
double half_beat(const BeatAnalysis& grid) { return 0.5 * 60.0 / static_cast<double>(grid.bpm); }

float beat_snap(const BeatAnalysis& grid, double t) {
    const double tolerance = half_beat(grid);
    // An infinite, negative or NaN tolerance scores 0, as does an empty grid. The negated
    // comparison is what catches NaN.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance) || grid.beats.empty()) {
        return 0.0f;
    }
    return static_cast<float>(proximity(grid.beats[nearest_index(grid.beats, t)], t, tolerance));
}

// Closeness to a downbeat, weighted by where that downbeat sits in a phrase.
float phrase_value(const BeatAnalysis& grid, std::uint32_t bars_per_phrase, double t) {
    // Without downbeats the bar position is unknown, so a neutral 0.5 is returned.
    if (grid.downbeats.empty()) {
        return 0.5f;
    }
    const std::size_t j = nearest_index(grid.downbeats, t);
    const double tolerance = half_beat(grid);
    const float near =
        tolerance <= 0.0 ? 0.0f : static_cast<float>(proximity(grid.downbeats[j], t, tolerance));
    // A window always has at least one bar per phrase; guard the modulo anyway.
    const std::uint64_t phrase = std::max<std::uint32_t>(bars_per_phrase, 1);
    // Phrases are counted from the first downbeat, so j % phrase is the bar within its phrase. The
    // first bar keeps full weight, the middle bar of an even phrase gets 0.7 and any other bar
    // 0.4. With 4 bars per phrase, j = 8 gives 1.0, j = 6 gives 0.7 and j = 5 gives 0.4.
    float factor = 0.4f;
    if (j % phrase == 0) {
        factor = 1.0f;
    } else if (phrase % 2 == 0 && j % phrase == phrase / 2) {
        factor = 0.7f;
    }
    return near * factor;
}

// Unmatched candidates get a flat 0.35. Matched ones score 1 up to the preferred deviation, fall
// linearly to 0.6 at the acceptable one and to 0.2 at the maximum, then 0 beyond it. With
// preferred 0.02, acceptable 0.06 and deviation 0.04, the score is 1 - 0.4 * 0.5 = 0.8.
float tempo_compatibility(const EngineConfig& config, const TransitionCandidate& candidate) {
    if (!candidate.tempo_matched) {
        return 0.35f;
    }
    const float deviation = std::fmax(std::abs(candidate.outgoing_tempo_ratio - 1.0f),
                                      std::abs(candidate.incoming_tempo_ratio - 1.0f));
    const float preferred = config.preferred_ratio_deviation;
    const float acceptable = config.acceptable_ratio_deviation;
    const float most = config.max_ratio_deviation;
    if (deviation <= preferred) {
        return 1.0f;
    }
    if (deviation <= acceptable) {
        // A zero-width band jumps straight to its lower end and does not divide.
        if (acceptable - preferred <= kFloatEpsilon) {
            return 0.6f;
        }
        return 1.0f -
               0.4f * std::clamp((deviation - preferred) / (acceptable - preferred), 0.0f, 1.0f);
    }
    if (deviation <= most) {
        if (most - acceptable <= kFloatEpsilon) {
            return 0.2f;
        }
        // With acceptable 0.06, maximum 0.08 and deviation 0.07, the score is 0.6 - 0.4 * 0.5 =
        // 0.4.
        return 0.6f - 0.4f * std::clamp((deviation - acceptable) / (most - acceptable), 0.0f, 1.0f);
    }
    return 0.0f;
}

float spectral_compatibility(const SpectralSummary& out, const SpectralSummary& in) {
    // Consider lows 0.6 vs 0.2, mids 0.2 vs 0.6 and equal highs. The distance is 0.8, halved to
    // 0.4, so the band score is 0.6. Identical splits score 1.
    const float band_distance = std::abs(out.low_share - in.low_share) +
                                std::abs(out.mid_share - in.mid_share) +
                                std::abs(out.high_share - in.high_share);
    const float band = 1.0f - std::fmin(1.0f, 0.5f * band_distance);
    float bright = 0.5f;
    // Centroids are compared in octaves: 1 kHz against 2 kHz is one octave and scores 0.5, while
    // two octaves or more score 0. A centroid at or below 1 Hz leaves the neutral 0.5.
    if (out.centroid_hz > 1.0f && in.centroid_hz > 1.0f) {
        bright =
            1.0f - std::fmin(1.0f, 0.5f * std::abs(std::log2(out.centroid_hz / in.centroid_hz)));
    }
    return 0.5f * (band + bright);
}

TransitionStrategy choose_strategy(const EngineConfig& config, const TransitionCandidate& candidate,
                                   const SpectralSummary& out, const SpectralSummary& in,
                                   float spectral) {
    // The order of tests matters. Short candidates always fade. Unmatched tempo rules out the
    // beat-synced strategies. Only matched candidates with heavy low end on both sides swap bass.
    // Contrasting spectra blend through filters.
    if (candidate.duration <= config.short_fade_max_duration) {
        return TransitionStrategy::ShortFade;
    }
    const bool contrasting = spectral < config.blend_spectral_threshold;
    if (!candidate.tempo_matched) {
        return contrasting ? TransitionStrategy::FilteredBlend
                           : TransitionStrategy::EqualPowerCrossfade;
    }
    if (out.low_share >= config.bass_swap_min_low_share &&
        in.low_share >= config.bass_swap_min_low_share) {
        return TransitionStrategy::BassSwap;
    }
    return contrasting ? TransitionStrategy::FilteredBlend
                       : TransitionStrategy::BeatmatchedCrossfade;
}

}  // namespace

CandidateScore score_candidate(const EngineConfig& config, const TransitionCandidate& candidate,
                               const ScoredSide& outgoing, const ScoredSide& incoming) {
    const SpectralSummary& out = outgoing.span;
    const SpectralSummary& in = incoming.span;
    CandidateScore score;
    score.candidate = candidate;

    score.beat_alignment = (beat_snap(outgoing.grid, candidate.outgoing_start) +
                            beat_snap(incoming.grid, candidate.incoming_start)) /
                           2.0f;

    // Beats in one outgoing phrase, e.g. 4 per bar * 4 bars = 16. A 32-beat candidate spans whole
    // phrases and adds 0.3; a 24-beat one adds 0.12. A zero product skips the modulo. The score
    // thus tops out at 0.7 + 0.3 = 1.
    const std::uint64_t phrase_beats =
        static_cast<std::uint64_t>(outgoing.window.beats_per_bar) * outgoing.window.bars_per_phrase;
    const float whole_phrases =
        phrase_beats > 0 && candidate.beats % phrase_beats == 0 ? 0.3f : 0.12f;
    score.phrase_alignment = 0.7f *
                                 (phrase_value(outgoing.grid, outgoing.window.bars_per_phrase,
                                               candidate.outgoing_start) +
                                  phrase_value(incoming.grid, incoming.window.bars_per_phrase,
                                               candidate.incoming_start)) /
                                 2.0f +
                             whole_phrases;

    score.tempo_compatibility = tempo_compatibility(config, candidate);
    score.spectral_compatibility = spectral_compatibility(out, in);
    // Equal RMS scores 1, 6 dB apart scores 0.5, and 12 dB or more scores 0.
    score.loudness_compatibility = 1.0f - std::fmin(1.0f, std::abs(out.rms_db - in.rms_db) / 12.0f);
    // Each term is 1 unless the outgoing level rises or the incoming level falls; a slope of 6 in
    // that direction halves the term.
    score.energy_flow = 0.5f * (1.0f / (1.0f + std::fmax(0.0f, out.level_slope) / 6.0f) +
                                1.0f / (1.0f + std::fmax(0.0f, -in.level_slope) / 6.0f));
    // Densities of 0.5 on both sides give 4 * 0.25 = 1, so the score is 0.
    score.transient_compatibility =
        1.0f - std::clamp(4.0f * out.transient_density * in.transient_density, 0.0f, 1.0f);
    // The smaller low share decides: 0.35 scores 0.5, and 0.7 or more scores 0.
    score.low_end_compatibility =
        1.0f - std::clamp(std::fmin(out.low_share, in.low_share) / 0.7f, 0.0f, 1.0f);
    // Both counts are floored at 1 and compared in octaves: 32 beats against a preferred 16 is one
    // octave and scores 0.5.
    const float length_ratio = std::fmax(static_cast<float>(candidate.beats), 1.0f) /
                               std::fmax(static_cast<float>(config.preferred_beats), 1.0f);
    score.length_preference = 1.0f - std::fmin(1.0f, 0.5f * std::abs(std::log2(length_ratio)));

    // partial[k] is paired with config.weights[k], so this order decides which weight applies to
    // which score.
    const float partial[kScoreCount] = {
        score.beat_alignment,          score.phrase_alignment,       score.tempo_compatibility,
        score.spectral_compatibility,  score.loudness_compatibility, score.energy_flow,
        score.transient_compatibility, score.low_end_compatibility,  score.length_preference,
    };
    float weighted = 0.0f;
    float weight_sum = 0.0f;
    for (std::size_t k = 0; k < kScoreCount; ++k) {
        weighted += config.weights[k] * partial[k];
        weight_sum += config.weights[k];
    }
    // Dividing by the weight sum makes the total a weighted mean, so scaling every weight by one
    // factor leaves it unchanged.
    score.total = weighted / weight_sum;
    score.strategy = choose_strategy(config, candidate, out, in, score.spectral_compatibility);
    return score;
}

}  // namespace cadral
