// How a splice sounds: the stream the player plays around it (one source up
// to the splice, then the rendered buffer, or the buffer, then the source)
// held against the source itself played straight through the same place.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "dsp/biquad.h"

namespace cadral {

struct SpliceFigures {
    // Largest sample step within 0.5 ms of the splice over the 20 ms RMS
    // there, as a multiple of the source's own.
    double step_ratio = 0.0;
    // Energy of the high-passed stream in the 1 ms around the splice, in dB
    // above the source's.
    double click_db = 0.0;
    // Level of the 100 ms after the splice minus that of the 100 ms before,
    // in dB, less the source's own change.
    double level_step_db = 0.0;
};

// Margin of stream on each side of the splice that the figures read.
inline std::size_t splice_margin(std::uint32_t rate) { return rate * 3 / 20; }

// One second-order filter run over the whole stream from rest.
inline std::vector<float> biquad_filtered(std::span<const float> x, std::uint32_t rate,
                                          FilterKind kind, float hz, float q) {
    const BiquadCoefficients c = *biquad_coefficients(kind, static_cast<float>(rate), hz, q, 0.0f);
    std::vector<float> y(x.size());
    float s1 = 0.0f, s2 = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = c.b0 * x[i] + s1;
        s1 = c.b1 * x[i] - c.a1 * y[i] + s2;
        s2 = c.b2 * x[i] - c.a2 * y[i];
    }
    return y;
}

namespace splice_detail {

inline double rms(std::span<const float> x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from) + 1e-30);
}

inline double largest_step(std::span<const float> x, std::size_t at, std::size_t reach) {
    double largest = 0.0;
    for (std::size_t i = at - reach; i <= at + reach; ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    }
    return largest;
}

// Second-order high-pass at 2 kHz, run from the start of the stream so
// that it has settled long before the splice.
inline std::vector<float> high_passed(std::span<const float> x, std::uint32_t rate) {
    return biquad_filtered(x, rate, FilterKind::HighPass, 2000.0f, 0.7071f);
}

struct Raw {
    double step, click, level_step;
};

inline Raw raw_figures(std::span<const float> x, std::size_t at, std::uint32_t rate) {
    const std::size_t half_ms = rate / 2000, rms_half = rate / 100, level = rate / 10;
    const std::vector<float> high = high_passed(x, rate);
    const double click = rms(high, at - half_ms, at + half_ms);
    return {largest_step(x, at, half_ms) / rms(x, at - rms_half, at + rms_half),
            20.0 * std::log10(click),
            20.0 * std::log10(rms(x, at, at + level) / rms(x, at - level, at))};
}

}  // namespace splice_detail

// `played` and `source` hold the same span of time with the splice at `at`,
// at least splice_margin() frames from either end.
inline SpliceFigures compare_splice(std::span<const float> played, std::span<const float> source,
                                    std::size_t at, std::uint32_t rate) {
    const auto p = splice_detail::raw_figures(played, at, rate);
    const auto s = splice_detail::raw_figures(source, at, rate);
    return {p.step / s.step, p.click - s.click, p.level_step - s.level_step};
}

// Frames [from, to) of a channel, zero outside it.
inline std::vector<float> frames_of(const SampleVector& channel, std::ptrdiff_t from,
                                    std::ptrdiff_t to) {
    std::vector<float> out;
    for (std::ptrdiff_t i = from; i < to; ++i) {
        out.push_back(i >= 0 && i < static_cast<std::ptrdiff_t>(channel.size()) ? channel[i]
                                                                                : 0.0f);
    }
    return out;
}

// The stream the player plays around a splice at `at`, and the source
// played straight through the same span.
struct SpliceStreams {
    std::vector<float> played, source;
    std::size_t at = 0;
};

// Around the start splice of channel c: the outgoing source up to
// `start_frame`, then the buffer.
inline SpliceStreams start_splice_streams(const AudioBuffer& outgoing, std::size_t start_frame,
                                          const AudioBuffer& rendered, std::size_t c) {
    const auto margin = static_cast<std::ptrdiff_t>(splice_margin(rendered.sample_rate));
    const auto s = static_cast<std::ptrdiff_t>(start_frame);
    std::vector<float> played = frames_of(outgoing.channels[c], s - margin, s);
    const std::vector<float> head = frames_of(rendered.channels[c], 0, margin);
    played.insert(played.end(), head.begin(), head.end());
    return {std::move(played), frames_of(outgoing.channels[c], s - margin, s + margin),
            static_cast<std::size_t>(margin)};
}

