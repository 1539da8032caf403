/*
 * Validates an EngineConfig before any engine is built. check_engine_config runs a fixed sequence
 * of range checks and returns at the first that fails, as an UnsupportedConfiguration error whose
 * message names the setting. Two small helpers build that error and check the ordering of the
 * three ratio deviations. Nothing here modifies the configuration.
 */
#include "planner/config.h"

#include <algorithm>
#include <bit>
#include <string>

namespace cadral {

namespace {

// Wraps a message as an UnsupportedConfiguration error in the unexpected form that every check
// returns.
std::unexpected<EngineError> unsupported(std::string message) {
    return fail(EngineError::unsupported_configuration(std::move(message)));
}

bool has_valid_ratio_deviations(const EngineConfig& config) {
    // Written so that any NaN fails.
    return 0.0f < config.preferred_ratio_deviation &&
           config.preferred_ratio_deviation <= config.acceptable_ratio_deviation &&
           config.acceptable_ratio_deviation <= config.max_ratio_deviation &&
           config.max_ratio_deviation < 1.0f;
}

}  // namespace

Result<void> check_engine_config(const EngineConfig& config) {
    const AnalysisSettings& analysis = config.analysis;
    // has_single_bit rejects zero and every non-power of two, so 64, 128 or 2048 pass while 0, 32
    // or 1000 fail.
    if (analysis.fft_size < 64 || !std::has_single_bit(analysis.fft_size)) {
        return unsupported("fft_size must be a power of two >= 64, got " +
                           std::to_string(analysis.fft_size));
    }
    // A hop may equal the FFT size, giving frames without overlap, but may never exceed it:
    // fft_size 2048 accepts hops 1 to 2048.
    if (analysis.hop_size == 0 || analysis.hop_size > analysis.fft_size) {
        return unsupported("hop_size must be in 1..=" + std::to_string(analysis.fft_size) +
                           ", got " + std::to_string(analysis.hop_size));
    }
    // The negated comparisons make a NaN crossover fail as well, and the crossovers must ascend,
    // with bass below mid.
    if (!(analysis.bass_crossover_hz > 0.0f) ||
        !(analysis.mid_crossover_hz > analysis.bass_crossover_hz)) {
        return unsupported("bass_crossover_hz must be positive and below mid_crossover_hz");
    }
    if (analysis.bars_per_phrase == 0) {
        return unsupported("bars_per_phrase must be non-zero");
    }
    // Written the same way, so a NaN duration fails both comparisons.
    if (!(config.min_duration > 0.0) || !(config.max_duration > config.min_duration)) {
        return unsupported("require 0 < min_duration < max_duration");
    }
    // Each beat length must be a positive count, and a single zero anywhere rejects the whole
    // list.
    if (config.allowed_beat_lengths.empty() ||
        std::ranges::find(config.allowed_beat_lengths, 0u) != config.allowed_beat_lengths.end()) {
        return unsupported("allowed_beat_lengths must be non-empty and contain no zeroes");
    }
    if (config.max_anchors == 0 || config.max_candidates == 0) {
        return unsupported("max_anchors and max_candidates must be non-zero");
    }
    // A NaN window passes these two checks.
    if (0.0 >= config.outgoing_search_window || 0.0 >= config.incoming_search_window) {
        return unsupported("search windows must be positive");
    }
    if (!has_valid_ratio_deviations(config)) {
        return unsupported("require 0 < preferred <= acceptable <= max ratio deviation < 1");
    }
    if (config.filters.update_interval == 0) {
        return unsupported("filters.update_interval must be non-zero");
    }
    if (0.0f >= config.filters.q) {
        return unsupported("filters.q must be positive");
    }
    // Only the sum is checked, so a single weight may be zero or negative as long as the total
    // stays above zero; the defaults sum to 8.2.
    float weight_sum = 0.0f;
    for (float weight : config.weights) {
        weight_sum += weight;
    }
    if (0.0f >= weight_sum) {
        return unsupported("scoring weights must sum to a positive value");
    }
    // An unset output rate passes, and a set one must be at least 8000 Hz.
    if (config.output_sample_rate && *config.output_sample_rate < 8000) {
        return unsupported("output_sample_rate must be at least 8000 Hz");
    }
    // An empty result means that every check passed.
    return {};
}

}  // namespace cadral
