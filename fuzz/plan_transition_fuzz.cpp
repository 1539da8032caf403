// The transition search on any configuration that passes its check, any
// beat grids, region windows, beat-length lists and spectral windows, over
// tracks of at most 30 s and 131072 frames; a plan it finds is rendered.
#include <optional>
#include <utility>
#include <vector>

#include "analysis/spectrum.h"
#include "dsp/renderer.h"
#include "planner/search.h"
#include "transition_input.h"

namespace {

// Draws every analysis setting, including values no analysis can use, such as negative crossovers
// or zero bars per phrase, so the engine's check sees both kinds.
void fuzz_analysis(FuzzedDataProvider& data, cadral::AnalysisSettings& analysis) {
    // Half the time a power of two from 1 to 16384, otherwise any size from 0 to 5000, so zero and
    // non-power-of-two sizes also reach the check.
    analysis.fft_size = data.ConsumeBool()
                            ? std::uint64_t{1} << data.ConsumeIntegralInRange<int>(0, 14)
                            : data.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
    // Small hops over long windows only cost time.
    analysis.hop_size =
        data.ConsumeIntegralInRange<std::uint64_t>(analysis.fft_size / 8, analysis.fft_size + 1);
    analysis.bass_crossover_hz = fuzz::number<float>(data, -10.0f, 5000.0f);
    analysis.mid_crossover_hz = fuzz::number<float>(data, -10.0f, 30000.0f);
    analysis.transient_threshold = fuzz::number<float>(data, -5.0f, 5.0f);
    analysis.bars_per_phrase = data.ConsumeIntegralInRange<std::uint32_t>(0, 16);
}

// Half the time the default configuration is returned untouched. Otherwise every field is drawn
// independently, so min_duration can exceed max_duration and margins can be negative, and
// build_transition_engine decides what it accepts.
cadral::EngineConfig configuration(FuzzedDataProvider& data) {
    cadral::EngineConfig config;
    if (data.ConsumeBool()) {
        return config;
    }
    // From zero to five allowed lengths, each from 0 to 64, with zeros and duplicates possible.
    config.allowed_beat_lengths.resize(data.ConsumeIntegralInRange<std::size_t>(0, 5));
    for (std::uint32_t& beats : config.allowed_beat_lengths) {
        beats = data.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    }
    config.min_duration = fuzz::number<double>(data, 0.0, 20.0);
    config.max_duration = fuzz::number<double>(data, 0.0, 20.0);
    config.outgoing_search_window = fuzz::number<double>(data, 0.0, 60.0);
    config.incoming_search_window = fuzz::number<double>(data, 0.0, 60.0);
    config.outgoing_end_margin = fuzz::number<double>(data, -5.0, 10.0);
    config.incoming_start_offset = fuzz::number<double>(data, -5.0, 30.0);
    config.max_anchors = data.ConsumeIntegralInRange<std::uint64_t>(0, 32);
    config.max_candidates = data.ConsumeIntegralInRange<std::uint64_t>(0, 2048);
    // Without this flag output_sample_rate keeps its default; with it, even 0 is tried.
    if (data.ConsumeBool()) {
        config.output_sample_rate = data.ConsumeIntegralInRange<std::uint32_t>(0, 96000);
    }
    config.loudness_match_threshold_db = fuzz::number<float>(data, -10.0f, 20.0f);
    config.loudness_match_max_db = fuzz::number<float>(data, -10.0f, 20.0f);
    config.output_ceiling_dbfs = fuzz::number<float>(data, -130.0f, 6.0f);
    config.loudness_match = data.ConsumeBool();
    config.output_ceiling = data.ConsumeBool();
    config.preferred_ratio_deviation = fuzz::number<float>(data, 0.0f, 1.0f);
    config.acceptable_ratio_deviation = fuzz::number<float>(data, 0.0f, 1.0f);
    config.max_ratio_deviation = fuzz::number<float>(data, 0.0f, 1.0f);
    config.tempo_target = static_cast<cadral::TempoTarget>(data.ConsumeIntegralInRange<int>(0, 3));
    config.preserve_pitch = data.ConsumeBool();
    config.allow_half_double_time = data.ConsumeBool();
    fuzz_analysis(data, config.analysis);
    config.filters.update_interval = data.ConsumeIntegralInRange<std::uint64_t>(0, 256);
    config.filters.bass_cut_hz = fuzz::number<float>(data, -10.0f, 30000.0f);
    config.filters.lowpass_closed_hz = fuzz::number<float>(data, -10.0f, 30000.0f);
    config.filters.lowpass_open_hz = fuzz::number<float>(data, -10.0f, 30000.0f);
    config.filters.highpass_open_hz = fuzz::number<float>(data, -10.0f, 30000.0f);
    config.filters.q = fuzz::number<float>(data, -1.0f, 20.0f);
    config.short_fade_max_duration = fuzz::number<double>(data, -1.0, 20.0);
    config.preferred_beats = data.ConsumeIntegralInRange<std::uint32_t>(0, 64);
    config.bass_swap_min_low_share = fuzz::number<float>(data, -1.0f, 2.0f);
    config.blend_spectral_threshold = fuzz::number<float>(data, -1.0f, 2.0f);
    // Every weight is drawn, negative ones included.
    for (float& weight : config.weights) {
        weight = fuzz::number<float>(data, -1.0f, 3.0f);
    }
    config.allow_resampling = data.ConsumeBool();
    config.diagnostics = data.ConsumeBool();
    return config;
}

// Half the time there is no window. Otherwise start and end are drawn separately, so an end before
// its start or negative times occur, and validate_region_constraint in the entry point screens
// them.
std::optional<cadral::TimeWindow> window(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) {
        return std::nullopt;
    }
    return cadral::TimeWindow{fuzz::number<double>(data, -10.0, 60.0),
                              fuzz::number<double>(data, -10.0, 60.0)};
}

