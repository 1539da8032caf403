/*
 * Builds a TransitionEngine from an EngineConfig. The configuration is checked first. Then the
 * spectral analyzer's buffers, Hann window and FFTW real-to-complex plan are created for the
 * configured FFT size. Any failure returns its error and no engine. On success the config and
 * analyzer move into the engine, and the scratch buffers and both stretcher slots start empty.
 */
#include "planner/engine.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace cadral {

namespace {

// Periodic Hann (w[0] = 0, no closing 0), in 32-bit arithmetic throughout.
std::vector<float> make_periodic_hann_f32(std::uint64_t length) {
    std::vector<float> window(length);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float n = static_cast<float>(length);
    for (std::uint64_t i = 0; i < length; ++i) {
        // Dividing by length rather than length - 1 makes the window periodic: for length 4 the
        // values are 0, 0.5, 1, 0.5.
        const float phase = (static_cast<float>(i) * two_pi) / n;
        window[i] = 0.5f - 0.5f * std::cos(phase);
    }
    return window;
}

std::unexpected<EngineError> planning_failure(std::uint64_t fft_size) {
    return fail(EngineError::dsp_failure("FFT: cannot plan a transform of " +
                                         std::to_string(fft_size) + " points"));
}

Result<SpectralAnalyzer> build_spectral_analyzer(const AnalysisSettings& settings) {
    // The library takes the length as an int.
    if (settings.fft_size > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return planning_failure(settings.fft_size);
    }
    // A real FFT of N points yields N/2 + 1 bins, so 2048 points give 1025, and the magnitudes
    // hold that many values per column.
    const std::uint64_t bins = settings.fft_size / 2 + 1;
    SpectralAnalyzer analyzer;
    analyzer.window = make_periodic_hann_f32(settings.fft_size);
    analyzer.fft_input.assign(settings.fft_size, 0.0f);
    analyzer.fft_output.assign(bins, std::complex<float>{});
    analyzer.magnitudes.assign(bins * SpectralAnalyzer::magnitude_columns, 0.0f);
    analyzer.bin_frequencies.assign(bins, 0.0f);
    analyzer.fft_size = settings.fft_size;
    analyzer.hop_size = settings.hop_size;

    ensure_fftw_thread_safe();
    // With FFTW_ESTIMATE the planner makes no trial runs, so it does not overwrite the buffers.
    // The plan is tied to these exact fft_input and fft_output arrays, so they must not be
    // reallocated while it exists.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(
        static_cast<int>(settings.fft_size), analyzer.fft_input.data(),
        reinterpret_cast<fftwf_complex*>(analyzer.fft_output.data()), FFTW_ESTIMATE);
    if (plan == nullptr) {
        return planning_failure(settings.fft_size);
    }
    // From here the plan is owned by the analyzer and released with fftwf_destroy_plan.
    analyzer.fft_plan = FloatFftPlan(plan, fftwf_destroy_plan);
    return analyzer;
}

}  // namespace

Result<TransitionEngine> build_transition_engine(EngineConfig config) {
    // Checking first means no FFT plan is ever built for a rejected configuration.
    if (auto checked = check_engine_config(config); !checked) {
        return fail(std::move(checked.error()));
    }
    auto analyzer = build_spectral_analyzer(config.analysis);
    if (!analyzer) {
        return fail(std::move(analyzer.error()));
    }
    return TransitionEngine{
        .config = std::move(config),
        .analyzer = std::move(*analyzer),
        .gain_buffer = {},
        .automation_buffer = {},
        .stretcher = {},
        .incoming_stretcher = {},
    };
}

}  // namespace cadral
