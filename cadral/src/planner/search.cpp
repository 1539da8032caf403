/*
 * Finds the best transition between two tracks. It matches tempo, picks anchor times from each
 * beat grid inside search bounds, and pairs every outgoing anchor with every incoming anchor and
 * allowed beat length. Combinations that break duration, track-length or region limits are
 * rejected; the survivors are scored, and the winner goes to plan assembly. Spectral summaries are
 * cached per anchor and length, and when diagnostics are on, every scored candidate and the
 * rejection count are kept.
 */
#include "planner/search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "planner/plan_assembly.h"
#include "planner/scoring.h"
#include "planner/tempo_match.h"
#include "types/number_form.h"

namespace cadral {
namespace {

// A closed interval in seconds; lo above hi means empty.
struct SearchBounds {
    double lo = 0.0;
    double hi = 0.0;
};

// One surviving combination, with the indices that locate its source spans.
struct Combination {
    TransitionCandidate candidate;
    // Indices into the anchor lists and the allowed lengths, used as cache keys for span
    // summaries.
    std::size_t outgoing_anchor = 0;
    std::size_t incoming_anchor = 0;
    std::size_t length = 0;
};

// An absent window admits every time; a present one admits its closed range.
bool outside(const std::optional<TimeWindow>& window, double time) {
    return window && (time < window->earliest || time > window->latest);
}

// Bounds from the end window, narrowed by the start window; or the start window alone.
SearchBounds constrained_bounds(const EngineConfig& config, const RegionConstraint& constraint,
                                float ratio) {
    const std::optional<TimeWindow>& start = constraint.start_window;
    const std::optional<TimeWindow>& end = constraint.end_window;
    // Callers reach this only when some window is set, so with no end window the start window
    // exists.
    if (!end) {
        return {start->earliest, start->latest};
    }
    // To end inside the end window, the start must lie between its earliest time minus the longest
    // source span and its latest time minus the shortest. An end window of [100, 110], ratio 1 and
    // durations of 8 to 32 s give starts in [68, 102].
    SearchBounds bounds{end->earliest - ratio * config.max_duration,
                        end->latest - ratio * config.min_duration};
    if (start) {
        bounds.lo = std::max(bounds.lo, start->earliest);
        bounds.hi = std::min(bounds.hi, start->latest);
    }
    return bounds;
}

bool has_window(const RegionConstraint& constraint) {
    return constraint.start_window || constraint.end_window;
}

SearchBounds outgoing_bounds(const EngineConfig& config, const RegionConstraint& constraint,
                             float ratio, double track) {
    // Room for the shortest transition plus the end margin: a 200 s track, an 8 s minimum and a 4
    // s margin give 188 s.
    const double latest_start = track - config.min_duration - config.outgoing_end_margin;
    if (!has_window(constraint)) {
        // A NaN search window limits nothing: fmax ignores it.
        return {std::fmax(track - config.outgoing_search_window, 0.0), latest_start};
    }
    SearchBounds bounds = constrained_bounds(config, constraint, ratio);
    bounds.hi = std::min(bounds.hi, latest_start);
    // Constraint arithmetic can push the lower bound below zero.
    bounds.lo = std::max(bounds.lo, 0.0);
    return bounds;
}

SearchBounds incoming_bounds(const EngineConfig& config, const RegionConstraint& constraint,
                             float ratio, double track) {
    // fmax and fmin ignore a NaN offset or window, which then limits nothing.
    const double offset = std::fmax(config.incoming_start_offset, 0.0);
    SearchBounds bounds{offset, offset + config.incoming_search_window};
    if (has_window(constraint)) {
        bounds = constrained_bounds(config, constraint, ratio);
        // A constrained window replaces the default one entirely but still never starts before the
        // offset.
        bounds.lo = std::max(bounds.lo, offset);
    }
    // Whatever bounds applied, anchors past the incoming track's end are excluded.
    bounds.hi = std::fmin(bounds.hi, track);
    return bounds;
}

// The latest `count` grid times of the window (outgoing) or its earliest
// (incoming), ascending; none when the window is empty.
std::vector<double> anchors_in(const BeatAnalysis& grid, SearchBounds bounds, std::size_t count,
                               bool latest) {
    if (bounds.lo > bounds.hi) {
        return {};
    }
    // With no grid time in range this yields the single time lo, so a non-empty window gives at
    // least one time before trimming.
    std::vector<double> times = select_grid_times(grid, bounds.lo, bounds.hi);
    if (times.size() > count) {
        if (latest) {
            // Outgoing keeps the latest times, nearest its track's end; incoming keeps the
            // earliest.
            times.erase(times.begin(), times.end() - static_cast<std::ptrdiff_t>(count));
        } else {
            times.resize(count);
        }
    }
    return times;
}

// Chooses K so that K * K * lengths stays within max_candidates. With 200 candidates and 3
// lengths, 200 / 3 = 66, floor(sqrt(66)) = 8, and 8 * 8 * 3 = 192. The length count is floored at
// 1 to avoid dividing by zero.
std::size_t anchors_per_side(const EngineConfig& config) {
    const std::uint64_t lengths = std::max<std::uint64_t>(config.allowed_beat_lengths.size(), 1);
    const double root = std::floor(std::sqrt(static_cast<double>(config.max_candidates / lengths)));
    const auto from_root = static_cast<std::uint64_t>(std::max(root, 1.0));
    return static_cast<std::size_t>(std::min(config.max_anchors, from_root));
}

// Region notes come first, then any length list written as "beat lengths [16, 32]", all joined by
// commas. With no notes the text says unconstrained.
std::string no_fit_text(std::uint64_t rejected, double outgoing_track, double incoming_track,
                        const TransitionConstraints& constraints) {
    std::vector<std::string> notes;
    append_region_notes(notes, "outgoing", constraints.outgoing);
    append_region_notes(notes, "incoming", constraints.incoming);
    if (constraints.beat_lengths) {
        std::string note = "beat lengths [";
        for (std::size_t i = 0; i < constraints.beat_lengths->size(); ++i) {
            note += (i == 0 ? "" : ", ") + std::to_string((*constraints.beat_lengths)[i]);
        }
        notes.push_back(note + "]");
    }
    std::string joined;
    for (const std::string& note : notes) {
        joined += (joined.empty() ? "" : ", ") + note;
    }
    return "no transition fits: " + std::to_string(rejected) +
           " combinations were rejected for a " + format_fixed(outgoing_track, 1) +
           "s outgoing track and a " + format_fixed(incoming_track, 1) + "s incoming track, with " +
           (joined.empty() ? "unconstrained" : joined);
}

struct SearchResult {
    std::vector<Combination> combinations;
    std::uint64_t rejected = 0;
};

// Every anchor pair and length in search order, rejected or kept; at most
// `max_candidates` are kept, the excess counting as rejected.
SearchResult combine(const EngineConfig& config, const TransitionConstraints& constraints,
                     const TempoMatch& tempo, std::span<const double> outgoing_anchors,
                     std::span<const double> incoming_anchors, double outgoing_track,
                     double incoming_track) {
    // Loop order (outgoing anchor, incoming anchor, length) fixes the search order. It decides
    // which combinations survive the cap, and which of several equal totals wins later.
    SearchResult result;
    const std::vector<std::uint32_t>& lengths = config.allowed_beat_lengths;
    const double target = tempo.target_bpm;
    const double out_ratio = tempo.outgoing_tempo_ratio;
    const double in_ratio = tempo.incoming_tempo_ratio;
    for (std::size_t i = 0; i < outgoing_anchors.size(); ++i) {
        const double a = outgoing_anchors[i];
        // A negative anchor rejects its whole row, every incoming anchor times every length, so
        // the rejected count still covers every skipped combination.
        if (a < 0.0) {
            result.rejected += incoming_anchors.size() * lengths.size();
            continue;
        }
        for (std::size_t j = 0; j < incoming_anchors.size(); ++j) {
            const double b = incoming_anchors[j];
            if (b < 0.0) {
                result.rejected += lengths.size();
                continue;
            }
            for (std::size_t k = 0; k < lengths.size(); ++k) {
                const std::uint32_t beats = lengths[k];
                // Transition seconds at the target tempo: 16 beats at 128 bpm is 7.5 s. Each side
                // reads d times its ratio of source audio, e.g. 7.5 * 1.02 = 7.65 s.
                const double d = static_cast<double>(beats) * 60.0 / target;
                const double out_end = a + d * out_ratio;
                const double in_end = b + d * in_ratio;
                // Rejected when the length is not in the caller's list, the duration is out of
                // range, or a side's source span runs past its track. The outgoing side must also
                // leave its end margin. A start or end outside a region window rejects it too.
                const bool rejected = (constraints.beat_lengths &&
                                       std::ranges::find(*constraints.beat_lengths, beats) ==
                                           constraints.beat_lengths->end()) ||
                                      d < config.min_duration || d > config.max_duration ||
                                      out_end + config.outgoing_end_margin > outgoing_track ||
                                      in_end > incoming_track ||
                                      outside(constraints.outgoing.start_window, a) ||
                                      outside(constraints.outgoing.end_window, out_end) ||
                                      outside(constraints.incoming.start_window, b) ||
                                      outside(constraints.incoming.end_window, in_end);
                // Once the cap is reached, even valid combinations are counted as rejected.
                if (rejected || result.combinations.size() >= config.max_candidates) {
                    ++result.rejected;
                    continue;
                }
                result.combinations.push_back(Combination{
                    .candidate = {a, b, d, beats, tempo.target_bpm, tempo.outgoing_tempo_ratio,
                                  tempo.incoming_tempo_ratio, tempo.tempo_matched},
                    .outgoing_anchor = i,
                    .incoming_anchor = j,
                    .length = k,
                });
            }
        }
    }
    return result;
}

// Span summaries depend only on the anchor and the length, so the K * K * L
// candidates share K * L summaries per side.
class SpanSummaries {
public:
    // One slot per anchor and length, laid out anchor-major and filled on first use.
    SpanSummaries(const SpectralWindow& window, std::size_t anchors, std::size_t lengths,
                  float transient_threshold)
        : window_(window),
          lengths_(lengths),
          threshold_(transient_threshold),
          cache_(anchors * lengths) {}

