#include "dsp/output_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cadral {
namespace {

// How a stage of the limiter moves its gain: it starts down `attack` before
// a peak and reaches the peak's need exactly at it, then returns to 1
// exponentially with time constant `release`. Its curve is computed at
// knots, `knots_per_attack` to an attack, and drawn straight between them:
// smooth enough, and a fraction of the work.
struct Dynamics {
    double attack_seconds;
    double release_seconds;
    std::size_t knots_per_attack;
};
// What mixing adds, held smoothly: long enough an attack that the dip's
// sidebands stay narrow, short enough not to duck the sound ahead of a drum
// hit audibly; a release slow enough not to ripple within the cycles of a
// bass note, fast enough to be back up between beats.
constexpr Dynamics kMixing{.attack_seconds = 0.005, .release_seconds = 0.1, .knots_per_attack = 16};
// A side's own peaks above its source's level, which stretching or filtering
// raise, trimmed as briefly as a limiter can, so that the side keeps its
// level: dense masters peak throughout, and a slower trim lowers a whole
// side (0.8 dB at 1 ms and 10 ms, against the source it is spliced to).
constexpr Dynamics kPeaks{
    .attack_seconds = 0.00025, .release_seconds = 0.002, .knots_per_attack = 4};
// Within this of either end a release still under way is eased back to 1,
// as far as the need allows: the parts play alone there at their own level,
// and the gain then meets the sources the player plays on the other side of
// the splice, which the level over the last and first 100 ms would show.
constexpr double kEaseSeconds = 0.2;
// How far around a frame the sources' own level is taken: a stretched side's
// peaks drift from its source's by up to half a period, and this covers half
// a period of 40 Hz.
constexpr double kLevelReachSeconds = 0.0125;
// Where the sources are louder than the ceiling the output may follow them,
// by no more than this: the default ceiling's distance from full scale.
constexpr float kAboveCeilingDb = 0.5f;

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

// Within `reach` frames of either end, a release still under way is eased
// back to 1, as far as `held` (the need without the release) allows.
void finish_release_at_ends(std::span<float> gain, std::span<const float> held, const Knots& knots,
                            std::size_t reach) {
    for (std::size_t k = 0; k < gain.size(); ++k) {
        const std::size_t frame = knots.frame(k);
        const std::size_t distance = std::min(frame, knots.frames - 1 - frame);
        if (distance < reach) {
            const float t = static_cast<float>(distance) / static_cast<float>(reach);
            const float eased = 1.0f - (1.0f - gain[k]) * (t * t * (3.0f - 2.0f * t));
            gain[k] = std::min(eased, held[k]);
        }
    }
}

// A gain curve: values at knots, straight between them, never above the
// higher of the two, which both bound the stretch between them.
struct GainCurve {
    Knots knots;
    std::vector<float> gain;

    // The line from knot `k` to the next, over frames [from, end).
    struct Line {
        std::size_t from, end;
        float start, slope, upper;

        float at(std::size_t frame) const {
            return std::min(start + slope * static_cast<float>(frame - from), upper);
        }
    };
    Line line(std::size_t k) const {
        const std::size_t from = knots.frame(k), end = knots.stretch_end(k);
        const float start = gain[k];
        const float stop = k + 1 < gain.size() ? gain[k + 1] : start;
        return {from, end, start, (stop - start) / static_cast<float>(end - from),
                std::max(start, stop)};
    }
    float at(std::size_t frame) const {
        return line(std::min(frame / knots.spacing, gain.size() - 1)).at(frame);
    }
};

// Limits per block of kLevelBlockFrames, the least of the block's frames.
struct BlockLimits {
    std::vector<float> blocks;

    // The least limit over frames [from, to).
    float least(std::size_t from, std::size_t to) const {
        return *std::min_element(
            blocks.begin() + static_cast<std::ptrdiff_t>(from / kLevelBlockFrames),
            blocks.begin() + static_cast<std::ptrdiff_t>((to - 1) / kLevelBlockFrames + 1));
    }
};

// Per block of `frames`, the loudest of `blocks` within kLevelReachSeconds
// (to a block) of it; zero past their end.
std::vector<float> level_near(std::span<const float> blocks, std::size_t frames, double rate) {
    const std::size_t count = (frames + kLevelBlockFrames - 1) / kLevelBlockFrames;
    const std::size_t reach =
        static_cast<std::size_t>(std::lround(kLevelReachSeconds * rate)) / kLevelBlockFrames + 1;
    std::vector<float> near(reach, 0.0f);
    near.insert(near.end(), blocks.begin(),
                blocks.begin() + static_cast<std::ptrdiff_t>(std::min(blocks.size(), count)));
    near.resize(count + 2 * reach, 0.0f);
    hold_ahead(near, 2 * reach + 1, 0.0f, [](float a, float b) { return std::max(a, b); });
    near.resize(count);
    return near;
}

// The gain that holds `output` under `limit` with `dynamics`: each knot's
// need (that of the stretches on both sides of it) is held over the attack,
// released, and smoothed by two running means that together span the
// attack. Every knot the means reach back to holds the knot's own need, so
// no gain exceeds it: an attack is an S-curve that lands on a peak's need at
// the peak. Empty where nothing is over.
std::optional<GainCurve> limiting_gain(const AudioBuffer& output, const BlockLimits& limit,
                                       Dynamics dynamics) {
    const double rate = static_cast<double>(output.sample_rate);
    const auto attack = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(dynamics.attack_seconds * rate)));
    GainCurve curve{
        .knots = {.spacing = std::max<std::size_t>(1, attack / dynamics.knots_per_attack),
                  .frames = output.frame_count()},
        .gain = {}};
    const Knots& knots = curve.knots;
    std::vector<float>& gain = curve.gain;
    gain.assign(knots.count(), 0.0f);
    for (const SampleVector& channel : output.channels) {
        raise_to_stretch_peaks(gain, channel, knots);
    }
    bool over = false;
    for (std::size_t k = 0; k < gain.size(); ++k) {
        gain[k] = needed_gain(gain[k], limit.least(knots.frame(k), knots.stretch_end(k)));
        over = over || gain[k] < 1.0f;
    }
    if (!over) {
        return std::nullopt;
    }
    for (std::size_t k = gain.size() - 1; k > 0; --k) {
        gain[k] = std::min(gain[k], gain[k - 1]);
    }
    const std::size_t attack_knots = (attack + knots.spacing - 1) / knots.spacing;
    hold_ahead(gain, attack_knots + 1, 1.0f, [](float a, float b) { return std::min(a, b); });
    std::vector<float> held = gain;
    release(gain, static_cast<float>(std::exp(-static_cast<double>(knots.spacing) /
                                              (dynamics.release_seconds * rate))));
    const std::size_t first_mean = attack_knots / 2 + 1;
    for (std::vector<float>* values : {&gain, &held}) {
        running_mean(*values, first_mean);
        running_mean(*values, attack_knots + 2 - first_mean);
    }
    finish_release_at_ends(
        gain, held, knots,
        std::max(attack, static_cast<std::size_t>(std::lround(kEaseSeconds * rate))));
    return curve;
}

