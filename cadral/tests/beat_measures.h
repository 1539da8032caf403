// Where a render's beats land: the onsets of kicks in the click band, held
// against where the plan puts them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "dsp/biquad.h"
#include "dsp/resampler.h"
#include "splice_measures.h"

namespace cadral {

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

// The channels' sum through one fourth-order filter.
inline std::vector<float> band_sum(const AudioBuffer& audio, FilterKind kind, float hz) {
    std::vector<float> sum(audio.frame_count(), 0.0f);
    for (const SampleVector& channel : audio.channels) {
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += channel[i];
        }
    }
    return fourth_order(sum, audio.sample_rate, kind, hz);
}

// The click band of the channels' sum: high-passed at 2 kHz, fourth order.
inline std::vector<float> click_band(const AudioBuffer& audio) {
    return band_sum(audio, FilterKind::HighPass, 2000.0f);
}

// A source's hits: where each starts and the band they are found by in a
// render, by their first `length` seconds within `reach` of where they
// belong. Kicks by default: their click, the band above 2 kHz.
struct Kicks {
    std::vector<double> onsets;  // source seconds
    std::vector<float> band;
    std::uint32_t rate = 0;
    FilterKind kind = FilterKind::HighPass;
    float hz = 2000.0f;
    double length = 0.006;
    double reach = 0.03;
};

// The hits at `onsets` (source seconds), found in the band of `kind` at `hz`.
inline Kicks source_hits(const AudioBuffer& source, std::vector<double> onsets, FilterKind kind,
                         float hz, double length, double reach) {
    return Kicks{.onsets = std::move(onsets),
                 .band = band_sum(source, kind, hz),
                 .rate = source.sample_rate,
                 .kind = kind,
                 .hz = hz,
                 .length = length,
                 .reach = reach};
}

// Where hits start in one band of a source, found by their onsets rather
// than their level: the band's RMS envelope over `width` seconds rising by
// `rise_db` or more over that width, the steepest rise within three
// widths, within 30 dB of the band's loudest; each onset where the envelope
// first reaches half its level a quarter width after that rise. Source
// seconds.
inline std::vector<double> band_onsets(const AudioBuffer& source, FilterKind kind, float hz,
                                       double width, double rise_db) {
    const std::uint32_t rate = source.sample_rate;
    const auto span = static_cast<std::size_t>(width * rate);
    const std::vector<float> envelope = rms_envelope(band_sum(source, kind, hz), span);
    const std::size_t step = rate / 4000 + 1;
    const float loudest = envelope.empty() ? 0.0f : std::ranges::max(envelope);
    const auto rise = [&](std::size_t i) {
        return 20.0 * std::log10((envelope[i] + 1e-9) / (envelope[i - span] + 1e-9));
    };
    std::vector<double> onsets;
    std::size_t last = 0;
    for (std::size_t i = 4 * span; i + 3 * span < envelope.size(); i += step) {
        if (envelope[i] < 0.0316f * loudest || rise(i) < rise_db ||
            (!onsets.empty() && i < last + 6 * span)) {
            continue;
        }
        bool steepest = true;
        for (std::size_t k = i - 3 * span; k <= i + 3 * span && steepest; k += step) {
            steepest = rise(k) <= rise(i);
        }
        if (!steepest) {
            continue;
        }
        const float half = 0.5f * envelope[i + span / 4];
        std::size_t at = i - span;
        while (at < i + span / 4 && envelope[at] < half) {
            ++at;
        }
        onsets.push_back(static_cast<double>(at) / rate);
        last = i;
    }
    return onsets;
}

inline Kicks source_kicks(const AudioBuffer& source, const std::vector<double>& kick_times) {
    const std::vector<float> envelope = click_envelope(source);
    Kicks kicks{.onsets = {}, .band = click_band(source), .rate = source.sample_rate};
    for (const double kick : kick_times) {
        if (const auto onset = onset_near(envelope, source.sample_rate, kick)) {
            kicks.onsets.push_back(*onset);
        }
    }
    return kicks;
}

// A source's hits found by their onsets in the click band (above 2 kHz, a
// 5 ms envelope rising 9 dB), sorted by what sounds with them over the
// 45 ms after against the 45 ms before: kicks where the band below 150 Hz
// rises 3 dB or more, hats where it does not and the click band holds more
// than 180 Hz-2 kHz (a snare's body); the rest is neither.
struct KicksAndHats {
    std::vector<double> kicks, hats;  // source seconds
};

