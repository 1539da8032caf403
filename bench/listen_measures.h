// What the listening bench reads from a render: kick onsets against the
// plan, the bass band through a splice, and the sound of a side rendered
// alone against its source.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/buffer.h"
#include "band_measures.h"
#include "beat_measures.h"
#include "distortion_measures.h"
#include "dsp/automation.h"
#include "dsp/resampler.h"
#include "listen_report.h"
#include "splice_measures.h"
#include "stereo_measures.h"

namespace listen {

using namespace cadral;

// A band (the band below 150 Hz: the bass) as a 25 ms RMS envelope, played
// against the source, through 20 ms either side of the splice: the lowest
// and highest in dB. The bands above the bass (`gated`) are read as figure
// 15 reads them: where the source's band is within 20 dB of its loudest in
// the streams, from the loudest (for the lowest) or softest (for the
// highest) of the played course within 5 ms.
struct BassFigures {
    double lowest_db, highest_db;
};

inline BassFigures band_through_splice(const SpliceStreams& streams, std::uint32_t rate, Band band,
                                       bool gated = false) {
    const auto envelope = [&](const std::vector<float>& x) {
        return rms_envelope(band_of(x, rate, band), rate / 40);
    };
    const std::vector<float> played = envelope(streams.played);
    const std::vector<float> source = envelope(streams.source);
    const std::size_t slack = gated ? rate / 200 : 0;
    const std::vector<float> loud = sliding_extreme(played, slack, true);
    const std::vector<float> soft = sliding_extreme(played, slack, false);
    const float floor = gated ? 0.1f * std::ranges::max(source) : 0.0f;
    const std::size_t reach = rate / 50;
    BassFigures figures{1e9, -1e9};
    for (std::size_t i = streams.at - reach; i <= streams.at + reach; ++i) {
        if (gated && source[i] < floor) {
            continue;
        }
        const double s = source[i] + 1e-9;
        figures.lowest_db = std::min(figures.lowest_db, 20.0 * std::log10((loud[i] + 1e-9) / s));
        figures.highest_db = std::max(figures.highest_db, 20.0 * std::log10((soft[i] + 1e-9) / s));
    }
    if (figures.lowest_db > figures.highest_db) {
        figures = {kNone, kNone};
    }
    return figures;
}

inline BassFigures bass_through_splice(const SpliceStreams& streams, std::uint32_t rate) {
    return band_through_splice(streams, rate, Band::Low);
}

// What the ceiling did to a render, against the same render without it:
// how far it lowered the level and on what share of the frames, and what it
// added beyond a gain moving no faster than a period of 40 Hz (knots 25 ms
// apart), over 100 ms windows (figure 12).
struct CeilingWork {
    GainTaken taken;
    GainResidual residual;
};

inline CeilingWork ceiling_work(const AudioBuffer& on, const AudioBuffer& off) {
    const std::uint32_t rate = on.sample_rate;
    return {gain_taken(on, off), slow_gain_residual(on, off, rate / 40, rate / 10)};
}

inline void note_ceiling(Summary& summary, const std::string& label, const CeilingWork& work,
                         const std::string& material) {
    summary.note("12 ceiling deepest gain dB" + material, Worse::Lower, work.taken.deepest_db,
                 label);
    summary.note("12 share of frames lowered > 0.1 dB" + material, Worse::Higher,
                 work.taken.share_over_tenth_db, label);
    summary.note("12 added beyond a slow gain dB, worst 100 ms" + material, Worse::Higher,
                 work.residual.worst_window_db, label);
    summary.note("12 added beyond a slow gain dB, whole" + material, Worse::Higher,
                 work.residual.whole_db, label);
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

// A side's first 100 ms after its start splice against its source, the
// side's gains divided out (figure 13): 20 ms levels, the first 25 and 100
// ms, the peak of the first 30 ms, and the pre-echo of the hit that starts
// within 10 ms before to 50 ms after the splice (its onset in the click
// band) as the player plays it, the source up to the splice, against the
// source's own.
struct FirstHit {
    std::array<double, 4> window_db{};  // 0-20, 20-40, 40-60, 60-80 ms
    double first_25_db = kNone, first_100_db = kNone, peak_db = kNone;
    double pre_echo_rise_db = kNone;
};

inline FirstHit first_hit(const AudioBuffer& side, const AudioBuffer& source,
                          std::size_t start_frame, double ratio) {
    const StartSpan span{side, source, start_frame, ratio};
    FirstHit hit;
    for (std::size_t w = 0; w < hit.window_db.size(); ++w) {
        hit.window_db[w] = start_level_change_db(span, 20.0 * w, 20.0 * (w + 1));
    }
    hit.first_25_db = start_level_change_db(span, 0.0, 25.0);
    hit.first_100_db = start_level_change_db(span, 0.0, 100.0);
    hit.peak_db = start_level_change_db(span, 0.0, 30.0, true);
    const std::uint32_t rate = source.sample_rate;
    const std::size_t before = rate / 10;
    if (start_frame < before) {
        return hit;
    }
    const double start = static_cast<double>(start_frame) / rate;
    const auto onset = onset_near(click_envelope(source), rate, start + 0.02);
    if (!onset || *onset < start - 0.01 || *onset > start + 0.05) {
        return hit;
    }
    const std::size_t length = rate / 5;
    Stereo played = stereo_frames(source, start_frame - before, start_frame);
    const Stereo head = stereo_frames(side, 0, length);
    played.left.insert(played.left.end(), head.left.begin(), head.left.end());
    played.right.insert(played.right.end(), head.right.begin(), head.right.end());
    const Stereo original = stereo_frames(source, start_frame - before, start_frame + length);
    const double into = (*onset - start) * rate;
    const auto at = [&](double frames) {
        return std::vector<std::size_t>{
            static_cast<std::size_t>(std::lround(static_cast<double>(before) + frames))};
    };
    hit.pre_echo_rise_db = attacks(played, at(into / ratio), 1.0, rate).pre_echo_db -
                           attacks(original, at(into), 1.0, rate).pre_echo_db;
    return hit;
}

// The last second of an incoming side before the end splice against its
// source, the side's gains divided out (figures 15, 16, 17): the level of
// each band; the pitch of the strongest partial below 150 Hz, around the
// split and in 180 Hz-1 kHz, each against the source (largest |cents|),
// each against the median of the others where they hold a partial, and
// the median of them all (the whole side); and across the end splice the
// interval error of kicks (their click, their body below 150 Hz) and of
// hats (onsets above 5 kHz with no kick within 30 ms), found by onsets.
struct PitchBand {
    const char* name;
    double low_hz, high_hz;
};
inline constexpr PitchBand kPitchBands[] = {
    {"<150", 30.0, 150.0}, {"120-180", 120.0, 180.0}, {"180-1k", 180.0, 1000.0}};

struct EndSecond {
    std::array<BandLevels, std::size(kBands)> bands;
    std::array<double, std::size(kPitchBands)> cents{kNone, kNone, kNone};
    double against_rest_cents = kNone;
    double whole_cents = kNone;
    double kick_click_ms = kNone, kick_body_ms = kNone, hat_ms = kNone;
};

inline double largest_magnitude(double current, double value) {
    return std::isnan(current) || std::fabs(value) > std::fabs(current) ? value : current;
}

inline EndSecond end_second(const AudioBuffer& side, const AudioBuffer& source,
                            std::size_t resume_frame, double start, double ratio) {
    const std::uint32_t rate = side.sample_rate;
    const std::size_t n = side.frame_count();
    const std::size_t frames = std::min<std::size_t>(rate, n - rate / 10);
    const SpanMap map{n - frames, frames,
                      static_cast<double>(resume_frame) - static_cast<double>(frames) * ratio,
                      ratio};
    const AudioBuffer through = played_through_end(side, source, resume_frame, 2 * rate);
    const std::vector<float> played = mono_of(through), original = mono_of(source);
    EndSecond end;
    for (std::size_t b = 0; b < std::size(kBands); ++b) {
        end.bands[b] = band_levels(played, original, map, rate, kBands[b]);
    }
    std::array<std::vector<std::optional<double>>, std::size(kPitchBands)> cents;
    for (std::size_t b = 0; b < cents.size(); ++b) {
        cents[b] = partial_cents(played, original, map, kPitchBands[b].low_hz,
                                 kPitchBands[b].high_hz, rate);
        for (const auto& c : cents[b]) {
            if (c) {
                end.cents[b] = largest_magnitude(end.cents[b], *c);
            }
        }
    }
    for (std::size_t w = 0; w < cents[0].size(); ++w) {
        std::vector<double> held;
        for (const auto& band : cents) {
            if (band[w]) {
                held.push_back(*band[w]);
            }
        }
        if (held.empty()) {
            continue;
        }
        end.whole_cents = largest_magnitude(end.whole_cents, median(held));
        for (std::size_t b = 0; b < held.size() && held.size() > 1; ++b) {
            std::vector<double> rest = held;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(b));
            end.against_rest_cents =
                largest_magnitude(end.against_rest_cents, held[b] - median(rest));
        }
    }
    const double duration = static_cast<double>(n) / rate;
    const KicksAndHats hits = kicks_and_hats(source);
    const auto interval = [&](const std::vector<double>& onsets, FilterKind kind, float hz,
                              double length, double reach) {
        return end_interval_error_ms(through, source_hits(source, onsets, kind, hz, length, reach),
                                     duration, start, ratio);
    };
    end.kick_click_ms = interval(hits.kicks, FilterKind::HighPass, 2000.0f, 0.006, 0.03);
    end.kick_body_ms = interval(hits.kicks, FilterKind::LowPass, 150.0f, 0.02, 0.008);
    end.hat_ms = interval(hits.hats, FilterKind::HighPass, 2000.0f, 0.006, 0.03);
    return end;
}

}  // namespace listen
