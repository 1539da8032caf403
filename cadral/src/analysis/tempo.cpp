/*
 * Estimates tempo, beats and downbeats from full-band and low-band onset-strength curves.
 * analyze_tempo computes and normalises the curves and passes them to estimate_beat_grid. That
 * function scores autocorrelation lags between 200 and 70 BPM, settles on half, equal or double
 * the best lag and refines it to a fraction of a frame. It then picks the beat phase, places the
 * first beat near the audible start and tracks beats with a slowly adapting period, repeating
 * phase and tracking with the median period when enough corrections occurred. Downbeats take every
 * fourth beat from the bar position with the strongest low-band onsets.
 */
#include "analysis/tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/counting.h"
#include "analysis/four_lane_sum.h"
#include "analysis/onset.h"

namespace cadral {

namespace {

constexpr std::size_t kMinOnsetFrames = 64;
constexpr double kLagSearchSeconds = 180.0;
constexpr double kFirstPhaseSeconds = 30.0;
constexpr double kFastestBpm = 200.0;
constexpr double kSlowestBpm = 70.0;
constexpr double kLowestAcceptedBpm = 60.0;
constexpr double kHighestAcceptedBpm = 220.0;
constexpr std::size_t kBeatsPerBar = 4;
constexpr std::size_t kDownbeatSearchBeats = 256;
// Bounds the beat list when a caller's duration is far beyond the audio.
constexpr double kMaxTrackedSeconds = 86400.0;

// Lags and frame indices are signed 32-bit; NaN gives 0.
std::int32_t to_index(double whole) {
    // std::clamp passes NaN through and converting NaN to an integer is undefined, so NaN is
    // handled first.
    if (std::isnan(whole)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(whole, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Linear interpolation at a real frame position; 0 before the first value
// and from the last index on.
double value_at(std::span<const double> curve, double position) {
    // !(position >= 0.0) also rejects NaN; interpolation reads index + 1, hence the cut at the
    // last index. Example: position 2.25 gives 0.75 x curve[2] + 0.25 x curve[3].
    if (!(position >= 0.0) || position >= static_cast<double>(curve.size()) - 1.0) {
        return 0.0;
    }
    const auto index = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(index);
    return (1.0 - fraction) * curve[index] + fraction * curve[index + 1];
}

// The hottest loop of the lag search.
double dot_product(const double* a, const double* b, std::size_t count) {
    return four_lane_sum(count, [a, b](std::size_t i) { return a[i] * b[i]; });
}

// Normalised autocorrelation of the first `length` values of a curve.
class Autocorrelation {
public:
    // energy_[i] holds the sum of squares of the first i values, so any run's energy is a
    // difference of two entries; `length` must not exceed the curve's size.
    Autocorrelation(std::span<const double> curve, std::size_t length)
        : curve_(curve.first(length)), energy_(length + 1, 0.0) {
        for (std::size_t i = 0; i < length; ++i) {
            energy_[i + 1] = energy_[i] + curve_[i] * curve_[i];
        }
    }

    // Correlates the first size - lag values with the last size - lag values and divides by the
    // root of both runs' energies, so the result lies in [-1, 1]; e.g. 10 values at lag 3 compare
    // [0, 7) with [3, 10). Lags outside (0, size) give 0, and the 1e-12 floor avoids dividing by
    // zero on silent runs.
    double operator()(std::int64_t lag) const {
        const auto length = static_cast<std::int64_t>(curve_.size());
        if (lag <= 0 || lag >= length) {
            return 0.0;
        }
        const auto shift = static_cast<std::size_t>(lag);
        const std::size_t count = curve_.size() - shift;
        const double products = dot_product(curve_.data(), curve_.data() + shift, count);
        const double head = energy_[count];
        const double tail = energy_[curve_.size()] - energy_[shift];
        return products / std::sqrt(std::max(head * tail, 1e-12));
    }

private:
    std::span<const double> curve_;
    std::vector<double> energy_;  // prefix sums of squares
};

// The lags of the range with their autocorrelation and tempo score.
struct LagSearch : LagRange {
    std::vector<double> ac{};      // ac(L) for L = min_lag .. max_lag
    std::vector<double> scores{};  // tempo score of the same lags

    double ac_at(std::int32_t lag) const { return ac[static_cast<std::size_t>(lag - min_lag)]; }
    double score_at(std::int32_t lag) const {
        return scores[static_cast<std::size_t>(lag - min_lag)];
    }
};

// All autocorrelations are filled first so the score pass can read ac(2L) from the table while 2L
// is in range; beyond it ac(2L) is computed directly. The score adds 0.42 x ac(2L), rewarding lags
// whose double also repeats, and 0.08 x a Gaussian prior in BPM centred on 118 with width 75: 118
// BPM adds 0.08, 193 BPM about 0.029.
void score_lags(LagSearch& search, const Autocorrelation& autocorrelation,
                double frames_per_minute) {
    const auto lag_count = static_cast<std::size_t>(search.max_lag - search.min_lag + 1);
    search.ac.resize(lag_count);
    search.scores.resize(lag_count);
    for (std::size_t i = 0; i < lag_count; ++i) {
        search.ac[i] = autocorrelation(search.min_lag + static_cast<std::int64_t>(i));
    }
    for (std::size_t i = 0; i < lag_count; ++i) {
        const std::int64_t lag = search.min_lag + static_cast<std::int64_t>(i);
        const std::int64_t double_lag = 2 * lag;
        const double ac_double =
            double_lag <= search.max_lag
                ? search.ac[static_cast<std::size_t>(double_lag - search.min_lag)]
                : autocorrelation(double_lag);
        const double deviation = (frames_per_minute / static_cast<double>(lag) - 118.0) / 75.0;
        const double prior = std::exp(-(deviation * deviation));
        search.scores[i] = search.ac[i] + 0.42 * ac_double + 0.08 * prior;
    }
}

// Among half, equal and double the best lag, the one whose autocorrelation
// weighted by closeness to 120 BPM is highest; ties keep the earlier factor.
std::int32_t choose_lag_multiple(const LagSearch& search, std::int32_t best_lag,
                                 double frames_per_minute) {
    std::int32_t chosen = best_lag;
    double best_value = -1.0;
    for (const double factor : {0.5, 1.0, 2.0}) {
        // Half a lag is rounded, e.g. 7 gives 4; factors landing outside the searched range are
        // skipped, while factor 1 always stays inside it.
        const std::int32_t lag = to_index(std::round(factor * best_lag));
        if (lag < search.min_lag || lag > search.max_lag) {
            continue;
        }
        // The weight is a Gaussian in octaves from 120 BPM with width 0.7. Example: 140 BPM weighs
        // about 0.95 and its double lag, 70 BPM, about 0.54, so the slower tempo wins only with
        // about 1.76 times the autocorrelation.
        const double octaves = std::log2((frames_per_minute / lag) / 120.0) / 0.7;
        const double value = search.ac_at(lag) * std::exp(-0.5 * (octaves * octaves));
        if (value > best_value) {
            chosen = lag;
            best_value = value;
        }
    }
    return chosen;
}

// Sub-frame lag from a parabola through the neighbouring autocorrelations.
double refine_lag(const LagSearch& search, std::int32_t lag) {
    // The vertex offset 0.5 (y0 - y2) / (y0 - 2 y1 + y2) moves toward the larger neighbour; e.g.
    // 0.4, 0.6, 0.5 give +0.167. It is clamped to half a lag and applied only to interior lags
    // with non-flat curvature.
    double period = lag;
    if (search.min_lag < lag && lag < search.max_lag) {
        const double y0 = search.ac_at(lag - 1);
        const double y1 = search.ac_at(lag);
        const double y2 = search.ac_at(lag + 1);
        const double den = y0 - 2.0 * y1 + y2;
        if (std::abs(den) > 1e-9) {
            period = lag + std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
        }
    }
    return period;
}

// Largest score of a lag more than two away from `lag`; 0 when there is none.
double runner_up_score(const LagSearch& search, std::int32_t lag) {
    // Lags within two of `lag` and NaN scores are skipped; the result feeds the confidence margin.
    double best = 0.0;
    bool found = false;
    for (std::int32_t other = search.min_lag; other <= search.max_lag; ++other) {
        const double score = search.score_at(other);
        if (std::abs(other - lag) > 2 && !std::isnan(score) && (!found || score > best)) {
            best = score;
            found = true;
        }
    }
    return best;
}

struct BeatPhase {
    std::uint64_t phase = 0;
    double score = -1.0;
};

// The phase whose beats land on the strongest onsets before `limit`, by the
// mean onset value; ties keep the earlier phase.
BeatPhase choose_beat_phase(std::span<const double> onset, double period, double limit) {
    // Tests round(period) offsets, at least one, stepping by the real period and interpolating
    // between frames, so each phase costs about limit / period samples; e.g. a period of 21.5
    // frames tests phases 0 to 21. A phase at or past `limit` visits nothing and scores 0.
    const std::uint64_t phases = std::max<std::uint64_t>(1, saturate_to_count(std::round(period)));
    BeatPhase best;
    for (std::uint64_t phase = 0; phase < phases; ++phase) {
        double sum = 0.0;
        std::uint64_t visited = 0;
        for (double t = static_cast<double>(phase); t < limit; t += period) {
            sum += value_at(onset, t);
            ++visited;
        }
        const double score = sum / static_cast<double>(std::max<std::uint64_t>(visited, 1));
        if (score > best.score) {
            best = {phase, score};
        }
    }
    return best;
}

// Moves the phase by whole periods to just before the audible start.
double place_first_beat(std::uint64_t phase, double period, double frames_per_second,
                        double audible_start) {
    // Advances until the next beat would fall at or after 0.15 s before the audible start, then
    // steps back while the start lies more than a period after it. Example at 100 frames per
    // second: phase 10, period 50 frames and audible start 2.0 s move 0.1 s to 1.6 s, since 2.1 s
    // would pass 1.85 s.
    const double period_seconds = period / frames_per_second;
    double start = static_cast<double>(phase) / frames_per_second;
    while (audible_start - 0.15 > start + period_seconds) {
        start += period_seconds;
    }
    while (start > audible_start + period_seconds) {
        start -= period_seconds;
    }
    return std::max(start, 0.0);
}

double median_period(std::vector<double> periods) {
    std::ranges::sort(periods);
    // Takes the upper middle value for an even count; the vector must not be empty, which the
    // caller ensures by requiring more than seven periods.
    return periods[periods.size() / 2];
}

// The one of the four bar positions whose beats carry the most low-band
// onset (with some full-band onset), over the first 256 beats.
std::size_t choose_downbeat_phase(std::span<const double> beat_positions,
                                  std::span<const double> onset,
                                  std::span<const double> low_onset) {
    // beat_positions are onset frames here; the strict comparison keeps the earlier bar position
    // on ties.
    const std::size_t counted = std::min(beat_positions.size(), kDownbeatSearchBeats);
    std::size_t best_phase = 0;
    double best_score = -1.0;
    for (std::size_t phase = 0; phase < kBeatsPerBar; ++phase) {
        double sum = 0.0;
        std::size_t visited = 0;
        for (std::size_t i = phase; i < counted; i += kBeatsPerBar) {
            const double t = beat_positions[i];
            sum += value_at(low_onset, t) + 0.4 * value_at(onset, t);
            ++visited;
        }
        const double score = sum / static_cast<double>(std::max<std::size_t>(visited, 1));
        if (score > best_score) {
            best_phase = phase;
            best_score = score;
        }
    }
    return best_phase;
}

}  // namespace

LagRange tempo_lag_range(double sample_rate) {
    // A lag of L frames means frames_per_minute / L BPM, so the fastest tempo gives the shortest
    // lag. Example at 6000 frames per minute: lags 30 to 86, as 6000 / 70 rounds up from 85.7; the
    // lower bound is never below 2.
    const double frames_per_minute = 60.0 * (sample_rate / static_cast<double>(kOnsetHop));
    return {std::max(2, to_index(std::floor(frames_per_minute / kFastestBpm))),
            to_index(std::ceil(frames_per_minute / kSlowestBpm))};
}

BeatTrack track_beats(std::span<const double> onset_strength, double duration,
                      double frames_per_second, double period, double start_time) {
    // Around each predicted beat the strongest onset within a quarter of the initial period is
    // sought; a peak above 0.15 pulls the period 1% and the position 20% toward the peak's
    // sub-frame centre, and the new period is recorded. The period stays within 3% of its initial
    // value; e.g. period 50 and error +4 give period 50.04 (limits 48.5 to 51.5) and position +
    // 0.8.
    BeatTrack track;
    const double end = duration * frames_per_second + 1e-6;
    double position = start_time * frames_per_second;
    // A start beyond the end gives no beats; the 1e-6 on `end` keeps a beat that lands exactly at
    // the duration.
    if (end < position) {
        return track;
    }
    const double initial = period;
    const double radius = 0.25 * initial;
    const double shortest = initial - 0.03 * initial;
    const double longest = initial + 0.03 * initial;
    const auto count = static_cast<std::int64_t>(onset_strength.size());
    const double last_index = static_cast<double>(onset_strength.size()) - 1.0;

    while (true) {
        track.positions.push_back(std::max(position, 0.0));
        position += period;
        if (position > end) {
            break;
        }
        // Near and past the end of the curve, where the search window or the parabola's neighbours
        // would not fit, beats keep the current period without correction.
        if (position + radius < last_index) {
            const std::int64_t lo =
                std::max<std::int64_t>(to_index(std::floor(position - radius)), 0);
            const std::int64_t hi =
                std::min<std::int64_t>(to_index(std::ceil(position + radius)), count - 1);
            if (lo <= hi) {
                double peak = -1.0;
                std::int64_t peak_index = 0;
                for (std::int64_t i = lo; i <= hi; ++i) {
                    if (onset_strength[i] > peak) {
                        peak = onset_strength[i];
                        peak_index = i;
                    }
                }
                if (peak > 0.15) {
                    double centre = static_cast<double>(peak_index);
                    if (peak_index > 0 && peak_index + 1 < count) {
                        const double before = onset_strength[peak_index - 1];
                        const double after = onset_strength[peak_index + 1];
                        const double den = before - 2.0 * peak + after;
                        if (std::abs(den) > 1e-9) {
                            centre += std::clamp(0.5 * (before - after) / den, -0.5, 0.5);
                        }
                    }
                    const double error = centre - position;
                    period = std::clamp(period + 0.01 * error, shortest, longest);
                    track.periods.push_back(period);
                    position += 0.2 * error;
                }
            }
        }
        // The 20% nudge can push the position past the end; a NaN position also stops here.
        if (!(position <= end)) {
            break;
        }
    }
    return track;
}

BeatGrid estimate_beat_grid(std::span<const double> onset_strength,
                            std::span<const double> low_onset_strength, double sample_rate,
                            double duration, double audible_start) {
    const std::size_t frame_count = onset_strength.size();
    if (frame_count < kMinOnsetFrames || low_onset_strength.size() != frame_count) {
        return {};
    }
    const double fps = sample_rate / static_cast<double>(kOnsetHop);
    const double frames_per_minute = 60.0 * fps;
    const std::size_t lag_frames =
        std::min<std::uint64_t>(frame_count, floor_to_count(kLagSearchSeconds * fps));

    LagSearch search{tempo_lag_range(sample_rate)};
    // A curve shorter than the lags leaves every autocorrelation 0 and the
    // prior alone to decide, but the lag and phase searches still cost as
    // much as the slowest lag. Only at absurd sample rates does that lag
    // outgrow the input's samples; there the search is skipped.
    if (search.max_lag < search.min_lag ||
        static_cast<std::uint64_t>(search.max_lag) > frame_count * kOnsetHop) {
        return {};
    }
    const Autocorrelation autocorrelation(onset_strength, lag_frames);
    score_lags(search, autocorrelation, frames_per_minute);

    std::int32_t best_lag = search.min_lag;
    double best_score = -std::numeric_limits<double>::infinity();
    // The strict comparison keeps the shortest lag among equal scores, and NaN scores never win.
    for (std::int32_t lag = search.min_lag; lag <= search.max_lag; ++lag) {
        if (search.score_at(lag) > best_score) {
            best_score = search.score_at(lag);
            best_lag = lag;
        }
    }
    const std::int32_t chosen_lag = choose_lag_multiple(search, best_lag, frames_per_minute);
    double period = refine_lag(search, chosen_lag);

    const double first_limit = static_cast<double>(
        std::min<std::uint64_t>(floor_to_count(kFirstPhaseSeconds * fps), frame_count));
    BeatPhase phase = choose_beat_phase(onset_strength, period, first_limit);
    double start = place_first_beat(phase.phase, period, fps, audible_start);
    BeatTrack track = track_beats(onset_strength, duration, fps, period, start);

    // With more than seven corrections, their median replaces the period, the phase is chosen over
    // the whole curve and the beats are tracked again.
    if (track.periods.size() > 7) {
        const double median = median_period(track.periods);
        if (median > 0.0) {
            period = median;
        }
        phase = choose_beat_phase(onset_strength, period, static_cast<double>(frame_count));
        start = place_first_beat(phase.phase, period, fps, audible_start);
        track = track_beats(onset_strength, duration, fps, period, start);
    }

    const double bpm = frames_per_minute / period;
    if (!std::isfinite(bpm) || bpm < kLowestAcceptedBpm || bpm > kHighestAcceptedBpm) {
        return {};
    }

    // Beat times go back to frames for the downbeat search, as the grid
    // itself is kept in seconds.
    std::vector<double> beat_times(track.positions.size());
    std::vector<double> beat_frames(track.positions.size());
    for (std::size_t i = 0; i < beat_times.size(); ++i) {
        beat_times[i] = track.positions[i] / fps;
        beat_frames[i] = beat_times[i] * fps;
    }
    const std::size_t downbeat_phase =
        choose_downbeat_phase(beat_frames, onset_strength, low_onset_strength);

    // Every beat time and the first beat move by half of kOnsetFrameLength in seconds; e.g. 2048
    // samples at 44100 Hz would add about 0.023 s.
    const double frame_centre = static_cast<double>(kOnsetFrameLength) / (2.0 * sample_rate);
    BeatGrid grid;
    grid.bpm = bpm;
    grid.beat_interval = 60.0 / bpm;
    grid.first_beat = start + frame_centre;
    for (double& time : beat_times) {
        time += frame_centre;
    }
    // Downbeats are every fourth beat from the chosen bar position, so up to three leading beats
    // are not downbeats; the beats are moved out only after this copy.
    for (std::size_t i = downbeat_phase; i < beat_times.size(); i += kBeatsPerBar) {
        grid.downbeats.push_back(beat_times[i]);
    }
    grid.beats = std::move(beat_times);

    const double score = search.score_at(chosen_lag);
    const double runner_up = runner_up_score(search, chosen_lag);
    // The margin is the lead over the runner-up relative to the score, with 0.05 as the smallest
    // divisor. Example: phase score 0.6, score 0.8 and runner-up 0.6 give margin 0.25 and
    // confidence 0.21 + 0.28 + 0.075 = 0.565.
    const double margin = std::max(0.0, (score - runner_up) / std::max(score, 0.05));
    grid.beat_confidence = std::clamp(0.35 * phase.score + 0.35 * score + 0.3 * margin, 0.0, 1.0);
    return grid;
}

Result<void> analyze_tempo(AnalyzerContext& context, std::span<const float> samples,
                           double sample_rate, TrackAnalysis& analysis) {
    Result<OnsetCurves> curves = compute_onset_strength(context, samples, sample_rate);
    // A failed onset computation returns its error before the analysis is touched.
    if (!curves) {
        return fail(curves.error());
    }
    const double fps = sample_rate / static_cast<double>(kOnsetHop);
    normalize_onset_curve(curves->full, fps);
    normalize_onset_curve(curves->low, fps);

    const double audio_seconds = static_cast<double>(samples.size()) / sample_rate;
    // analysis.duration is used unless it exceeds both 86400 s and the audio's own length.
    const double tracked_duration =
        std::min(analysis.duration, std::max(kMaxTrackedSeconds, audio_seconds));
    BeatGrid grid = estimate_beat_grid(curves->full, curves->low, sample_rate, tracked_duration,
                                       analysis.audible_start_time);
    // The fields are written even for a rejected grid, which then carries a default BeatGrid's
    // values.
    analysis.bpm = grid.bpm;
    analysis.beat_interval = grid.beat_interval;
    analysis.first_beat = grid.first_beat;
    analysis.beat_confidence = grid.beat_confidence;
    analysis.beats = std::move(grid.beats);
    analysis.downbeats = std::move(grid.downbeats);
    return {};
}

}  // namespace cadral
