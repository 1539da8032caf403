/*
 * Estimates a musical key by correlating a 12-bin chroma vector with a major and a minor pitch
 * profile rotated to each of the 12 roots. All 24 candidates are ranked by score, and the best
 * one's margin over the runner-up sets the confidence.
 */
#include "analysis/key.h"

#include <algorithm>
#include <compare>
#include <string_view>

namespace cadral {
namespace {

constexpr std::array<double, 12> major_profile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minor_profile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr std::array<std::string_view, 12> note_names = {
    "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};

double profile_score(const Chroma& chroma, const std::array<double, 12>& profile,
                     std::size_t root) {
    double score = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        // Rotation aligns profile index 0 with chroma[root]: for root 2, chroma[2] meets
        // profile[0] and chroma[1] meets profile[11].
        score += chroma[i] * profile[(i + 12 - root) % 12];
    }
    return score;
}

}  // namespace

void normalize_chroma(Chroma& chroma) {
    double sum = 0.0;
    for (const double value : chroma) {
        sum += value;
    }
    // An all-zero chroma stays zero instead of dividing by zero; otherwise the values then sum to
    // 1.
    if (sum > 0.0) {
        for (double& value : chroma) {
            value /= sum;
        }
    }
}

std::array<KeyCandidate, 24> rank_key_candidates(const Chroma& chroma) {
    std::array<KeyCandidate, 24> candidates;
    for (std::size_t root = 0; root < 12; ++root) {
        const std::string note(note_names[root]);
        // Even slots take major keys and odd slots minor before the sort reorders them.
        candidates[2 * root] = {profile_score(chroma, major_profile, root), note + " major"};
        candidates[2 * root + 1] = {profile_score(chroma, minor_profile, root), note + " minor"};
    }
    // The IEEE total order keeps the sort well defined when a score is NaN;
    // names are unique, so the order is total.
    std::ranges::sort(candidates, [](const KeyCandidate& a, const KeyCandidate& b) {
        const auto by_score = std::strong_order(a.score, b.score);
        if (by_score != 0) {
            return by_score > 0;
        }
        // Equal scores, as an all-zero chroma gives for all 24, fall back to name order, so the
        // ranking never depends on the sort's tie handling.
        return a.name > b.name;
    });
    return candidates;
}

KeyEstimate estimate_key(const Chroma& chroma, double chroma_weight) {
    // A zero, negative or NaN weight gives the default estimate.
    if (!(chroma_weight > 0.0)) {
        return {};
    }
    const auto ranked = rank_key_candidates(chroma);
    const double best = ranked[0].score;
    const double second = ranked[1].score;
    // E.g. best 0.5, second 0.45: 4 · 0.05 / 0.5 = 0.4; the 0.01 floor keeps scores near zero from
    // inflating the ratio.
    const double confidence = std::clamp(4.0 * (best - second) / std::max(best, 0.01), 0.0, 1.0);
    return {ranked[0].name, confidence};
}

}  // namespace cadral
