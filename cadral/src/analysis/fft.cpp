/*
 * Sets up the fixed-length forward real FFTs of the analysis: plans for 512, 1024 and 4096 points
 * are made once per process and shared by every analyzer context, while each context owns its
 * aligned input and spectrum buffers, windows, mel filter bank and previous-frame magnitudes.
 * transform_frame windows one frame into a set-up's own buffer and runs the shared plan on it, so
 * two threads need two contexts while the plans serve both. reflect_pad mirrors a signal's edges
 * outward.
 */
#include "analysis/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "audio/sample_memory.h"

namespace cadral {

void ensure_fftw_thread_safe() {
    // A function-local static runs the lambda once, and its initialisation is thread safe, so
    // concurrent first calls cannot race.
    static const bool made_safe = [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void)made_safe;
}

namespace {

FftPlan make_plan(std::size_t length) {
    ensure_fftw_thread_safe();
    // These buffers only give the planner arrays of the right size and alignment; they are freed
    // on return, and the plan later runs on each context's own buffers.
    FftwVector<double> input(length);
    FftwVector<std::complex<double>> spectrum(length / 2 + 1);
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(length), input.data(),
                             reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    // A null plan becomes an empty FftPlan, which transform_frame reports as an error instead of
    // executing.
    return plan != nullptr ? FftPlan(plan, fftw_destroy_plan) : FftPlan();
}

// The plans of the context's set-ups, one per length for the whole process,
// made with the first context. A plan runs on any arrays of the alignment it
// was made for (every FftwVector has it), from several threads at once.
// Planning allocates through FFTW's own allocator, which aborts the process
// when memory runs out; so later contexts allocate only their own buffers,
// and running out of memory there is a std::bad_alloc.
struct FramePlans {
    FftPlan points_512 = make_plan(512);
    FftPlan points_1024 = make_plan(1024);
    FftPlan points_4096 = make_plan(4096);
};

// Never destroyed: a context may still be in use on a worker thread while
// the process exits.
const FramePlans& frame_plans() {
    // The static initialisation builds all three plans once, even when several threads build their
    // first context together.
    static const FramePlans* const plans = new FramePlans;
    return *plans;
}

FrameTransform make_frame_transform(std::size_t length, FftPlan plan) {
    FrameTransform transform;
    // Buffers are sized here, when the context is built, so transforming a frame later allocates
    // nothing.
    transform.input.assign(length, 0.0);
    transform.spectrum.assign(length / 2 + 1, std::complex<double>{});
    transform.plan = std::move(plan);
    return transform;
}

// Slaney's auditory-toolbox mel scale: linear below 1 kHz, logarithmic above.
constexpr double kMelLinearHzPerMel = 200.0 / 3.0;
constexpr double kMelLogStartHz = 1000.0;
// 1000 Hz over 200/3 Hz per mel puts the log part's start at 15 mels; above it each mel multiplies
// the frequency by 6.4^(1/27).
const double kMelLogStart = kMelLogStartHz / kMelLinearHzPerMel;
const double kMelLogStep = std::log(6.4) / 27.0;

double hz_to_mel(double hz) {
    if (hz < kMelLogStartHz) {
        return hz / kMelLinearHzPerMel;
    }
    // E.g. 6400 Hz: 15 + ln(6.4) / (ln(6.4) / 27) = 15 + 27 = 42 mels.
    return kMelLogStart + std::log(hz / kMelLogStartHz) / kMelLogStep;
}

double mel_to_hz(double mel) {
    if (mel < kMelLogStart) {
        return mel * kMelLinearHzPerMel;
    }
    return kMelLogStartHz * std::exp((mel - kMelLogStart) * kMelLogStep);
}

std::vector<MelBand> build_mel_bands() {
    constexpr std::size_t kBandCount = 128;
    constexpr double kSampleRate = 22050.0;
    constexpr double kFftLength = 1024.0;
    constexpr std::size_t kLastBin = 512;
    // 128 triangles need 130 edges spaced evenly in mel from 30 Hz to 11 kHz; band b rises from
    // edge b to b + 1 and falls to b + 2.
    const double low_mel = hz_to_mel(30.0);
    const double mel_span = hz_to_mel(11000.0) - low_mel;

    std::vector<double> edges(kBandCount + 2);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i] = mel_to_hz(low_mel + static_cast<double>(i) * mel_span /
                                           static_cast<double>(kBandCount + 1));
    }

