// What every family of the listening bench shares: names, the render as the
// player asks for it, and the workers that measure the cases.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "dsp/automation.h"
#include "dsp/renderer.h"
#include "planner/engine.h"
#include "planner/plan.h"
#include "types/strategy.h"

namespace listen {

using namespace cadral;

inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::uint32_t kLowRate = 22050;
inline constexpr std::uint32_t kHighRate = 48000;

inline constexpr TransitionStrategy kStrategies[] = {
    TransitionStrategy::EqualPowerCrossfade, TransitionStrategy::BeatmatchedCrossfade,
    TransitionStrategy::BassSwap, TransitionStrategy::FilteredBlend, TransitionStrategy::ShortFade};

// The ratios the transition search picks from.
inline constexpr float kSearchRatios[] = {0.92f, 0.96f, 1.0f, 1.04f, 1.08f};

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

inline std::string rate_name(std::uint32_t rate) { return format("%gk", rate / 1000.0); }

inline const char* strategy_short_name(TransitionStrategy strategy) {
    switch (strategy) {
        case TransitionStrategy::EqualPowerCrossfade: return "equal-power";
        case TransitionStrategy::BeatmatchedCrossfade: return "beatmatched";
        case TransitionStrategy::BassSwap: return "bass-swap";
        case TransitionStrategy::FilteredBlend: return "filtered";
        case TransitionStrategy::ShortFade: return "short-fade";
    }
    return "";
}

inline std::string rates_name(std::uint32_t source_rate, std::uint32_t rate) {
    return source_rate == rate ? rate_name(rate) : rate_name(source_rate) + ">" + rate_name(rate);
}

inline std::optional<RenderOutput> render(TransitionEngine& engine, const AudioBuffer& outgoing,
                                          const AudioBuffer& incoming, const TransitionPlan& plan,
                                          const std::string& label) {
    auto rendered = render_transition_plan(engine, outgoing, incoming, plan);
    if (!rendered) {
        std::printf("%s: render failed: %s\n", label.c_str(), to_string(rendered.error()).c_str());
        return std::nullopt;
    }
    return std::move(*rendered);
}

// The same render with the output ceiling switched off: what the ceiling
// changed is the difference.
inline std::optional<RenderOutput> render_without_ceiling(TransitionEngine& engine,
                                                          const AudioBuffer& outgoing,
                                                          const AudioBuffer& incoming,
                                                          const TransitionPlan& plan,
                                                          const std::string& label) {
    engine.config.output_ceiling = false;
    auto rendered = render(engine, outgoing, incoming, plan, label);
    engine.config.output_ceiling = true;
    return rendered;
}

// The gain the mixer gives one side of a plan per frame: its fade times its
// gain curve, as the renderer builds them.
inline std::vector<float> side_gains(TransitionEngine& engine, const TransitionPlan& plan,
                                     bool incoming, std::size_t frames) {
    if (incoming) {
        fill_fade_in_curve(engine.gain_buffer, frames, plan.incoming_fade);
        apply_gain_automation(engine, plan.incoming_gain, frames);
    } else {
        fill_fade_out_curve(engine.gain_buffer, frames, plan.outgoing_fade);
        apply_gain_automation(engine, plan.outgoing_gain, frames);
    }
    return {engine.gain_buffer.begin(), engine.gain_buffer.end()};
}

// A side rendered alone with its gains divided out where they are at least
// `floor`: the side's own sound.
inline AudioBuffer ungained(AudioBuffer side, const std::vector<float>& gains,
                            float floor = 0.05f) {
    for (SampleVector& channel : side.channels) {
        for (std::size_t i = 0; i < channel.size() && i < gains.size(); ++i) {
            channel[i] = gains[i] >= floor ? channel[i] / gains[i] : 0.0f;
        }
    }
    return side;
}

// Linear fades, no gain curves, no filters: a side rendered alone keeps
// its source's sound times a known fade.
inline TransitionPlan plain_plan(double duration, std::uint64_t channels, std::uint32_t rate) {
    TransitionPlan plan;
    plan.duration = duration;
    plan.channels = channels;
    plan.sample_rate = rate;
    plan.outgoing_fade = plan.incoming_fade = FadeShape::Linear;
    return plan;
}

// Every case measured by a few workers, each with an engine of its own (a
// render stretches on up to two threads); the rows in the cases' order. A
// stretcher starts every segment afresh, so no row depends on which worker
// measured it.
template <typename Case, typename Measure>
auto measured(const std::vector<Case>& cases, Measure measure) {
    std::vector<std::invoke_result_t<Measure, TransitionEngine&, const Case&>> rows(cases.size());
    std::atomic<std::size_t> next = 0;
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(std::thread::hardware_concurrency() / 2, cases.size()));
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            TransitionEngine engine = *build_transition_engine(EngineConfig{});
            for (std::size_t i = next++; i < cases.size(); i = next++) {
                rows[i] = measure(engine, cases[i]);
            }
        });
    }
    threads.clear();  // joins them
    return rows;
}

}  // namespace listen
