// Every tunable setting of transition planning and rendering, with the
// defaults the render tasks fill.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/spectral_analyzer.h"
#include "types/error.h"

namespace cadral {

// Which tempo both tracks are stretched to during a transition.
enum class TempoTarget : std::uint8_t {
    Incoming = 0,
    Outgoing = 1,
    GeometricMean = 2,
    Unmatched = 3,
};

struct FilterSettings {
    // Frames between two filter-coefficient updates.
    std::uint64_t update_interval = 32;
    float bass_cut_hz = 180.0f;
    float lowpass_closed_hz = 400.0f;
    float lowpass_open_hz = 18000.0f;
    float highpass_open_hz = 20.0f;
    float q = 0.70710677f;
};

// One weight per partial score of the transition search, in score order.
inline constexpr std::size_t kScoreCount = 9;
using ScoreWeights = std::array<float, kScoreCount>;

struct EngineConfig {
    std::vector<std::uint32_t> allowed_beat_lengths{4, 8, 16, 32};
    double min_duration = 1.5;
    double max_duration = 16.0;
    double outgoing_search_window = 45.0;
    double incoming_search_window = 45.0;
    double outgoing_end_margin = 0.25;
    double incoming_start_offset = 0.0;
    std::uint64_t max_anchors = 16;
    std::uint64_t max_candidates = 1024;
    std::optional<std::uint32_t> output_sample_rate;
    float loudness_match_threshold_db = 1.0f;
    float loudness_match_max_db = 6.0f;
    float output_ceiling_dbfs = -0.5f;
    bool loudness_match = true;
    bool output_ceiling = true;
    float preferred_ratio_deviation = 0.04f;
    float acceptable_ratio_deviation = 0.08f;
    float max_ratio_deviation = 0.12f;
    TempoTarget tempo_target = TempoTarget::Incoming;
    bool preserve_pitch = true;
    bool allow_half_double_time = true;
    AnalysisSettings analysis;
    FilterSettings filters;
    double short_fade_max_duration = 2.5;
    std::uint32_t preferred_beats = 16;
    float bass_swap_min_low_share = 0.3f;
    float blend_spectral_threshold = 0.5f;
    ScoreWeights weights{1.0f, 1.2f, 1.5f, 0.8f, 0.6f, 1.0f, 0.7f, 0.9f, 0.5f};
    bool allow_resampling = true;
    bool diagnostics = false;
};

// The checks an engine's configuration must pass, in order; the first
// failure is returned as UnsupportedConfiguration.
Result<void> check_engine_config(const EngineConfig& config);

}  // namespace cadral