    // start and span are read only on a slot's first request. That works here because the span
    // depends only on the length (fixed target tempo) and the side's fixed ratio, while the start
    // depends only on the anchor.
    const SpectralSummary& get(std::size_t anchor, std::size_t length, double start, double span) {
        std::optional<SpectralSummary>& slot = cache_[anchor * lengths_ + length];
        if (!slot) {
            slot = summarize_spectral_window(window_.frames, start, start + span, threshold_);
        }
        return *slot;
    }

private:
    // Held by reference, so the spectral window must outlive the cache.
    const SpectralWindow& window_;
    std::size_t lengths_;
    float threshold_;
    std::vector<std::optional<SpectralSummary>> cache_;
};

// Without pitch preservation, a rate change shifts pitch by 12 * log2(ratio) semitones; a ratio of
// 1.06 gives about 1.0. A non-positive ratio gives 0.
float pitch_shift(const EngineConfig& config, float ratio) {
    return !config.preserve_pitch && ratio > 0.0f ? 12.0f * std::log2(ratio) : 0.0f;
}

}  // namespace

Result<TransitionPlan> plan_transition(const TransitionEngine& engine, const PlanRequest& request) {
    const EngineConfig& config = engine.config;
    const TransitionConstraints& constraints = request.constraints;
    const double outgoing_track = request.outgoing_audio.duration_seconds();
    const double incoming_track = request.incoming_audio.duration_seconds();

    // Unmatched, it plays both sides at the outgoing tempo with ratios 1.
    const TempoMatch tempo =
        match_tempo(config, request.outgoing_beats.bpm, request.incoming_beats.bpm);

    const std::size_t per_side = anchors_per_side(config);
    const std::vector<double> outgoing_anchors = anchors_in(
        request.outgoing_beats,
        outgoing_bounds(config, constraints.outgoing, tempo.outgoing_tempo_ratio, outgoing_track),
        per_side, true);
    const std::vector<double> incoming_anchors = anchors_in(
        request.incoming_beats,
        incoming_bounds(config, constraints.incoming, tempo.incoming_tempo_ratio, incoming_track),
        per_side, false);

    // A non-positive target tempo leaves durations undefined, so nothing is tried and the failure
    // text reports zero rejections.
    SearchResult search;
    if (tempo.target_bpm > 0.0f) {
        search = combine(config, constraints, tempo, outgoing_anchors, incoming_anchors,
                         outgoing_track, incoming_track);
    }
    if (search.combinations.empty()) {
        return fail(EngineError::no_viable_transition(
            no_fit_text(search.rejected, outgoing_track, incoming_track, constraints)));
    }

    const std::size_t lengths = config.allowed_beat_lengths.size();
    const float threshold = config.analysis.transient_threshold;
    // The caches are sized from the trimmed anchor lists, matching the indices that combine
    // recorded.
    SpanSummaries outgoing_spans(request.outgoing_spectrum, outgoing_anchors.size(), lengths,
                                 threshold);
    SpanSummaries incoming_spans(request.incoming_spectrum, incoming_anchors.size(), lengths,
                                 threshold);
    std::vector<CandidateScore> scored;
    if (config.diagnostics) {
        scored.reserve(search.combinations.size());
    }
    CandidateScore winner;
    std::size_t chosen = 0;
    // Starts at lowest rather than zero so that a negative total can still win.
    float best_total = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < search.combinations.size(); ++i) {
        const Combination& combination = search.combinations[i];
        const TransitionCandidate& c = combination.candidate;
        const SpectralSummary& out_span =
            outgoing_spans.get(combination.outgoing_anchor, combination.length, c.outgoing_start,
                               c.duration * c.outgoing_tempo_ratio);
        const SpectralSummary& in_span =
            incoming_spans.get(combination.incoming_anchor, combination.length, c.incoming_start,
                               c.duration * c.incoming_tempo_ratio);
        CandidateScore score = score_candidate(
            config, c, {request.outgoing_beats, request.outgoing_spectrum, out_span},
            {request.incoming_beats, request.incoming_spectrum, in_span});
        // Strictly greater: the earliest of equal totals wins, and a NaN total
        // never wins against a number.
        const bool better = score.total > best_total;
        if (better) {
            best_total = score.total;
        }
        // The first candidate is taken regardless, so a NaN first total still yields a plan.
        // chosen indexes combinations, which equals its position in scored.
        if (better || i == 0) {
            chosen = i;
            winner = score;
        }
        if (config.diagnostics) {
            scored.push_back(std::move(score));
        }
    }

