#include "dsp/output_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace cadral {
namespace {

// The gain starts down this long before a peak and reaches the peak's need
// exactly at it: long enough that the dip's sidebands stay narrow, short
// enough not to duck the sound ahead of a drum hit audibly.
constexpr double kAttackSeconds = 0.005;
// Time constant of the exponential return to 1 after a peak: slow enough not
// to ripple within the cycles of a bass note, fast enough to be back up
// between beats.
constexpr double kReleaseSeconds = 0.1;
// The gain curve is computed at knots, this many to an attack, and drawn
// straight between them: smooth enough, and a fraction of the work.
constexpr std::size_t kKnotsPerAttack = 16;
// How far around a frame the sources' own level is taken: a stretched side's
// peaks drift from its source's by up to half a period, and this covers half
// a period of 40 Hz.
constexpr double kLevelReachSeconds = 0.0125;

// Knots every `spacing` frames and at the last frame of the buffer.
struct Knots {
    std::size_t spacing = 1;
    std::size_t frames = 1;

    std::size_t count() const { return (frames - 1 + spacing - 1) / spacing + 1; }
    std::size_t frame(std::size_t knot) const { return std::min(knot * spacing, frames - 1); }
    // The stretch of frames that knot `knot` starts: up to the next knot, or
    // the last frame alone.
    std::size_t stretch_end(std::size_t knot) const {
        return knot + 1 < count() ? frame(knot + 1) : frames;
    }
};

// Raises each knot's peak to the loudest sample of its stretch; NaN samples
// are passed over.
void raise_to_stretch_peaks(std::vector<float>& peaks, std::span<const float> samples,
                            const Knots& knots) {
    for (std::size_t k = 0; k < peaks.size(); ++k) {
        const std::size_t end = std::min(knots.stretch_end(k), samples.size());
        float peak = peaks[k];
        for (std::size_t i = knots.frame(k); i < end; ++i) {
            peak = std::max(peak, std::fabs(samples[i]));
        }
        peaks[k] = peak;
    }
}

// The largest gain that keeps `peak` at or under `limit`, one step lower
// where the product rounds above it: rounding is monotonic, so no sample of
// the stretch scaled by this gain or less rounds above the limit.
float needed_gain(float peak, float limit) {
    if (!(peak > limit)) {
        return 1.0f;
    }
    const float gain = limit / peak;
    return gain * peak > limit ? std::nextafter(gain, 0.0f) : gain;
}

// values[k] = the extreme (by `first`, as std::ranges::min or max would pick
// it) of values[k .. k + span - 1], with `beyond` past the end. Extremes
// run forward and backward within blocks of `span`, so that every window is
// one block's tail and the next one's head.
void hold_ahead(std::vector<float>& values, std::size_t span, float beyond, const auto& first) {
    const std::size_t n = values.size();
    values.resize((n + 2 * span - 2) / span * span, beyond);
    std::vector<float> tail = values;
    for (std::size_t block = 0; block < values.size(); block += span) {
        for (std::size_t k = block + 1; k < block + span; ++k) {
            values[k] = first(values[k], values[k - 1]);
        }
        for (std::size_t k = block + span - 1; k > block; --k) {
            tail[k - 1] = first(tail[k - 1], tail[k]);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        tail[k] = first(tail[k], values[k + span - 1]);
    }
    tail.resize(n);
    values = std::move(tail);
}

// Exponential return towards 1, never above what a knot needs. The depth
// below 1 is the state, so that the gain reaches exactly 1 again; once it
// has, the depth is cleared instead of decaying into denormals.
void release(std::span<float> gain, float keep) {
    float depth = 0.0f;
    for (float& g : gain) {
        depth *= keep;
        const float released = 1.0f - depth;
        depth = g < released ? 1.0f - g : (released == 1.0f ? 0.0f : depth);
        g = std::min(g, released);
    }
}

// Causal mean over `length` knots, knots before the start at the first
// knot's gain, which already holds the need of the attack ahead of it.
void running_mean(std::span<float> gain, std::size_t length) {
    std::vector<float> recent(length, gain.front());
    double sum = static_cast<double>(length) * static_cast<double>(gain.front());
    std::size_t oldest = 0;
    for (float& g : gain) {
        sum += static_cast<double>(g) - static_cast<double>(recent[oldest]);
        recent[oldest] = g;
        oldest = oldest + 1 == length ? 0 : oldest + 1;
        g = static_cast<float>(sum / static_cast<double>(length));
    }
}

// Within one attack of either end, a release still under way is eased back
// to 1, as far as `held` (the need without the release) allows: the parts
// play alone there at their own level, and the gain then meets the
// sources the player plays on the other side of the splice.
void finish_release_at_ends(std::span<float> gain, std::span<const float> held, const Knots& knots,
                            std::size_t attack) {
    for (std::size_t k = 0; k < gain.size(); ++k) {
        const std::size_t frame = knots.frame(k);
        const std::size_t distance = std::min(frame, knots.frames - 1 - frame);
        if (distance < attack) {
            const float t = static_cast<float>(distance) / static_cast<float>(attack);
            const float eased = 1.0f - (1.0f - gain[k]) * (t * t * (3.0f - 2.0f * t));
            gain[k] = std::min(eased, held[k]);
        }
    }
}

// Straight between knots, never above the higher of the two, which both
// bound the stretch between them.
void apply_gain(AudioBuffer& output, std::span<const float> gain, const Knots& knots) {
    for (SampleVector& channel : output.channels) {
        for (std::size_t k = 0; k < gain.size(); ++k) {
            const std::size_t from = knots.frame(k);
            const std::size_t end = std::min(knots.stretch_end(k), channel.size());
            const float start = gain[k];
            const float stop = k + 1 < gain.size() ? gain[k + 1] : start;
            const float slope = (stop - start) / static_cast<float>(knots.stretch_end(k) - from);
            const float upper = std::max(start, stop);
            for (std::size_t i = from; i < end; ++i) {
                channel[i] *= std::min(start + slope * static_cast<float>(i - from), upper);
            }
        }
    }
}

// Per knot, the ceiling or, where louder, the loudest of `level` within
// kLevelReachSeconds of the knot: what the mix may reach there.
std::vector<float> knot_limits(std::span<const float> level, float ceiling, const Knots& knots,
                               double rate) {
    std::vector<float> limit(knots.count(), 0.0f);
    raise_to_stretch_peaks(limit, level, knots);
    const auto reach =
        static_cast<std::size_t>(std::lround(kLevelReachSeconds * rate)) / knots.spacing;
    limit.insert(limit.begin(), reach, 0.0f);
    hold_ahead(limit, 2 * reach + 1, 0.0f, [](float a, float b) { return std::max(a, b); });
    limit.resize(knots.count());
    for (float& l : limit) {
        l = std::max(l, ceiling);
    }
    return limit;
}

}  // namespace

// Each knot's limit is the ceiling or, where louder, the parts' own level
// within kLevelReachSeconds of it; its need (that of the stretches on both
// sides of it) is held over the attack, released, and smoothed by two
// running means that together span the attack. Every knot the means reach
// back to holds the knot's own need, so no gain exceeds it: an attack is an
// S-curve that lands on a peak's need at the peak.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs,
                           std::span<const float> own_level) {
    if (!enabled || output.frame_count() == 0) {
        return 0.0f;
    }
    const float ceiling = ceiling_dbfs <= -120.0f ? 0.0f : std::pow(10.0f, ceiling_dbfs / 20.0f);
    // Written as "not below" so that a NaN ceiling leaves the mix alone.
    if (!(ceiling >= 0.0f)) {
        return 0.0f;
    }
    const double rate = static_cast<double>(output.sample_rate);
    const auto attack =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kAttackSeconds * rate)));
    const Knots knots{.spacing = std::max<std::size_t>(1, attack / kKnotsPerAttack),
                      .frames = output.frame_count()};

    std::vector<float> gain = knot_limits(own_level, ceiling, knots, rate);
    std::vector<float> peaks(knots.count(), 0.0f);
    for (const SampleVector& channel : output.channels) {
        raise_to_stretch_peaks(peaks, channel, knots);
    }
    bool over = false;
    for (std::size_t k = 0; k < gain.size(); ++k) {
        gain[k] = needed_gain(peaks[k], gain[k]);
        over = over || gain[k] < 1.0f;
    }
    if (!over) {
        return 0.0f;
    }
    for (std::size_t k = gain.size() - 1; k > 0; --k) {
        gain[k] = std::min(gain[k], gain[k - 1]);
    }
    const std::size_t attack_knots = (attack + knots.spacing - 1) / knots.spacing;
    hold_ahead(gain, attack_knots + 1, 1.0f, [](float a, float b) { return std::min(a, b); });
    std::vector<float> held = gain;
    release(gain, static_cast<float>(
                      std::exp(-static_cast<double>(knots.spacing) / (kReleaseSeconds * rate))));
    const std::size_t first_mean = attack_knots / 2 + 1;
    for (std::vector<float>* curve : {&gain, &held}) {
        running_mean(*curve, first_mean);
        running_mean(*curve, attack_knots + 2 - first_mean);
    }
    finish_release_at_ends(gain, held, knots, attack);

    const float deepest = *std::ranges::min_element(gain);
    apply_gain(output, gain, knots);
    return deepest <= 1e-9f ? -120.0f : 20.0f * std::log10(deepest);
}

}  // namespace cadral
