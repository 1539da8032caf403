/*
 * Measures levels from a track's mono samples. measure_levels builds the 0.25 s RMS envelope, its
 * 0.05 and 0.85 quantiles and two thresholds from them. find_audible_start, find_content_end,
 * measure_loudness and build_energy_curve read that profile, and find_content_end also takes the
 * window_end of the audible start. find_energy_cliff builds its own 0.05 s envelope and falls back
 * to the content end it is given, so that end is found first.
 */
#include "analysis/levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

#include "analysis/counting.h"
#include "analysis/four_lane_sum.h"
#include "analysis/mean.h"

namespace cadral {

namespace {

constexpr double kFineBlockSeconds = 0.05;
constexpr std::size_t kAudibleWindow = 6;  // 1.5 s of level blocks
// Four of the six blocks in a window must reach the silence threshold.
constexpr std::size_t kAudibleCount = 2 * kAudibleWindow / 3;
constexpr double kFloorDb = -70.0;

// Never 0 samples: 0.25 s at 44100 Hz gives 11025, and a rate too low for one sample per block
// still gives 1.
std::size_t block_length_for(double sample_rate, double seconds) {
    return std::max<std::size_t>(1, floor_to_count(seconds * sample_rate));
}

// Largest value, NaN ignored; 0 for an empty range (levels are never negative).
double max_level(std::span<const double> levels) {
    double largest = 0.0;
    for (const double level : levels) {
        largest = std::max(largest, level);
    }
    return largest;
}

double sum_of_squares(std::span<const float> samples) {
    return four_lane_sum(samples.size(), [samples](std::size_t i) {
        const double value = samples[i];
        return value * value;
    });
}

double level_db(double level) { return level > 1e-9 ? 20.0 * std::log10(level) : kFloorDb; }

}  // namespace

// Compares the bit patterns of the magnitudes, which order like their values
// and vectorise.
float peak_magnitude(std::span<const float> samples) {
    constexpr std::int32_t kInfinityBits = 0x7f800000;
    std::int32_t peak_bits = 0;
    for (const float sample : samples) {
        std::int32_t bits = std::bit_cast<std::int32_t>(sample) & 0x7fffffff;
        // Patterns above that of infinity are NaNs and drop to 0, so a NaN never becomes the peak.
        bits = bits > kInfinityBits ? 0 : bits;
        peak_bits = bits > peak_bits ? bits : peak_bits;
    }
    return std::bit_cast<float>(peak_bits);
}

std::vector<double> compute_rms_envelope(std::span<const float> samples, std::size_t block_length) {
    block_length = std::max<std::size_t>(block_length, 1);
    // Rounds up: 10 samples in blocks of 4 give 3 blocks, the last of 2. No block is empty, so the
    // mean square never divides by 0; no samples give an empty envelope.
    const std::size_t blocks =
        samples.size() / block_length + (samples.size() % block_length != 0 ? 1 : 0);
    std::vector<double> envelope(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::span<const float> block = samples.subspan(
            b * block_length, std::min(block_length, samples.size() - b * block_length));
        envelope[b] = std::sqrt(sum_of_squares(block) / static_cast<double>(block.size()));
    }
    return envelope;
}

double compute_quantile(std::span<const double> values, double q) {
    if (values.empty()) {
        return 0.0;
    }
    std::vector<double> sorted(values.begin(), values.end());
    const double clamped = std::isnan(q) ? 0.0 : std::clamp(q, 0.0, 1.0);
    // Index floor((n - 1) x q): 21 values at q = 0.05 give index 1; a NaN q takes the smallest.
    const auto index = floor_to_count(static_cast<double>(sorted.size() - 1) * clamped);
    const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(index);
    // strong_order is a total order, so NaN levels take a place (positive NaNs after +inf) and
    // nth_element keeps a valid ordering.
    std::nth_element(sorted.begin(), nth, sorted.end(),
                     [](double a, double b) { return std::strong_order(a, b) < 0; });
    return *nth;
}

LevelProfile measure_levels(std::span<const float> samples, double sample_rate) {
    LevelProfile levels;
    levels.envelope =
        compute_rms_envelope(samples, block_length_for(sample_rate, kLevelBlockSeconds));
    levels.p05 = compute_quantile(levels.envelope, 0.05);
    levels.p85 = compute_quantile(levels.envelope, 0.85);
    // fmin/fmax skip a NaN operand, so a NaN level never lowers the floors.
    levels.silence_threshold = std::fmax(
        0.1 * levels.p85, std::fmax(0.0025, std::fmin(2.6 * levels.p05, 0.28 * levels.p85)));
    // With p05 = 0.01 and p85 = 0.2 the silence threshold is max(0.02, max(0.0025, min(0.026,
    // 0.056))) = 0.026 and the quiet threshold max(0.0015, min(0.0065, 0.008)) = 0.0065.
    levels.quiet_threshold =
        std::fmax(0.0015, std::fmin(0.25 * levels.silence_threshold, 0.04 * levels.p85));
    return levels;
}

AudibleStart find_audible_start(const LevelProfile& levels) {
    const std::span<const double> envelope = levels.envelope;
    const double threshold = levels.silence_threshold;
    // Input shorter than one window keeps the defaults: start 0, confidence 0.
    if (envelope.size() < kAudibleWindow) {
        return {};
    }
    // Takes the first 1.5 s window, stepping one block, with four audible blocks and a peak of at
    // least 1.45 x the threshold.
    for (std::size_t i = 0; i + kAudibleWindow <= envelope.size(); ++i) {
        const std::span<const double> window = envelope.subspan(i, kAudibleWindow);
        const auto audible =
            std::ranges::count_if(window, [threshold](double level) { return level >= threshold; });
        if (static_cast<std::size_t>(audible) >= kAudibleCount &&
            max_level(window) >= 1.45 * threshold) {
            const double spread = std::max(levels.p85 - levels.p05, 1e-6);
            // Block 8 gives 1.9 s, never below 0; confidence places the window mean between p05
            // and p85, the spread kept above 0.
            return {
                .time = std::max(0.0, static_cast<double>(i) * kLevelBlockSeconds - 0.1),
                .pickup_confidence = std::clamp((mean_of(window) - levels.p05) / spread, 0.0, 1.0),
                .window_end = i + kAudibleWindow,
            };
        }
    }
    return {};
}

double find_content_end(const LevelProfile& levels, double duration, const AudibleStart& audible) {
    const std::span<const double> envelope = levels.envelope;
    const std::size_t n = envelope.size();
    // k ends one past the last block that reaches the quiet threshold; a NaN block counts as below
    // it.
    std::size_t k = n;
    while (k > 0 && !(envelope[k - 1] >= levels.quiet_threshold)) {
        --k;
    }
    const double end = static_cast<double>(k) * kLevelBlockSeconds;
    // At least 0.35 s of trailing quiet ends the content there: last audible block 700 gives
    // 175.25 s against a 180 s duration.
    if (duration - end >= 0.35) {
        return std::max(end, 0.0);
    }
    // Sound reaches the end: take the last window that is still clearly
    // audible. Near the threshold that test can fail on every window after
    // the audible start; the sound then lasts to the end.
    const double threshold = levels.silence_threshold;
    // e stays at or above 7, so it cannot wrap at 0; an envelope shorter than last_end skips the
    // loop and returns the duration.
    const std::size_t last_end = std::max(kAudibleWindow + 1, audible.window_end);
    for (std::size_t e = n; e >= last_end; --e) {
        const std::span<const double> window = envelope.subspan(e - kAudibleWindow, kAudibleWindow);
        const auto audible_blocks =
            std::ranges::count_if(window, [threshold](double level) { return level >= threshold; });
        // Half the window's blocks must reach the threshold and its mean 0.85 of it; the end is
        // then e blocks, capped at the duration.
        if (static_cast<std::size_t>(audible_blocks) >= kAudibleWindow / 2 &&
            mean_of(window) >= 0.85 * threshold) {
            return std::min(duration, static_cast<double>(e) * kLevelBlockSeconds);
        }
    }
    return duration;
}

double find_energy_cliff(std::span<const float> samples, double sample_rate,
                         const LevelProfile& levels, double duration, double content_end) {
    const std::vector<double> fine =
        compute_rms_envelope(samples, block_length_for(sample_rate, kFineBlockSeconds));
    const std::span<const double> f = fine;
    const std::size_t m = f.size();
    // Only the last 45% is searched: 200 s starts at fine block 2200.
    const std::uint64_t search_start = floor_to_count(0.55 * duration / kFineBlockSeconds);
    if (search_start >= m) {
        return content_end;
    }
    const auto s0 = static_cast<std::size_t>(search_start);
    const double quiet = levels.quiet_threshold;
    const double p85 = levels.p85;
    const double loud = 2.0 * quiet;
    constexpr std::size_t kSideBlocks = 40;  // 2 s on each side of a gap
    constexpr std::size_t kTailBlocks = 60;  // the last 3 s
    const std::size_t tail_start = m > kTailBlocks ? m - kTailBlocks : 0;
    const std::size_t tail_end = std::min(tail_start + kTailBlocks, m);

    // A NaN level counts as quiet, so every run advances the scan.
    const auto is_quiet = [quiet](double level) { return !(level >= quiet); };

    // Whether the music returns to `resume` after the gap ending at `gap_end`:
    // some window from there on, or the tail, has a mean that reaches it.
    // Rather than test each window again for every gap (quadratic on a long
    // sparse tail), keep the highest window mean from each start on, made on
    // first use; fmax skips NaN means, which reach no level.
    std::vector<double> highest_mean_from;
    const auto comes_back = [&](std::size_t gap_end, double resume) {
        if (highest_mean_from.empty() && s0 < tail_start) {
            // Built once: entry s - s0 is the highest mean of the 3 s windows starting from s up
            // to tail_start - 1, and the last entry is a NaN that fmax passes over. A scan
            // starting inside the tail never calls this lambda.
            highest_mean_from.assign(tail_start - s0 + 1, std::numeric_limits<double>::quiet_NaN());
            for (std::size_t s = tail_start; s-- > s0;) {
                const double mean = mean_of(f.subspan(s, std::min(s + kTailBlocks, m) - s));
                highest_mean_from[s - s0] = std::fmax(mean, highest_mean_from[s - s0 + 1]);
            }
        }
        if (gap_end < tail_start && highest_mean_from[gap_end - s0] >= resume) {
            return true;
        }
        return mean_of(f.subspan(tail_start, tail_end - tail_start)) >= resume;
    };

    double best_gap = 0.0;
    std::size_t best_start = 0;
    bool found = false;
    std::size_t i = s0;
    while (i < m) {
        if (!is_quiet(f[i])) {
            ++i;
            continue;
        }
        const std::size_t qs = i;
        std::size_t qe = qs + 1;
        while (qe < m && is_quiet(f[qe])) {
            ++qe;
        }
        i = qe;
        const double gap = static_cast<double>(qe - qs) * kFineBlockSeconds;
        // A gap must last 0.3 s (6 fine blocks) and end at least 4 s before the duration; a NaN
        // duration fails.
        if (gap < 0.3 || !(duration - 4.0 >= static_cast<double>(qe) * kFineBlockSeconds)) {
            continue;
        }
        const std::size_t before_start = qs > kSideBlocks ? qs - kSideBlocks : 0;
        const double before = max_level(f.subspan(before_start, qs - before_start));
        const double after = max_level(f.subspan(qe, std::min(qe + kSideBlocks, m) - qe));
        // Both 2 s sides must peak at twice the quiet threshold; an empty side peaks at 0 and
        // fails.
        if (!(before >= loud && after >= loud)) {
            continue;
        }
        const double mean_gap = mean_of(f.subspan(qs, qe - qs));
        // comes_back, the costliest test, runs only for an early gap well below a positive p85
        // that ends before the tail; music returning to 0.72 x p85, or 1.8 x the gap mean if
        // higher, rules the gap out.
        const bool candidate = 0.8 * content_end <= static_cast<double>(qs) * kFineBlockSeconds ||
                               p85 <= 0.0 || mean_gap >= 0.38 * p85 || qe - 1 >= tail_start ||
                               !comes_back(qe, std::fmax(0.72 * p85, 1.8 * mean_gap));
        // The longest candidate wins; an equal later gap keeps the earlier one.
        if (candidate && gap > best_gap) {
            best_gap = gap;
            best_start = qs;
            found = true;
        }
    }
    if (!found) {
        return content_end;
    }
    // Back to the end of the last clearly loud block before the gap.
    const double level2 = std::fmax(2.0 * quiet, 0.65 * p85);
    auto j = static_cast<std::int64_t>(best_start) - 1;
    // Walks back at most 80 fine blocks (4 s), not before the search start, over blocks below
    // level2; a loud block 2500 stopping it gives 125.05 s.
    for (int walked = 0; walked < 80 && j >= static_cast<std::int64_t>(s0) &&
                         f[static_cast<std::size_t>(j)] < level2;
         ++walked) {
        --j;
    }
    return static_cast<double>(j + 1) * kFineBlockSeconds;
}

LoudnessMeasure measure_loudness(std::span<const float> samples, double sample_rate,
                                 const LevelProfile& levels, double audible_start,
                                 double content_end) {
    const std::size_t count = samples.size();
    const auto a = static_cast<std::size_t>(
        std::min<std::uint64_t>(floor_to_count(sample_rate * audible_start), count));
    const auto b = static_cast<std::size_t>(
        std::min<std::uint64_t>(floor_to_count(sample_rate * content_end), count));
    // Sound that starts at the caller's duration (or later) leaves nothing
    // audible to measure.
    const std::span<const float> range =
        b > a ? samples.subspan(a, b - a) : std::span<const float>{};

    const float peak = peak_magnitude(range);
    // The divisor is at least 1, so an empty range gives RMS 0 and the -70 floor.
    const double rms = std::sqrt(sum_of_squares(range) /
                                 static_cast<double>(std::max<std::size_t>(range.size(), 1)));

    LoudnessMeasure measure;
    measure.loudness_lufs =
        rms > 1e-9 ? std::max(20.0 * std::log10(rms) - 0.691, kFloorDb) : kFloorDb;
    measure.peak_dbfs = level_db(peak);
    const double high = level_db(compute_quantile(levels.envelope, 0.95));
    const double low = level_db(compute_quantile(levels.envelope, 0.2));
    // Quantiles of 0.5 and 0.05 give about -6.02 and -26.02 dB, a 20 dB range.
    measure.dynamic_range_db = std::clamp(high - low, 0.0, 70.0);
    return measure;
}

std::vector<EnergyPoint> build_energy_curve(const LevelProfile& levels) {
    const std::size_t n = levels.envelope.size();
    // Keeps every step-th block: 720 blocks give step 3 and 240 points, 721 give step 4 and 181.
    const std::size_t step = std::max<std::size_t>(1, (n + 239) / 240);
    // A p85 floored at 1e-6 keeps silence from dividing by 0.
    const double reference = levels.p85 > 1e-6 ? levels.p85 : 1e-6;
    std::vector<EnergyPoint> curve;
    curve.reserve((n + step - 1) / step);
    for (std::size_t k = 0; k < n; k += step) {
        curve.push_back({
            .time = static_cast<double>(k) * kLevelBlockSeconds,
            .energy = std::clamp(levels.envelope[k] / reference, 0.0, 1.5),
        });
    }
    return curve;
}

}  // namespace cadral