    const TransitionCandidate& best = winner.candidate;
    // incoming_bpm is the folded tempo, consistent with the target and ratios rather than the
    // grid's raw bpm.
    const ChosenTransition choice{
        .outgoing_start = best.outgoing_start,
        .incoming_start = best.incoming_start,
        .duration = best.duration,
        .beats = best.beats,
        .outgoing_bpm = request.outgoing_beats.bpm,
        .incoming_bpm = tempo.incoming_bpm,
        .target_bpm = best.target_bpm,
        .outgoing_tempo_ratio = best.outgoing_tempo_ratio,
        .incoming_tempo_ratio = best.incoming_tempo_ratio,
        .outgoing_pitch_semitones = pitch_shift(config, best.outgoing_tempo_ratio),
        .incoming_pitch_semitones = pitch_shift(config, best.incoming_tempo_ratio),
        .strategy = winner.strategy,
    };
    auto plan = assemble_transition_plan(config, request.outgoing_audio, request.incoming_audio,
                                         choice, request.channels, request.sample_rate);
    // An assembly failure is returned as is, without diagnostics.
    if (!plan) {
        return plan;
    }
    if (config.diagnostics) {
        plan->diagnostics = PlanDiagnostics{
            .candidates = std::move(scored),
            .chosen_index = chosen,
            .rejected_combinations = search.rejected,
        };
    }
    return plan;
}

}  // namespace cadral
