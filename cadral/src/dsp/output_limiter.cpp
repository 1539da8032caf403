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

// Per knot, the loudest sample of its stretch over all channels; NaN samples
// are passed over.
std::vector<float> stretch_peaks(const AudioBuffer& output, const Knots& knots) {
    std::vector<float> peaks(knots.count(), 0.0f);
    for (const SampleVector& channel : output.channels) {
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            const std::size_t end = std::min(knots.stretch_end(k), channel.size());
            float peak = peaks[k];
            for (std::size_t i = knots.frame(k); i < end; ++i) {
                peak = std::max(peak, std::fabs(channel[i]));
            }
            peaks[k] = peak;
        }
    }
    return peaks;
}

// The largest gain that keeps `peak` at or under the ceiling, one step lower
// where the product rounds above it: rounding is monotonic, so no sample of
// the stretch scaled by this gain or less rounds above the ceiling.
float needed_gain(float peak, float ceiling) {
    if (!(peak > ceiling)) {
        return 1.0f;
    }
    const float gain = ceiling / peak;
    return gain * peak > ceiling ? std::nextafter(gain, 0.0f) : gain;
}

// gain[k] = the smallest of gain[k .. k + span - 1], knots past the end
// needing nothing. Minima run forward and backward within blocks of `span`,
// so that every window is one block's tail and the next one's head.
void hold_smallest_ahead(std::vector<float>& gain, std::size_t span) {
    const std::size_t n = gain.size();
    gain.resize((n + 2 * span - 2) / span * span, 1.0f);
    std::vector<float> tail = gain;
    for (std::size_t block = 0; block < gain.size(); block += span) {
        for (std::size_t k = block + 1; k < block + span; ++k) {
            gain[k] = std::min(gain[k], gain[k - 1]);
        }
        for (std::size_t k = block + span - 1; k > block; --k) {
            tail[k - 1] = std::min(tail[k - 1], tail[k]);
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        tail[k] = std::min(tail[k], gain[k + span - 1]);
    }
    tail.resize(n);
    gain = std::move(tail);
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

// Causal mean over `length` knots, knots before the start at 1.
void running_mean(std::span<float> gain, std::size_t length) {
    std::vector<float> recent(length, 1.0f);
    double sum = static_cast<double>(length);
    std::size_t oldest = 0;
    for (float& g : gain) {
        sum += static_cast<double>(g) - static_cast<double>(recent[oldest]);
        recent[oldest] = g;
        oldest = oldest + 1 == length ? 0 : oldest + 1;
        g = static_cast<float>(sum / static_cast<double>(length));
    }
}

// Within one attack of either end the dip is eased out, so that the first
// and last frames keep gain 1.
void return_to_unity_at_ends(std::span<float> gain, const Knots& knots, std::size_t attack) {
    for (std::size_t k = 0; k < gain.size(); ++k) {
        const std::size_t frame = knots.frame(k);
        const std::size_t distance = std::min(frame, knots.frames - 1 - frame);
        if (distance < attack) {
            const float t = static_cast<float>(distance) / static_cast<float>(attack);
            gain[k] = 1.0f - (1.0f - gain[k]) * (t * t * (3.0f - 2.0f * t));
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

}  // namespace

// Each knot's need (the need of the stretches on both sides of it) is held
// over the attack, released, and smoothed by two running means that together
// span the attack. Every knot the means reach back to holds the knot's own
// need, so no gain exceeds it: an attack is an S-curve that lands on a
// peak's need at the peak.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs) {
    if (!enabled || output.frame_count() == 0) {
        return 0.0f;
    }
    const float ceiling = ceiling_dbfs <= -120.0f ? 0.0f : std::pow(10.0f, ceiling_dbfs / 20.0f);
    const double rate = static_cast<double>(output.sample_rate);
    const auto attack =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kAttackSeconds * rate)));
    const Knots knots{.spacing = std::max<std::size_t>(1, attack / kKnotsPerAttack),
                      .frames = output.frame_count()};

    std::vector<float> gain = stretch_peaks(output, knots);
    // Written as "not below" so that a NaN ceiling leaves the mix alone.
    if (!(ceiling < *std::ranges::max_element(gain))) {
        return 0.0f;
    }
    for (float& g : gain) {
        g = needed_gain(g, ceiling);
    }
    for (std::size_t k = gain.size() - 1; k > 0; --k) {
        gain[k] = std::min(gain[k], gain[k - 1]);
    }
    const std::size_t attack_knots = (attack + knots.spacing - 1) / knots.spacing;
    hold_smallest_ahead(gain, attack_knots + 1);
    release(gain, static_cast<float>(
                      std::exp(-static_cast<double>(knots.spacing) / (kReleaseSeconds * rate))));
    const std::size_t first_mean = attack_knots / 2 + 1;
    running_mean(gain, first_mean);
    running_mean(gain, attack_knots + 2 - first_mean);
    return_to_unity_at_ends(gain, knots, attack);

    const float deepest = *std::ranges::min_element(gain);
    if (deepest == 1.0f) {
        return 0.0f;
    }
    apply_gain(output, gain, knots);
    return deepest <= 1e-9f ? -120.0f : 20.0f * std::log10(deepest);
}

}  // namespace cadral