inline KicksAndHats kicks_and_hats(const AudioBuffer& source) {
    const std::uint32_t rate = source.sample_rate;
    const std::vector<float> low = band_sum(source, FilterKind::LowPass, 150.0f);
    const std::vector<float> mid = fourth_order(band_sum(source, FilterKind::HighPass, 180.0f),
                                                rate, FilterKind::LowPass, 2000.0f);
    const std::vector<float> high = click_band(source);
    const std::size_t reach = rate * 45 / 1000, gap = rate / 200;
    const auto energy = [&](const std::vector<float>& band, std::size_t from, std::size_t to) {
        double sum = 1e-12;
        for (std::size_t i = from; i < to && i < band.size(); ++i) {
            sum += static_cast<double>(band[i]) * band[i];
        }
        return sum;
    };
    KicksAndHats hits;
    for (const double onset : band_onsets(source, FilterKind::HighPass, 2000.0f, 0.005, 9.0)) {
        const auto at = static_cast<std::size_t>(std::lround(onset * rate));
        if (at < reach + gap) {
            continue;
        }
        if (energy(low, at, at + reach) > 2.0 * energy(low, at - gap - reach, at - gap)) {
            hits.kicks.push_back(onset);
        } else if (energy(high, at, at + reach) > energy(mid, at, at + reach)) {
            hits.hats.push_back(onset);
        }
    }
    return hits;
}

// Where the kick whose onset is at `onset` in the source lands in `band`
// (a render's band of the kicks' kind at the source's rate), searched
// within their reach of `expected` (seconds): where the kick's first
// `length` seconds correlate best with it (a matched filter), between
// frames by a parabola through the best three.
inline std::optional<double> kick_in(std::span<const float> band, const Kicks& kicks, double onset,
                                     double expected) {
    const auto rate = static_cast<double>(kicks.rate);
    const auto lead = static_cast<std::ptrdiff_t>(0.001 * rate);
    const auto length = static_cast<std::ptrdiff_t>(kicks.length * rate);
    const auto reach = static_cast<std::ptrdiff_t>(kicks.reach * rate);
    const auto from = static_cast<std::ptrdiff_t>(std::lround(onset * rate)) - lead;
    const auto centre = static_cast<std::ptrdiff_t>(std::lround(expected * rate)) - lead;
    if (from < 0 || from + length > static_cast<std::ptrdiff_t>(kicks.band.size()) ||
        centre - reach - 1 < 0 ||
        centre + reach + length + 1 > static_cast<std::ptrdiff_t>(band.size())) {
        return std::nullopt;
    }
    const auto score = [&](std::ptrdiff_t at) {
        double cross = 0.0;
        for (std::ptrdiff_t k = 0; k < length; ++k) {
            cross += static_cast<double>(kicks.band[from + k]) * band[at + k];
        }
        return cross;
    };
    std::ptrdiff_t best = centre - reach;
    for (std::ptrdiff_t at = centre - reach; at <= centre + reach; ++at) {
        if (score(at) > score(best)) {
            best = at;
        }
    }
    const double left = score(best - 1), middle = score(best), right = score(best + 1);
    const double curve = left - 2.0 * middle + right;
    const double shift = curve < 0.0 ? 0.5 * (left - right) / curve : 0.0;
    return (static_cast<double>(best + lead) + shift) / rate;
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

inline Timing side_timing(const AudioBuffer& side, const Kicks& kicks, double start, double ratio) {
    const std::vector<float> band = band_sum(side, kicks.kind, kicks.hz);
    const double length = side.duration_seconds();
    Timing timing;
    std::vector<double> errors;
    for (const double onset : kicks.onsets) {
        const double expected = (onset - start) / ratio;
        if (expected < 0.03 || expected > length - 0.03) {
            continue;
        }
        if (const auto found = kick_in(band, kicks, onset, expected)) {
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
inline double end_interval_error_ms(const AudioBuffer& played, const Kicks& kicks, double duration,
                                    double start, double ratio) {
    const double ideal_resume = start + ratio * duration;
    const auto first_after =
        std::ranges::find_if(kicks.onsets, [&](double s) { return s >= ideal_resume; });
    if (first_after == kicks.onsets.begin() || first_after == kicks.onsets.end()) {
        return kNone;
    }
    const double before = (*(first_after - 1) - start) / ratio;
    const double after = duration + (*first_after - ideal_resume);
    const std::vector<float> band = band_sum(played, kicks.kind, kicks.hz);
    const auto found_before = kick_in(band, kicks, *(first_after - 1), before);
    const auto found_after = kick_in(band, kicks, *first_after, after);
    if (!found_before || !found_after) {
        return kNone;
    }
    return ((*found_after - *found_before) - (after - before)) * 1e3;
}

}  // namespace cadral
