#include "dsp/splice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "analysis/counting.h"
#include "dsp/biquad.h"

namespace cadral {
namespace {

// Long enough that going from one waveform to another is no click, short
// enough that the side keeps its own sound.
constexpr double kFadeSeconds = 0.01;
// Bass is measured over a period and a half of 40 Hz.
constexpr double kBassMeasureSeconds = 0.0375;
// How far the bass filter reaches either way (its response at the split is
// down 60 dB within this).
constexpr double kBassReachSeconds = 0.02;
// Below this the partials of a bass line; the fade weighs them apart from
// the rest, which may meet the source at another phase.
constexpr float kBassSplitHz = 150.0f;

// Normalised correlation of two signals, summed over pairs of equal spans.
struct Correlation {
    double cross = 0.0, x_energy = 0.0, y_energy = 0.0;

    void add(std::span<const float> x, std::span<const float> y) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            cross += static_cast<double>(x[i]) * y[i];
            x_energy += static_cast<double>(x[i]) * x[i];
            y_energy += static_cast<double>(y[i]) * y[i];
        }
    }
    // `if_silent` where either signal is silent.
    double value(double if_silent) const {
        return x_energy > 0.0 && y_energy > 0.0 ? cross / std::sqrt(x_energy * y_energy)
                                                : if_silent;
    }
};

void run_biquad(std::vector<double>& x, const BiquadCoefficients& c) {
    double s1 = 0.0, s2 = 0.0;
    for (double& sample : x) {
        const double in = sample;
        const double out = c.b0 * in + s1;
        s1 = c.b1 * in - c.a1 * out + s2;
        s2 = c.b2 * in - c.a2 * out;
        sample = out;
    }
}

// The bass of `x`, in phase with it (a fourth-order Butterworth low-pass run
// forward and back, each end continued by odd reflection), so that `x` less
// its bass is the rest; zeros where the rate is too low for the split.
std::vector<float> bass_of(std::span<const float> x, std::uint32_t rate) {
    std::vector<BiquadCoefficients> sections;
    for (const float q : {0.5411961f, 1.3065630f}) {
        const auto section = biquad_coefficients(FilterKind::LowPass, static_cast<float>(rate),
                                                 kBassSplitHz, q, 0.0f);
        if (!section) {
            return std::vector<float>(x.size(), 0.0f);
        }
        sections.push_back(*section);
    }
    if (x.empty()) {
        return {};
    }
    const std::size_t n = x.size();
    const std::size_t pad = std::min(n - 1, frames_in(kBassReachSeconds, rate));
    std::vector<double> y(n + 2 * pad);
    for (std::size_t k = 1; k <= pad; ++k) {
        y[pad - k] = 2.0 * x[0] - x[k];
        y[pad + n - 1 + k] = 2.0 * x[n - 1] - x[n - 1 - k];
    }
    std::copy(x.begin(), x.end(), y.begin() + static_cast<std::ptrdiff_t>(pad));
    for (int direction = 0; direction < 2; ++direction) {
        for (const BiquadCoefficients& section : sections) {
            run_biquad(y, section);
        }
        std::ranges::reverse(y);
    }
    return std::vector<float>(y.begin() + static_cast<std::ptrdiff_t>(pad),
                              y.begin() + static_cast<std::ptrdiff_t>(pad + n));
}

// Raised cosine from 1 at the first of `length` frames towards 0.
double fading_out(std::size_t i, std::size_t length) {
    return 0.5 +
           0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
}

// Equal gains keep the level of like material, equal power that of
// unrelated material: the gain follows the correlation of the two. Partials
// that meet a little out of phase are lifted as much as they cancel; below
// this correlation they no longer are, so that the gain stays within 2
// (+6 dB) where the two nearly cancel.
constexpr double kLowestSpliceCorrelation = -0.5;

double fade_gain(double source_weight, double correlation) {
    const double w = source_weight;
    const double v = 1.0 - w;
    const double r = std::clamp(correlation, kLowestSpliceCorrelation, 1.0);
    return 1.0 / std::sqrt(w * w + v * v + 2.0 * r * w * v);
}

