// What the listening bench reads from a render: kick onsets against the
// plan, the bass band through a splice, and the sound of a side rendered
// alone against its source.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "dsp/resampler.h"
#include "splice_measures.h"
#include "stereo_measures.h"

namespace listen {

using namespace cadral;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return kNone;
    }
    std::ranges::sort(values);
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : 0.5 * (values[half - 1] + values[half]);
}

// The source as the player plays it at `rate`: as it is, or converted.
inline AudioBuffer played_at(const AudioBuffer& source, std::uint32_t rate) {
    if (source.sample_rate == rate) {
        return source;
    }
    return AudioBuffer{*resample_channels(source.channels, source.sample_rate, rate), rate};
}

// The buffer, then `after` frames of the source (at the buffer's rate) from
// `resume_frame`: what the player plays through the end splice.
inline AudioBuffer played_through_end(const AudioBuffer& rendered, const AudioBuffer& source,
                                      std::size_t resume_frame, std::size_t after) {
    AudioBuffer played = rendered;
    for (std::size_t c = 0; c < played.channel_count(); ++c) {
        const auto r = static_cast<std::ptrdiff_t>(resume_frame);
        const std::vector<float> tail =
            frames_of(source.channels[c], r, r + static_cast<std::ptrdiff_t>(after));
        played.channels[c].insert(played.channels[c].end(), tail.begin(), tail.end());
    }
    return played;
}

// Two second-order stages of one kind: a fourth-order Butterworth filter.
inline std::vector<float> fourth_order(std::span<const float> x, std::uint32_t rate,
                                       FilterKind kind, float hz) {
    const std::vector<float> first = biquad_filtered(x, rate, kind, hz, 0.5412f);
    return biquad_filtered(first, rate, kind, hz, 1.3066f);
}

// RMS over a centred window of `width` frames.
inline std::vector<float> rms_envelope(std::span<const float> x, std::size_t width) {
    std::vector<double> sums(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        sums[i + 1] = sums[i] + static_cast<double>(x[i]) * x[i];
    }
    std::vector<float> envelope(x.size());
    const std::size_t half = width / 2;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(x.size(), i + half + 1);
        envelope[i] = static_cast<float>(std::sqrt((sums[to] - sums[from]) / (to - from)));
    }
    return envelope;
}

// The click band of the channels' sum: high-passed at 2 kHz, fourth order,
// as a 1 ms RMS envelope.
inline std::vector<float> click_envelope(const AudioBuffer& audio) {
    std::vector<float> sum(audio.frame_count(), 0.0f);
    for (const SampleVector& channel : audio.channels) {
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += channel[i];
        }
    }
    return rms_envelope(fourth_order(sum, audio.sample_rate, FilterKind::HighPass, 2000.0f),
                        audio.sample_rate / 1000);
}

// The onset of the hit expected at `expected` seconds: within 30 ms of it,
// the first time the envelope reaches half its largest value there,
// between frames by linear interpolation.
inline std::optional<double> onset_near(std::span<const float> envelope, std::uint32_t rate,
                                        double expected) {
    const double reach = 0.03 * rate;
    const double centre = expected * rate;
    if (centre - reach < 1.0 || centre + reach >= static_cast<double>(envelope.size())) {
        return std::nullopt;
    }
    const auto from = static_cast<std::size_t>(centre - reach);
    const auto to = static_cast<std::size_t>(centre + reach);
    const auto window = envelope.subspan(from, to - from);
    const float half = 0.5f * std::ranges::max(window);
    if (!(half > 0.0f)) {
        return std::nullopt;
    }
    std::size_t i = from;
    while (envelope[i] < half) {
        ++i;
    }
    const double before = envelope[i - 1], at = envelope[i];
    const double fraction = at > before ? (half - before) / (at - before) : 1.0;
    return (static_cast<double>(i - 1) + std::clamp(fraction, 0.0, 1.0)) / rate;
}

// The detector run on the source itself at every kick: the times a side
// that keeps the source's timing has its kicks at.
inline std::vector<double> source_onsets(const AudioBuffer& source,
                                         const std::vector<double>& kicks) {
    const std::vector<float> envelope = click_envelope(source);
    std::vector<double> onsets;
    for (const double kick : kicks) {
        if (const auto onset = onset_near(envelope, source.sample_rate, kick)) {
            onsets.push_back(*onset);
        }
    }
    return onsets;
}

// Kick k of a side, at source time s_k, belongs at (s_k - start) / ratio in
// the buffer; kicks within 30 ms of the buffer's ends are left out.
struct Hit {
    double source_seconds;
    double output_seconds;  // where it was found
    double error_ms;        // found minus expected
};

struct Timing {
    std::vector<Hit> hits;
    double median_ms = kNone;
    double spread_ms = kNone;  // largest minus smallest error
};

inline Timing side_timing(const AudioBuffer& side, const std::vector<double>& onsets, double start,
                          double ratio) {
    const std::vector<float> envelope = click_envelope(side);
    const double length = side.duration_seconds();
    Timing timing;
    std::vector<double> errors;
    for (const double onset : onsets) {
        const double expected = (onset - start) / ratio;
        if (expected < 0.03 || expected > length - 0.03) {
            continue;
        }
        if (const auto found = onset_near(envelope, side.sample_rate, expected)) {
            const double error = (*found - expected) * 1e3;
            timing.hits.push_back({onset, *found, error});
            errors.push_back(error);
        }
    }
    if (!errors.empty()) {
        timing.median_ms = median(errors);
        timing.spread_ms = std::ranges::max(errors) - std::ranges::min(errors);
    }
    return timing;
}