void apply_gain(AudioBuffer& output, const GainCurve& curve) {
    for (SampleVector& channel : output.channels) {
        for (std::size_t k = 0; k < curve.gain.size(); ++k) {
            const GainCurve::Line line = curve.line(k);
            for (std::size_t i = line.from; i < line.end; ++i) {
                channel[i] *= line.at(i);
            }
        }
    }
}

}  // namespace

std::vector<float> silent_level_blocks(std::size_t frames) {
    return std::vector<float>((frames + kLevelBlockFrames - 1) / kLevelBlockFrames, 0.0f);
}

void raise_level_blocks(std::vector<float>& blocks, std::span<const float> level) {
    for (std::size_t i = 0; i < std::min(level.size(), blocks.size() * kLevelBlockFrames); ++i) {
        float& block = blocks[i / kLevelBlockFrames];
        block = std::max(block, level[i]);
    }
}

void raise_level_blocks(std::vector<float>& blocks, const AudioBuffer& audio,
                        std::span<const float> gain) {
    for (const SampleVector& channel : audio.channels) {
        const std::size_t n =
            std::min({channel.size(), gain.size(), blocks.size() * kLevelBlockFrames});
        for (std::size_t i = 0; i < n; ++i) {
            float& block = blocks[i / kLevelBlockFrames];
            block = std::max(block, std::fabs(channel[i]) * gain[i]);
        }
    }
}

// The output may reach the ceiling or, where the sources near a frame are
// louder, their level, up to kAboveCeilingDb above the ceiling. A first,
// slow stage holds what mixing adds: the mix down to that limit or, where
// the parts at their gains reach higher on their own, to their level, scaled
// as far as the ceiling holds the sources down. A second, fast stage trims
// what is still over the limit: a side's own peaks.
float apply_output_ceiling(AudioBuffer& output, bool enabled, float ceiling_dbfs,
                           const OwnLevels& own) {
    if (!enabled || output.frame_count() == 0) {
        return 0.0f;
    }
    const float ceiling = ceiling_dbfs <= -120.0f ? 0.0f : std::pow(10.0f, ceiling_dbfs / 20.0f);
    // Written as "not below" so that a NaN ceiling leaves the mix alone.
    if (!(ceiling >= 0.0f)) {
        return 0.0f;
    }
    const std::size_t frames = output.frame_count();
    const double rate = static_cast<double>(output.sample_rate);
    const float highest = ceiling * std::pow(10.0f, kAboveCeilingDb / 20.0f);
    BlockLimits limit{level_near(own.sources, frames, rate)};
    BlockLimits mixing_limit{level_near(own.sides, frames, rate)};
    for (std::size_t b = 0; b < limit.blocks.size(); ++b) {
        const float sources = std::max(ceiling, limit.blocks[b]);
        limit.blocks[b] = std::min(sources, highest);
        const float held_down = sources > 0.0f ? limit.blocks[b] / sources : 0.0f;
        mixing_limit.blocks[b] = std::max(limit.blocks[b], mixing_limit.blocks[b] * held_down);
    }

    const auto mixing = limiting_gain(output, mixing_limit, kMixing);
    float deepest = 1.0f;
    if (mixing) {
        apply_gain(output, *mixing);
        deepest = std::ranges::min(mixing->gain);
    }
    if (const auto peaks = limiting_gain(output, limit, kPeaks)) {
        apply_gain(output, *peaks);
        for (std::size_t k = 0; k < peaks->gain.size(); ++k) {
            if (peaks->gain[k] < 1.0f) {
                const std::size_t frame = peaks->knots.frame(k);
                deepest = std::min(deepest, peaks->gain[k] * (mixing ? mixing->at(frame) : 1.0f));
            }
        }
    }
    if (deepest == 1.0f) {
        return 0.0f;
    }
    return deepest <= 1e-9f ? -120.0f : 20.0f * std::log10(deepest);
}

}  // namespace cadral