// `side` and `source` hold the same frames up to the splice, `after` the
// source's frames after it: over its last frames the side fades into the
// source, its bass and the rest each at its own gain.
void crossfade_into(std::span<float> side, std::span<const float> source,
                    std::span<const float> after, std::uint32_t rate) {
    const std::size_t n = side.size();
    const std::size_t fade = std::min(n, std::max<std::size_t>(1, frames_in(kFadeSeconds, rate)));
    const std::size_t from = n - fade;
    if (std::ranges::equal(side.subspan(from), source.subspan(from))) {
        return;
    }
    const auto bass_then_after = [&](std::span<const float> x) {
        std::vector<float> joined(x.begin(), x.end());
        joined.insert(joined.end(), after.begin(), after.end());
        std::vector<float> bass = bass_of(joined, rate);
        bass.resize(n);
        return bass;
    };
    const std::vector<float> side_bass = bass_then_after(side);
    const std::vector<float> source_bass = bass_then_after(source);
    const std::size_t measure = std::min(n, frames_in(kBassMeasureSeconds, rate));
    Correlation bass;
    bass.add(std::span(side_bass).last(measure), std::span(source_bass).last(measure));
    std::vector<float> side_rest(fade), source_rest(fade);
    for (std::size_t i = from; i < n; ++i) {
        side_rest[i - from] = side[i] - side_bass[i];
        source_rest[i - from] = source[i] - source_bass[i];
    }
    Correlation rest;
    rest.add(side_rest, source_rest);
    const double bass_correlation = bass.value(1.0), rest_correlation = rest.value(1.0);
    for (std::size_t i = from; i < n; ++i) {
        const double w = fading_out(n - 1 - i, fade);
        const double v = 1.0 - w;
        const double rest_gain = fade_gain(w, rest_correlation);
        const double bass_gain = fade_gain(w, bass_correlation);
        side[i] =
            static_cast<float>(rest_gain * (w * source[i] + v * side[i]) +
                               (bass_gain - rest_gain) * (w * source_bass[i] + v * side_bass[i]));
    }
}

// A side with nothing coming in over its last seconds is moved onto the
// source by up to this much: half a period of the lowest bass, so that any
// steady tone can meet its source in phase.
constexpr double kShiftSeconds = 0.0125;
// The move grows over this long, or the whole side where it is shorter (a
// full move needs about 4 s)...
constexpr double kRampSeconds = 4.0;
// ...and changes the side's speed by at most 8 cents (2^(8/1200) - 1), the
// ramp being steepest at its middle, 1.5 times its mean slope.
constexpr double kLargestSpeedChange = 0.004631;
constexpr double kRampSteepest = 1.5;
// Something comes in where a window holds more than twice the energy of
// the one before it: in windows of the bass's measure over the side, and of
// a few ms over its second difference, which leaves out tones below about
// 1 kHz and catches the attacks of hats. Rises below this part of the
// side's level are not heard under it.
constexpr double kAttackSeconds = 0.0025;
constexpr double kRise = 2.0;
constexpr double kRiseFloor = 1e-3;
// A move is made only where it brings the side this much closer to the
// source, and the smallest move within this much of the best is taken.
constexpr double kShiftGainNeeded = 0.05;
constexpr double kShiftNearBest = 0.02;

// Running sums of `power`, so that any window's energy is one difference.
std::vector<double> running_sums(const std::vector<double>& power) {
    std::vector<double> sums(power.size() + 1, 0.0);
    for (std::size_t i = 0; i < power.size(); ++i) {
        sums[i + 1] = sums[i] + power[i];
    }
    return sums;
}