cadral::RegionConstraint region(FuzzedDataProvider& data) {
    cadral::RegionConstraint constraint;
    constraint.start_window = window(data);
    constraint.end_window = window(data);
    return constraint;
}

// The grid as the render tasks take it over, checked.
cadral::Result<cadral::BeatAnalysis> checked_grid(FuzzedDataProvider& data,
                                                  const fuzz::TrackShape& shape) {
    // The grid covers the track's length in seconds, frames over rate; track_shape keeps the rate
    // at 1000 Hz or more, so the divisor is never zero.
    const cadral::BeatAnalysis grid =
        fuzz::beat_grid(data, static_cast<double>(shape.frames) / shape.sample_rate);
    // The raw grid is rebuilt through build_beat_analysis, and a refused grid ends the run in the
    // entry point.
    return cadral::build_beat_analysis(grid.beats, grid.downbeats, grid.bpm);
}

}  // namespace

// Input bytes are consumed in this exact order: configuration, track shapes, grids, constraints,
// then the output, windows and pattern. Reordering any draw changes what every saved input
// exercises.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    // A configuration the engine refuses ends the run with the remaining bytes unused.
    auto engine = cadral::build_transition_engine(configuration(data));
    if (!engine) {
        return 0;
    }

    // Caps both tracks at 30 s and 131072 frames; for example, 30 s at 48000 Hz would be 1440000
    // frames, which is cut to 131072 frames, about 2.7 s.
    const fuzz::TrackShape outgoing_shape = fuzz::track_shape(data, 30.0, 1 << 17);
    const fuzz::TrackShape incoming_shape = fuzz::track_shape(data, 30.0, 1 << 17);
    const auto outgoing_beats = checked_grid(data, outgoing_shape);
    const auto incoming_beats = checked_grid(data, incoming_shape);
    if (!outgoing_beats || !incoming_beats) {
        return 0;
    }

    // beat_lengths starts with no list at all, which differs from an empty list.
    cadral::TransitionConstraints constraints{
        .outgoing = region(data), .incoming = region(data), .beat_lengths = {}};
    if (data.ConsumeBool()) {
        // A list of 0 to 4 entries, so an empty list is also tried.
        constraints.beat_lengths.emplace(data.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (std::uint32_t& beats : *constraints.beat_lengths) {
            beats = data.ConsumeIntegralInRange<std::uint32_t>(0, 64);
        }
    }
    // Region windows that fail validation end the run, so plan_transition sees only windows that
    // pass this check.
    if (!cadral::validate_region_constraint(constraints.outgoing, "outgoing") ||
        !cadral::validate_region_constraint(constraints.incoming, "incoming")) {
        return 0;
    }

    // The output's channel count, from 0 to 3, is drawn independently of the tracks' own 1 to 3
    // channels.
    const std::uint64_t channels = data.ConsumeIntegralInRange<std::uint64_t>(0, 3);
    // Half the time this matches the incoming track's rate, otherwise any rate from 0 to 48000 Hz.
    const std::uint32_t sample_rate = data.ConsumeBool()
                                          ? incoming_shape.sample_rate
                                          : data.ConsumeIntegralInRange<std::uint32_t>(0, 48000);
    // Both windows are analysed before the tracks are made: the pattern takes the rest of the
    // bytes.
    const double outgoing_start = fuzz::number<double>(data, -10.0, 60.0);
    // The window length may be negative or run past the track's end.
    const double outgoing_seconds = fuzz::number<double>(data, -10.0, 80.0);
    const double incoming_start = fuzz::number<double>(data, -10.0, 60.0);
    const double incoming_seconds = fuzz::number<double>(data, -10.0, 80.0);
    // Both tracks repeat this one pattern, with each channel shifted and scaled by fuzz::track.
    const std::vector<float> pattern = fuzz::samples(data, 8192);
    const auto outgoing = fuzz::track(outgoing_shape, pattern);
    const auto incoming = fuzz::track(incoming_shape, pattern);
    // A track that build_audio_buffer refuses ends the run.
    if (!outgoing || !incoming) {
        return 0;
    }

    // The settings come from the built engine, not from the drawn configuration, so the spectra
    // use what the engine holds.
    const cadral::AnalysisSettings& analysis = engine->config.analysis;
    const cadral::SpectralWindow outgoing_spectrum = cadral::analyze_spectral_window(
        engine->analyzer, *outgoing, *outgoing_beats, analysis, outgoing_start, outgoing_seconds);
    const cadral::SpectralWindow incoming_spectrum = cadral::analyze_spectral_window(
        engine->analyzer, *incoming, *incoming_beats, analysis, incoming_start, incoming_seconds);

    const auto plan = cadral::plan_transition(*engine, {.outgoing_audio = *outgoing,
                                                        .incoming_audio = *incoming,
                                                        .outgoing_beats = *outgoing_beats,
                                                        .incoming_beats = *incoming_beats,
                                                        .outgoing_spectrum = outgoing_spectrum,
                                                        .incoming_spectrum = incoming_spectrum,
                                                        .constraints = constraints,
                                                        .channels = channels,
                                                        .sample_rate = sample_rate});
    // Only a found plan is rendered. The result is discarded, so the run only checks that planning
    // and rendering complete without a crash or sanitizer report.
    if (plan) {
        (void)cadral::render_transition_plan(*engine, *outgoing, *incoming, *plan);
    }
    return 0;
}
