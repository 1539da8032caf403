// Sources and plans for render tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "planner/config.h"
#include "planner/plan.h"

namespace cadral {

// A held chord over a bass note with a click on every beat and a little
// hiss; each channel voiced a little differently.
inline AudioBuffer chord_with_clicks(std::size_t channels, double seconds, std::uint32_t rate,
                                     double bpm, double root_hz, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    AudioBuffer buffer{std::vector<SampleVector>(channels, SampleVector(frames)), rate};
    const double beat = 60.0 / bpm;
    for (std::size_t c = 0; c < channels; ++c) {
        std::uint32_t state = seed + static_cast<std::uint32_t>(c) * 7919u;
        const double detune = 1.0 + 0.002 * static_cast<double>(c);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            double x = 0.2 * std::sin(2.0 * std::numbers::pi * 55.0 * t + static_cast<double>(c));
            for (const double ratio : {1.0, 1.26, 1.5, 2.0}) {
                x += 0.08 * std::sin(2.0 * std::numbers::pi * root_hz * ratio * detune * t + ratio);
            }
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            x += (0.3 * std::exp(-std::fmod(t, beat) / 0.0008) + 0.003) * noise;
            buffer.channels[c][i] = static_cast<float>(x);
        }
    }
    return buffer;
}

// Sines held throughout, each {hz, amplitude}, the same in every channel.
struct Partial {
    double hz, amplitude;
};

inline AudioBuffer held_partials(std::span<const Partial> partials, double seconds,
                                 std::uint32_t rate, std::size_t channels = 2) {
    SampleVector samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double x = 0.0;
        for (const Partial& partial : partials) {
            x += partial.amplitude * std::sin(2.0 * std::numbers::pi * partial.hz * t);
        }
        samples[i] = static_cast<float>(x);
    }
    return AudioBuffer{std::vector<SampleVector>(channels, samples), rate};
}

// An A major chord (A3, C#4, E4) over a held bass note.
inline AudioBuffer bass_under_chord(double bass_hz, double seconds, std::uint32_t rate) {
    const Partial partials[] = {{bass_hz, 0.3}, {220.0, 0.1}, {277.18, 0.1}, {329.63, 0.1}};
    return held_partials(partials, seconds, rate);
}

// Every sample scaled so that the loudest is `peak`.
inline AudioBuffer normalised_to_peak(AudioBuffer buffer, float peak) {
    float loudest = 0.0f;
    for (const SampleVector& channel : buffer.channels) {
        for (const float sample : channel) {
            loudest = std::max(loudest, std::fabs(sample));
        }
    }
    for (SampleVector& channel : buffer.channels) {
        for (float& sample : channel) {
            sample = sample / loudest * peak;
        }
    }
    return buffer;
}

// A sawtooth of `count` partials (the k-th at 1/k) at `hz`, its peak at
// `peak`: a clean bass with nothing above count * hz.
inline AudioBuffer sawtooth(double hz, int count, double peak, double seconds, std::uint32_t rate) {
    std::vector<Partial> partials;
    for (int k = 1; k <= count; ++k) {
        partials.push_back({k * hz, 1.0 / k});
    }
    return normalised_to_peak(held_partials(partials, seconds, rate), static_cast<float>(peak));
}

// Mastered loud: driven hard into a soft clip and brought up to peak at
// full scale.
inline AudioBuffer driven_to_full_scale(AudioBuffer buffer) {
    for (SampleVector& channel : buffer.channels) {
        for (float& sample : channel) {
            sample = std::tanh(3.0f * sample);
        }
    }
    return normalised_to_peak(std::move(buffer), 1.0f);
}

// Of the same length and rate, all zero.
inline AudioBuffer silent_like(const AudioBuffer& source) {
    return AudioBuffer{
        std::vector<SampleVector>(source.channel_count(), SampleVector(source.frame_count(), 0.0f)),
        source.sample_rate};
}

// The plan a strategy gives, without loudness correction.
inline TransitionPlan strategy_plan(TransitionStrategy strategy, double duration,
                                    std::uint64_t channels, std::uint32_t rate) {
    const GainEnvelopes envelopes = build_gain_automation(strategy, 0.0f, 0.0f);
    SideFilterStages stages = build_filter_stages(strategy, EngineConfig{});
    TransitionPlan plan;
    plan.outgoing_gain = envelopes.outgoing_gain;
    plan.incoming_gain = envelopes.incoming_gain;
    plan.outgoing_fade = envelopes.outgoing_fade;
    plan.incoming_fade = envelopes.incoming_fade;
    plan.outgoing_filters = std::move(stages.outgoing);
    plan.incoming_filters = std::move(stages.incoming);
    plan.duration = duration;
    plan.channels = channels;
    plan.sample_rate = rate;
    plan.strategy = strategy;
    return plan;
}