// Around the end splice of channel c: the buffer, then the incoming source
// from `resume_frame`.
inline SpliceStreams end_splice_streams(const AudioBuffer& rendered, const AudioBuffer& incoming,
                                        std::size_t resume_frame, std::size_t c) {
    const auto margin = static_cast<std::ptrdiff_t>(splice_margin(rendered.sample_rate));
    const auto n = static_cast<std::ptrdiff_t>(rendered.frame_count());
    const auto r = static_cast<std::ptrdiff_t>(resume_frame);
    std::vector<float> played = frames_of(rendered.channels[c], n - margin, n);
    const std::vector<float> tail = frames_of(incoming.channels[c], r, r + margin);
    played.insert(played.end(), tail.begin(), tail.end());
    return {std::move(played), frames_of(incoming.channels[c], r - margin, r + margin),
            static_cast<std::size_t>(margin)};
}

inline SpliceFigures start_splice(const AudioBuffer& outgoing, std::size_t start_frame,
                                  const AudioBuffer& rendered, std::size_t c) {
    const SpliceStreams s = start_splice_streams(outgoing, start_frame, rendered, c);
    return compare_splice(s.played, s.source, s.at, rendered.sample_rate);
}

inline SpliceFigures end_splice(const AudioBuffer& rendered, const AudioBuffer& incoming,
                                std::size_t resume_frame, std::size_t c) {
    const SpliceStreams s = end_splice_streams(rendered, incoming, resume_frame, c);
    return compare_splice(s.played, s.source, s.at, rendered.sample_rate);
}

struct ToneLevels {
    double lowest_db = 1e9, highest_db = -1e9;
};

// Of a steady tone of `hz` at `amplitude`: the peak of every half period (a
// window sliding by a sixteenth of one) from `from` to `to`, against the
// amplitude.
inline ToneLevels half_period_levels_over(std::span<const float> played, std::size_t from,
                                          std::size_t to, double hz, std::uint32_t rate,
                                          double amplitude) {
    const auto half = static_cast<std::size_t>(std::lround(rate / (2.0 * hz)));
    ToneLevels levels;
    for (std::size_t p = from; p + half <= to; p += std::max<std::size_t>(half / 16, 1)) {
        const float peak =
            std::ranges::max(played.subspan(p, half), {}, [](float x) { return std::fabs(x); });
        const double db = 20.0 * std::log10(std::fabs(peak) / amplitude);
        levels.lowest_db = std::min(levels.lowest_db, db);
        levels.highest_db = std::max(levels.highest_db, db);
    }
    return levels;
}

// The same from 20 ms before `at` to 20 ms after it.
inline ToneLevels half_period_levels(std::span<const float> played, std::size_t at, double hz,
                                     std::uint32_t rate, double amplitude) {
    const std::size_t reach = rate / 50;
    return half_period_levels_over(played, at - reach, at + reach, hz, rate, amplitude);
}

// RMS over every channel of frames [from, to), in dB.
inline double level_db(const AudioBuffer& audio, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (const SampleVector& channel : audio.channels) {
        for (std::size_t i = from; i < to && i < channel.size(); ++i) {
            sum += static_cast<double>(channel[i]) * channel[i];
        }
    }
    return 10.0 *
           std::log10(sum / static_cast<double>((to - from) * audio.channel_count()) + 1e-30);
}

// The largest magnitude over every channel of frames [from, to), in dB.
inline double peak_db(const AudioBuffer& audio, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (const SampleVector& channel : audio.channels) {
        for (std::size_t i = from; i < to && i < channel.size(); ++i) {
            peak = std::max(peak, std::fabs(channel[i]));
        }
    }
    return 20.0 * std::log10(peak + 1e-15);
}

// A side's first frames after its start splice against its source, which
// it plays from `start_frame` on at `ratio` source frames per frame: the
// level (or peak) of [from_ms, to_ms) against the source's over the span
// it plays there, dB.
struct StartSpan {
    const AudioBuffer& side;
    const AudioBuffer& source;
    std::size_t start_frame;
    double ratio;
};

inline double start_level_change_db(const StartSpan& s, double from_ms, double to_ms,
                                    bool peak = false) {
    const double rate = s.side.sample_rate;
    const auto frame = [&](double ms) {
        return static_cast<std::size_t>(std::lround(ms * rate / 1e3));
    };
    const auto source_frame = [&](double ms) {
        return s.start_frame + static_cast<std::size_t>(std::lround(ms * s.ratio * rate / 1e3));
    };
    const auto measure = peak ? peak_db : level_db;
    return measure(s.side, frame(from_ms), frame(to_ms)) -
           measure(s.source, source_frame(from_ms), source_frame(to_ms));
}

}  // namespace cadral
