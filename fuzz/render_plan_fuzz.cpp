// The renderer on any plan of at most one second: any starts, ratios from
// 1/4 to 4 or degenerate, pitch shifts, curves, fades, filters, channel
// counts and rates up to 48000 Hz, over tracks of any rate and channel count.
// Longer segments only measure the sanitizers' realloc, which copies where
// the C library's remaps.
#include <utility>
#include <vector>

#include "dsp/renderer.h"
#include "filter_input.h"
#include "transition_input.h"

namespace {

// Mostly in [low, high]; sometimes a value that leaves nothing to render.
// Huge values are not tried: every caller bounds the length of a plan, and
// an unbounded one only measures the allocator.
template <typename Float>
Float bounded(FuzzedDataProvider& data, Float low, Float high) {
    constexpr Float degenerate[] = {Float(0),
                                    -Float(0),
                                    Float(-1),
                                    Float(1e-7),
                                    std::numeric_limits<Float>::denorm_min(),
                                    std::numeric_limits<Float>::quiet_NaN()};
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return data.PickValueInArray(degenerate);
    }
    return data.ConsumeFloatingPointInRange<Float>(low, high);
}

cadral::TransitionPlan plan(FuzzedDataProvider& data) {
    constexpr std::uint32_t rates[] = {8000, 22050, 44100, 48000};
    cadral::TransitionPlan plan;
    plan.outgoing_gain = fuzz::curve(data, -0.5f, 2.0f);
    plan.incoming_gain = fuzz::curve(data, -0.5f, 2.0f);
    plan.outgoing_fade = static_cast<cadral::FadeShape>(data.ConsumeIntegralInRange<int>(0, 3));
    plan.incoming_fade = static_cast<cadral::FadeShape>(data.ConsumeIntegralInRange<int>(0, 3));
    plan.outgoing_filters = fuzz::filter_stages(data, 3);
    plan.incoming_filters = fuzz::filter_stages(data, 3);
    plan.outgoing_start = fuzz::number<double>(data, -5.0, 60.0);
    plan.incoming_start = fuzz::number<double>(data, -5.0, 60.0);
    plan.duration = bounded<double>(data, 0.0, 1.0);
    plan.channels = data.ConsumeIntegralInRange<std::uint64_t>(0, 3);
    plan.sample_rate = data.ConsumeBool() ? data.PickValueInArray(rates)
                                          : data.ConsumeIntegralInRange<std::uint32_t>(0, 48000);
    plan.outgoing_tempo_ratio = bounded<float>(data, 0.25f, 4.0f);
    plan.incoming_tempo_ratio = bounded<float>(data, 0.25f, 4.0f);
    plan.outgoing_pitch_semitones = fuzz::number<float>(data, -60.0f, 60.0f);
    plan.incoming_pitch_semitones = fuzz::number<float>(data, -60.0f, 60.0f);
    return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // One engine for all runs, as for an engine that renders again: its
    // stretcher is kept while channels and rate stay, and reset before use.
    static cadral::TransitionEngine engine = *cadral::build_transition_engine({});
    FuzzedDataProvider data(bytes, size);
    engine.config.output_ceiling = data.ConsumeBool();
    engine.config.output_ceiling_dbfs = fuzz::number<float>(data, -130.0f, 6.0f);
    engine.config.filters.update_interval = data.ConsumeIntegralInRange<std::uint64_t>(1, 256);

    const cadral::TransitionPlan transition = plan(data);
    const fuzz::TrackShape outgoing_shape = fuzz::track_shape(data, 4.0, 1 << 16);
    const fuzz::TrackShape incoming_shape = fuzz::track_shape(data, 4.0, 1 << 16);
    const std::vector<float> pattern = fuzz::samples(data, 4096);
    const auto outgoing = fuzz::track(outgoing_shape, pattern);
    const auto incoming = fuzz::track(incoming_shape, pattern);
    if (!outgoing || !incoming) {
        return 0;
    }
    (void)cadral::render_transition_plan(engine, *outgoing, *incoming, transition);
    return 0;
}