// The loudest channel's magnitude per frame.
inline std::vector<float> frame_peaks(const AudioBuffer& buffer) {
    std::vector<float> peaks(buffer.frame_count(), 0.0f);
    for (const SampleVector& channel : buffer.channels) {
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            peaks[i] = std::max(peaks[i], std::fabs(channel[i]));
        }
    }
    return peaks;
}

// Gains per frame applied to every channel.
inline AudioBuffer with_gains(AudioBuffer buffer, const std::vector<float>& gains) {
    for (SampleVector& channel : buffer.channels) {
        for (std::size_t i = 0; i < gains.size(); ++i) {
            channel[i] *= gains[i];
        }
    }
    return buffer;
}

// A look-ahead brick-wall limiter: per frame the gain that holds the loudest
// channel at `ceiling`, the least of it within 2 ms either side, averaged
// over 2 ms. Each averaged frame lies within reach of every peak it covers,
// so no frame ends above the ceiling.
inline AudioBuffer brick_wall_limited(AudioBuffer buffer, float ceiling) {
    const std::vector<float> peaks = frame_peaks(buffer);
    const auto reach = static_cast<std::ptrdiff_t>(buffer.sample_rate / 500);
    const auto n = static_cast<std::ptrdiff_t>(peaks.size());
    std::vector<float> held(peaks.size(), 1.0f), smooth(peaks.size(), 1.0f);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (peaks[i] > ceiling) {
            const float needed = ceiling / peaks[i];
            for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, i - reach);
                 k <= std::min(n - 1, i + reach); ++k) {
                held[k] = std::min(held[k], needed);
            }
        }
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double sum = 0.0;
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - reach / 2);
        const std::ptrdiff_t to = std::min(n - 1, i + reach / 2);
        for (std::ptrdiff_t k = from; k <= to; ++k) {
            sum += held[k];
        }
        smooth[i] = static_cast<float>(sum / static_cast<double>(to - from + 1));
    }
    return with_gains(std::move(buffer), smooth);
}

// A smooth compressor: 4:1 above -24 dBFS with a soft knee, on the level
// of a 10 ms RMS envelope of the loudest channel.
inline AudioBuffer companded(AudioBuffer buffer) {
    const std::vector<float> peaks = frame_peaks(buffer);
    const double smoothing = std::exp(-1.0 / (0.01 * buffer.sample_rate));
    const double threshold_db = -24.0, knee_db = 3.0, ratio = 4.0;
    std::vector<float> gains(peaks.size());
    double power = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        power = smoothing * power + (1.0 - smoothing) * peaks[i] * peaks[i];
        const double over = 10.0 * std::log10(power + 1e-12) - threshold_db;
        const double soft_over = knee_db * std::log1p(std::exp(over / knee_db));
        gains[i] = static_cast<float>(std::pow(10.0, -(1.0 - 1.0 / ratio) * soft_over / 20.0));
    }
    return with_gains(std::move(buffer), gains);
}

// A compressor on the peaks: 8:1 above -20 dBFS with a soft knee, on a
// peak envelope that rises at once and falls over 50 ms, so that hits are
// pressed down with the rest and the master is dense.
inline AudioBuffer peak_companded(AudioBuffer buffer) {
    const std::vector<float> peaks = frame_peaks(buffer);
    const double fall = std::exp(-1.0 / (0.05 * buffer.sample_rate));
    const double threshold_db = -20.0, knee_db = 3.0, ratio = 8.0;
    std::vector<float> gains(peaks.size());
    double envelope = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        envelope = std::max<double>(peaks[i], fall * envelope);
        const double over = 20.0 * std::log10(envelope + 1e-9) - threshold_db;
        const double soft_over = knee_db * std::log1p(std::exp(over / knee_db));
        gains[i] = static_cast<float>(std::pow(10.0, -(1.0 - 1.0 / ratio) * soft_over / 20.0));
    }
    return with_gains(std::move(buffer), gains);
}

// Loud masters of one loop, each peaking at 0.999.
enum class Master { Driven, Limited, Companded, PeakCompanded };

inline const char* master_name(Master master) {
    switch (master) {
        case Master::Driven: return "tanh-driven";
        case Master::Limited: return "limited";
        case Master::Companded: return "companded";
        case Master::PeakCompanded: return "peak-companded";
    }
    return "";
}

inline AudioBuffer mastered(const AudioBuffer& mix, Master master) {
    constexpr float kPeak = 0.999f;
    switch (master) {
        case Master::Driven: return normalised_to_peak(driven_to_full_scale(mix), kPeak);
        case Master::Limited:
            return normalised_to_peak(brick_wall_limited(normalised_to_peak(mix, 2.5f), kPeak),
                                      kPeak);
        case Master::Companded: return normalised_to_peak(companded(mix), kPeak);
        case Master::PeakCompanded: return normalised_to_peak(peak_companded(mix), kPeak);
    }
    return mix;
}

}  // namespace cadral