// Whether a window of `window` frames within [from, to) holds more than
// kRise times the energy of the window before it, and more than `floor`.
bool rises(const std::vector<double>& sums, std::size_t from, std::size_t to, std::size_t window,
           double floor) {
    const auto energy = [&](std::size_t at) { return sums[at + window] - sums[at]; };
    for (std::size_t at = from + window; at + window <= to;
         at += std::max<std::size_t>(1, window / 2)) {
        const double now = energy(at);
        if (now > floor && now > kRise * energy(at - window)) {
            return true;
        }
    }
    return false;
}

// Whether anything comes in over frames [from, to) of `side`: a drum, a
// note. Moving it would part it from the beat.
bool has_onset(const AudioBuffer& side, std::size_t from, std::size_t to, std::size_t measure,
               std::size_t attack) {
    std::vector<double> power(to - from, 0.0), sharp(to - from, 0.0);
    for (const SampleVector& channel : side.channels) {
        for (std::size_t i = from; i < to; ++i) {
            const double x = channel[i];
            const double d = i >= 2 ? x - 2.0 * channel[i - 1] + channel[i - 2] : 0.0;
            power[i - from] += x * x;
            sharp[i - from] += d * d;
        }
    }
    const std::vector<double> power_sums = running_sums(power), sharp_sums = running_sums(sharp);
    const double mean = power_sums.back() / static_cast<double>(to - from);
    return rises(power_sums, 0, to - from, measure,
                 kRiseFloor * mean * static_cast<double>(measure)) ||
           rises(sharp_sums, 0, to - from, attack, kRiseFloor * mean * static_cast<double>(attack));
}

// The move of `moving` (per channel, its end at index `end_at`) whose
// `measure` frames before its end best match `target`'s before index
// `target_end`: positive delays it.
long best_shift(const std::vector<std::vector<float>>& moving, std::size_t end_at,
                const std::vector<std::vector<float>>& target, std::size_t target_end,
                std::size_t measure, long earliest, long latest) {
    const auto score = [&](long shift) {
        Correlation correlation;
        for (std::size_t c = 0; c < moving.size(); ++c) {
            const std::size_t at = end_at - measure - static_cast<std::size_t>(shift);
            correlation.add(std::span(moving[c]).subspan(at, measure),
                            std::span(target[c]).subspan(target_end - measure, measure));
        }
        return correlation.value(0.0);
    };
    std::vector<double> scores;
    for (long shift = earliest; shift <= latest; ++shift) {
        scores.push_back(score(shift));
    }
    const double best = *std::ranges::max_element(scores);
    if (best < scores[static_cast<std::size_t>(-earliest)] + kShiftGainNeeded) {
        return 0;
    }
    long chosen = 0;
    for (long shift = earliest; shift <= latest; ++shift) {
        const bool near =
            scores[static_cast<std::size_t>(shift - earliest)] >= best - kShiftNearBest;
        if (near && (chosen == 0 || std::labs(shift) < std::labs(chosen))) {
            chosen = shift;
        }
    }
    return chosen;
}

// `x` read at `at` (at least one frame in from either end), through the
// cubic that passes its four nearest frames.
double read_between(const std::vector<float>& x, double at) {
    const auto i = static_cast<std::size_t>(std::floor(at));
    const double t = at - static_cast<double>(i);
    const double a = x[i - 1], b = x[i], c = x[i + 1], d = x[i + 2];
    return b +
           0.5 * t * (c - a + t * (2.0 * a - 5.0 * b + 4.0 * c - d + t * (3.0 * (b - c) + d - a)));
}