    std::vector<MelBand> bands(kBandCount);
    for (std::size_t b = 0; b < kBandCount; ++b) {
        const double left = edges[b];
        const double centre = edges[b + 1];
        const double right = edges[b + 2];
        // Bins of a 1024-point FFT at 22050 Hz are 21.53 Hz apart: an edge at 1000 Hz lies in bin
        // floor(46.4) = 46; the top is capped at bin 512.
        const double first = std::max(0.0, std::floor(left * kFftLength / kSampleRate));
        const double last =
            std::min(static_cast<double>(kLastBin), std::ceil(right * kFftLength / kSampleRate));
        MelBand& band = bands[b];
        // A band whose bin range comes out empty keeps this offset and no weights.
        band.first_bin = static_cast<std::size_t>(first);
        if (last < first) {
            continue;
        }
        // Flooring the left edge and ceiling the right can take in bins just outside the triangle;
        // their negative weights become 0.
        for (auto j = band.first_bin; j <= static_cast<std::size_t>(last); ++j) {
            const double f = static_cast<double>(j) * kSampleRate / kFftLength;
            const double rising = centre > left ? (f - left) / (centre - left) : 0.0;
            const double falling = right > centre ? (right - f) / (right - centre) : 0.0;
            double lower = std::min(rising, falling);
            if (std::isnan(lower)) {
                lower = rising;
            }
            band.weights.push_back(std::max(0.0, lower));
        }
    }
    return bands;
}

FluxFrameSetup make_flux_setup(std::size_t length, FftPlan plan) {
    FluxFrameSetup setup;
    setup.transform = make_frame_transform(length, std::move(plan));
    setup.window = make_symmetric_hann(length);
    // The previous magnitudes start at zero, as if a silent frame came before the first.
    setup.previous.assign(length / 2, 0.0);
    return setup;
}

}  // namespace

std::vector<double> make_periodic_hann(std::size_t length) {
    std::vector<double> window(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Periodic: dividing by N makes the next sample after the end repeat sample 0; N = 4 gives
        // 0, 0.5, 1, 0.5.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(length));
    }
    return window;
}

std::vector<double> make_symmetric_hann(std::size_t length) {
    std::vector<double> window(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Symmetric: dividing by N − 1 puts 0 at both ends; N = 4 gives 0, 0.75, 0.75, 0.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(length - 1));
    }
    return window;
}

AnalyzerContext build_analyzer_context() {
    // The spectral and vocal set-ups share the one 4096-point plan, each with its own buffers.
    const FramePlans& plans = frame_plans();
    AnalyzerContext context;
    context.onset = make_flux_setup(512, plans.points_512);
    context.spectral = make_flux_setup(4096, plans.points_4096);
    context.mel.transform = make_frame_transform(1024, plans.points_1024);
    context.mel.window = make_periodic_hann(1024);
    context.mel.bands = build_mel_bands();
    context.vocal.transform = make_frame_transform(4096, plans.points_4096);
    context.vocal.window = make_periodic_hann(4096);
    return context;
}

Result<std::span<const std::complex<double>>> transform_frame(FrameTransform& transform,
                                                              std::span<const float> frame,
                                                              std::span<const double> window) {
    const std::size_t length = transform.input.size();
    // Both lengths must equal the set-up's N, the size of its input buffer.
    if (frame.size() != length || window.size() != length) {
        return fail(EngineError::dsp_failure("FFT frame/window length mismatch"));
    }
    if (!transform.plan) {
        return fail(EngineError::dsp_failure("FFT: no plan for this frame length"));
    }
    double* input = transform.input.data();
    for (std::size_t i = 0; i < length; ++i) {
        input[i] = static_cast<double>(frame[i]) * window[i];
    }
    // The new-array execute runs the shared plan on this set-up's buffers, aligned by
    // FftwAllocator as the plan expects; the bins are not scaled.
    fftw_execute_dft_r2c(transform.plan.get(), input,
                         reinterpret_cast<fftw_complex*>(transform.spectrum.data()));
    return std::span<const std::complex<double>>(transform.spectrum);
}

std::optional<SampleVector> reflect_pad(std::span<const float> samples, std::size_t pad) {
    const std::size_t length = samples.size();
    // Each side mirrors samples from index 1 inward, so pad must be at most length − 2: with 5
    // samples a pad of 3 is the most.
    if (pad >= length || length - pad <= 1) {
        return std::nullopt;
    }
    SampleVector padded;
    padded.reserve(length + 2 * pad);
    // E.g. a b c d e with pad 2 gives c b a b c d e d c.
    for (std::size_t i = pad; i >= 1; --i) {
        padded.push_back(samples[i]);
    }
    padded.insert(padded.end(), samples.begin(), samples.end());
    for (std::size_t i = 1; i <= pad; ++i) {
        padded.push_back(samples[length - 1 - i]);
    }
    return padded;
}

}  // namespace cadral
