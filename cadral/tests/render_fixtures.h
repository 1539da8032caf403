// Sources and plans for render tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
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

}  // namespace cadral