double smoothstep(double t) {
    const double x = std::clamp(t, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

}  // namespace

SpliceSpan splice_span(std::uint32_t rate) {
    return {frames_in(kBassMeasureSeconds + kBassReachSeconds, rate),
            frames_in(kBassReachSeconds, rate)};
}

void splice_into_source(AudioBuffer& side, const AudioBuffer& source_tail) {
    const std::size_t outside = splice_span(side.sample_rate).outside;
    for (std::size_t c = 0; c < source_tail.channel_count(); ++c) {
        const std::span<const float> source(source_tail.channels[c]);
        const std::size_t inside =
            std::min(source.size() - std::min(source.size(), outside), side.channels[c].size());
        crossfade_into(std::span(side.channels[c]).last(inside),
                       source.subspan(source.size() - outside - inside, inside),
                       source.last(std::min(source.size(), outside)), side.sample_rate);
    }
}

// The start splice is the end splice in reverse.
void splice_from_source(AudioBuffer& side, const AudioBuffer& source_head) {
    const std::size_t outside = splice_span(side.sample_rate).outside;
    for (std::size_t c = 0; c < source_head.channel_count(); ++c) {
        const SampleVector& source = source_head.channels[c];
        SampleVector& channel = side.channels[c];
        const std::size_t before = std::min(source.size(), outside);
        const std::size_t inside = std::min(source.size() - before, channel.size());
        const auto reversed = [](auto first, std::size_t count) {
            return std::vector<float>(
                std::make_reverse_iterator(first + static_cast<std::ptrdiff_t>(count)),
                std::make_reverse_iterator(first));
        };
        std::vector<float> head = reversed(channel.begin(), inside);
        crossfade_into(head, reversed(source.begin() + static_cast<std::ptrdiff_t>(before), inside),
                       reversed(source.begin(), before), side.sample_rate);
        std::copy(head.rbegin(), head.rend(), channel.begin());
    }
}

void align_end_with_source(AudioBuffer& side, std::uint64_t frames,
                           const AudioBuffer& source_tail) {
    const std::uint32_t rate = side.sample_rate;
    const SpliceSpan span = splice_span(rate);
    const std::size_t measure = frames_in(kBassMeasureSeconds, rate);
    const std::size_t fade = frames_in(kFadeSeconds, rate);
    const std::size_t total = side.frame_count();
    // A short side ramps over all of itself but what the move reads before.
    const std::size_t ramp =
        std::min<std::size_t>(frames_in(kRampSeconds, rate),
                              frames - std::min(frames, frames_in(kShiftSeconds, rate) + 2));
    if (source_tail.frame_count() != span.inside + span.outside || span.inside < measure ||
        frames > total || ramp < measure || ramp <= fade) {
        return;
    }
    const auto reach = static_cast<long>(
        std::min(static_cast<double>(frames_in(kShiftSeconds, rate)),
                 static_cast<double>(ramp - fade) * kLargestSpeedChange / kRampSteepest));
    if (reach < 1 || frames < ramp + static_cast<std::size_t>(reach) + 2) {
        return;
    }
    // What the move reads: the ramp, and as far either way as it reaches.
    const std::size_t offset = frames - ramp - static_cast<std::size_t>(reach) - 1;
    const std::size_t read_to =
        std::min<std::size_t>(total, frames + static_cast<std::size_t>(reach) + 2);
    if (has_onset(side, offset, read_to, measure, frames_in(kAttackSeconds, rate))) {
        return;
    }
    std::vector<std::vector<float>> moving, source;
    for (const SampleVector& channel : side.channels) {
        moving.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(offset),
                            channel.begin() + static_cast<std::ptrdiff_t>(read_to));
    }
    for (const SampleVector& channel : source_tail.channels) {
        source.emplace_back(channel.begin(), channel.end());
    }
    const std::size_t ramp_from = frames - ramp - offset, end = frames - offset;
    // Reading later than the side's end needs its continuation.
    const long earliest = -std::min<long>(reach, static_cast<long>(read_to - frames) - 2);
    const long shift = best_shift(moving, end, source, span.inside, measure, earliest, reach);
    if (shift == 0) {
        return;
    }
    for (std::size_t c = 0; c < side.channel_count(); ++c) {
        for (std::size_t i = ramp_from; i < end; ++i) {
            const double moved =
                static_cast<double>(shift) *
                smoothstep(static_cast<double>(i - ramp_from) / static_cast<double>(ramp - fade));
            side.channels[c][offset + i] =
                static_cast<float>(read_between(moving[c], static_cast<double>(i) - moved));
        }
    }
}

}  // namespace cadral