// Across the end splice, in the stream the player plays: the time from the
// last incoming kick in the buffer to the first one after it, minus that
// of the ideal resume (start + ratio * duration), in ms.
inline double end_interval_error_ms(const AudioBuffer& played, double duration,
                                    const std::vector<double>& onsets, double start, double ratio) {
    const double ideal_resume = start + ratio * duration;
    const auto first_after =
        std::ranges::find_if(onsets, [&](double s) { return s >= ideal_resume; });
    if (first_after == onsets.begin() || first_after == onsets.end()) {
        return kNone;
    }
    const double before = (*(first_after - 1) - start) / ratio;
    const double after = duration + (*first_after - ideal_resume);
    const std::vector<float> envelope = click_envelope(played);
    const auto found_before = onset_near(envelope, played.sample_rate, before);
    const auto found_after = onset_near(envelope, played.sample_rate, after);
    if (!found_before || !found_after) {
        return kNone;
    }
    return ((*found_after - *found_before) - (after - before)) * 1e3;
}

// The band below 150 Hz (fourth-order low-pass) as a 10 ms RMS envelope,
// played against the source, through 20 ms either side of the splice: the
// lowest and highest in dB.
struct BassFigures {
    double lowest_db, highest_db;
};

inline BassFigures bass_through_splice(const SpliceStreams& streams, std::uint32_t rate) {
    const auto envelope = [&](const std::vector<float>& x) {
        return rms_envelope(fourth_order(x, rate, FilterKind::LowPass, 150.0f), rate / 40);
    };
    const std::vector<float> played = envelope(streams.played);
    const std::vector<float> source = envelope(streams.source);
    const std::size_t reach = rate / 50;
    BassFigures figures{1e9, -1e9};
    for (std::size_t i = streams.at - reach; i <= streams.at + reach; ++i) {
        const double db = 20.0 * std::log10((played[i] + 1e-9) / (source[i] + 1e-9));
        figures.lowest_db = std::min(figures.lowest_db, db);
        figures.highest_db = std::max(figures.highest_db, db);
    }
    return figures;
}

// Frames [from, to) of the first two channels.
inline Stereo stereo_frames(const AudioBuffer& audio, std::size_t from, std::size_t to) {
    const auto part = [&](const SampleVector& channel) {
        return std::vector<float>(channel.begin() + static_cast<std::ptrdiff_t>(from),
                                  channel.begin() + static_cast<std::ptrdiff_t>(to));
    };
    return {part(audio.channels[0]), part(audio.channels[1])};
}

// A side rendered alone with a linear fade, held against its source over the
// same source span: the frames where its fade is at least a quarter, with
// the fade divided out.
struct SideSound {
    double pre_echo_rise_db = kNone;  // the side's pre-echo minus the source's
    double mid_change_db = kNone;
    double correlation_change = kNone;
};

inline SideSound side_sound(const AudioBuffer& side, bool incoming, const AudioBuffer& source,
                            double start, double ratio, const Timing& timing) {
    const std::size_t n = side.frame_count();
    const std::uint32_t rate = side.sample_rate, source_rate = source.sample_rate;
    SampleVector fade;
    if (incoming) {
        fill_fade_in_curve(fade, n, FadeShape::Linear);
    } else {
        fill_fade_out_curve(fade, n, FadeShape::Linear);
    }
    const std::size_t from = incoming ? n / 4 : 0;
    const std::size_t to = incoming ? n : n - n / 4;
    Stereo unfaded = stereo_frames(side, from, to);
    for (std::size_t i = from; i < to; ++i) {
        unfaded.left[i - from] /= fade[i];
        unfaded.right[i - from] /= fade[i];
    }
    const double start_frame = std::round(start * source_rate);
    const auto source_at = [&](std::size_t output_frame) {
        return static_cast<std::size_t>(std::lround(
            start_frame + static_cast<double>(output_frame) * ratio * source_rate / rate));
    };
    const std::size_t source_from = source_at(from);
    const Stereo original = stereo_frames(source, source_from, source_at(to));

    // The hits far enough inside the span for their attacks to be read.
    std::vector<std::size_t> side_hits, source_hits;
    for (const Hit& hit : timing.hits) {
        const double at = hit.output_seconds * rate;
        if (at >= static_cast<double>(from) + 0.05 * rate &&
            at <= static_cast<double>(to) - 0.03 * rate) {
            side_hits.push_back(static_cast<std::size_t>(std::lround(at)) - from);
            source_hits.push_back(
                static_cast<std::size_t>(std::lround(hit.source_seconds * source_rate)) -
                source_from);
        }
    }
    const Image side_image = image(unfaded, rate), source_image = image(original, source_rate);
    SideSound sound{.mid_change_db = side_image.mid_db - source_image.mid_db,
                    .correlation_change = side_image.correlation - source_image.correlation};
    if (!side_hits.empty()) {
        sound.pre_echo_rise_db = attacks(unfaded, side_hits, 1.0, rate).pre_echo_db -
                                 attacks(original, source_hits, 1.0, source_rate).pre_echo_db;
    }
    return sound;
}

}  // namespace listen
