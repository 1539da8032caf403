/*
 * Walks the audible part of a track in non-overlapping frames at least 0.65 s apart and skips
 * frames whose RMS is below a fixed gate. Each kept frame is transformed, and only bins from 45 Hz
 * up to the upper limit, split into three bands, are read. Those bins give band sums, positive
 * flux, mid-band flatness, a logistic vocal likelihood and RMS-weighted chroma. The pooled
 * set-up's `previous` buffer holds the last kept frame's log powers between frames. The call
 * resets that buffer before the first frame.
 */
#include "analysis/spectral_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/counting.h"

namespace cadral {
namespace {

// A frame below this RMS is dropped whole: it gets no series entry, leaves `previous` untouched
// and adds nothing to chroma or totals.
constexpr double gate_rms = 0.0025;

// For example, bin 10 of a 4096-point frame at 44100 Hz is 10 * 44100 / 4096, about 107.7 Hz.
double bin_frequency(std::size_t bin, double sample_rate, std::size_t fft_length) {
    return static_cast<double>(bin) * sample_rate / static_cast<double>(fft_length);
}

// Relies on ascending calls: the first bin sets `begin` and each later one moves `end`. A band
// that gets no bin stays the empty range [0, 0).
void include_bin(BinRange& range, std::size_t bin) {
    if (range.begin == range.end) {
        range.begin = bin;
    }
    range.end = bin + 1;
}

// Rounds to the nearest MIDI note with A4 = 440 Hz = 69 and keeps the note mod 12, so 440 Hz gives
// 9. The double modulo keeps notes below 0 within 0..11.
std::uint8_t pitch_class(double frequency) {
    const auto note =
        static_cast<std::int32_t>(std::round(12.0 * std::log2(frequency / 440.0) + 69.0));
    return static_cast<std::uint8_t>((note % 12 + 12) % 12);
}

double frame_rms(std::span<const float> frame) {
    double squares = 0.0;
    for (const float sample : frame) {
        const double value = sample;
        squares += value * value;
    }
    return std::sqrt(squares / static_cast<double>(frame.size()));
}

double logistic(double z) { return std::min(1.0, 1.0 / (1.0 + std::exp(-z))); }

// Sums of one analysed frame.
struct FrameSums {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double total = 0.0;
    double flux = 0.0;
    double log_sum = 0.0;
    double power_sum = 0.0;
    std::size_t mid_count = 0;
};

}  // namespace

SpectralBands spectral_bands(double sample_rate, std::size_t fft_length) {
    // At 44100 Hz the limit is 5000 Hz. At 8000 Hz it is 3840 Hz, so the high band is empty. Bin
    // fft_length / 2 is never visited.
    const double upper_hz = std::min(0.48 * sample_rate, 5000.0);
    SpectralBands bands;
    for (std::size_t bin = 0; bin < fft_length / 2; ++bin) {
        const double f = bin_frequency(bin, sample_rate, fft_length);
        if (!(f >= 45.0 && f <= upper_hz)) {
            continue;
        }
        if (f < 250.0) {
            include_bin(bands.low, bin);
        } else if (f <= 4000.0) {
            include_bin(bands.mid, bin);
        } else {
            include_bin(bands.high, bin);
        }
    }
    return bands;
}

Result<SpectralPass> analyze_spectral_frames(AnalyzerContext& context,
                                             std::span<const float> samples, double sample_rate,
                                             double audible_start_time, double content_end_time) {
    FluxFrameSetup& setup = context.spectral;
    const std::uint64_t length = setup.transform.input.size();
    // The hop is never shorter than a frame, so frames never overlap. At 44100 Hz it is 28665
    // samples.
    const std::uint64_t hop = std::max(length, floor_to_count(0.65 * sample_rate));
    const std::uint64_t count = samples.size();
    const std::uint64_t begin = std::min(floor_to_count(sample_rate * audible_start_time), count);
    const std::uint64_t end = std::min(floor_to_count(sample_rate * content_end_time), count);

    const SpectralBands bands = spectral_bands(sample_rate, length);
    // Only bins inside a band are classified; the rest stay 0 and are never read.
    std::vector<std::uint8_t> classes(length / 2);
    for (const BinRange& band : {bands.low, bands.mid, bands.high}) {
        for (std::size_t bin = band.begin; bin < band.end; ++bin) {
            classes[bin] = pitch_class(bin_frequency(bin, sample_rate, length));
        }
    }

    SpectralPass pass;
    const std::uint64_t last_start = end >= begin + length ? end - length : 0;
    // For example, with begin 0, end 100000, length 4096 and hop 28665, last_start is 95904 and
    // (95904 / 28665) + 1 gives 4 frames.
    const std::uint64_t candidates = end >= begin + length ? (last_start - begin) / hop + 1 : 0;
    for (auto* series : {&pass.low_band_series, &pass.mid_band_series, &pass.high_band_series,
                         &pass.flux_series, &pass.vocal_series}) {
        series->reserve(candidates);
    }

    std::ranges::fill(setup.previous, 0.0);
    bool has_previous = false;
    SpectralTotals& totals = pass.totals;
    for (std::uint64_t index = 0, start = begin; index < candidates; ++index, start += hop) {
        const auto frame = samples.subspan(start, length);
        const double rms = frame_rms(frame);
        if (rms < gate_rms) {
            continue;
        }
        auto spectrum = transform_frame(setup.transform, frame, setup.window);
        if (!spectrum) {
            return fail(std::move(spectrum.error()));
        }

        FrameSums sums;
        // Shared by every kept bin, in ascending bin order; returns the power.
        const auto take_bin = [&](std::size_t bin, double& band_sum) {
            const std::complex<double> value = (*spectrum)[bin];
            const double power = value.real() * value.real() + value.imag() * value.imag();
            const double magnitude = std::log(1.0 + power);
            // Flux is taken against the last kept frame, so a gated frame between two kept ones
            // does not reset it.
            if (has_previous) {
                sums.flux += std::max(0.0, magnitude - setup.previous[bin]);
            }
            setup.previous[bin] = magnitude;
            band_sum += magnitude;
            sums.total += magnitude;
            pass.chroma[classes[bin]] += rms * magnitude;
            return power;
        };
        for (std::size_t bin = bands.low.begin; bin < bands.low.end; ++bin) {
            take_bin(bin, sums.low);
        }
        for (std::size_t bin = bands.mid.begin; bin < bands.mid.end; ++bin) {
            const double power = take_bin(bin, sums.mid);
            // The floor keeps the log finite for zero power. Flatness is the geometric over the
            // arithmetic mean, near 1 for a flat spectrum.
            sums.log_sum += std::log(std::max(power, 1e-12));
            sums.power_sum += power;
            ++sums.mid_count;
        }
        for (std::size_t bin = bands.high.begin; bin < bands.high.end; ++bin) {
            take_bin(bin, sums.high);
        }

        double flatness = 0.0;
        if (sums.mid_count >= 1 && sums.power_sum > 0.0) {
            const double mid_count = static_cast<double>(sums.mid_count);
            flatness = std::exp(sums.log_sum / mid_count) / (sums.power_sum / mid_count);
        }
        const double time =
            (static_cast<double>(start) + 0.5 * static_cast<double>(length)) / sample_rate;
        pass.low_band_series.push_back({time, sums.low});
        pass.mid_band_series.push_back({time, sums.mid});
        pass.high_band_series.push_back({time, sums.high});
        const double flux =
            has_previous ? std::clamp(sums.flux / std::max(sums.total, 1e-9), 0.0, 1.0) : 0.0;
        pass.flux_series.push_back({time, flux});
        const double band_total = std::max(sums.low + sums.mid + sums.high, 1e-12);
        // For example, flatness 0.2, mid share 0.6 and low share 0.3 give z = 0.12 + 3.12 - 2.4 -
        // 0.24 = 0.6, so the likelihood is about 0.65.
        const double z =
            0.6 * flatness + 5.2 * (sums.mid / band_total) - 2.4 - 0.8 * (sums.low / band_total);
        pass.vocal_series.push_back({time, logistic(z)});

        totals.low += sums.low;
        totals.mid += sums.mid;
        totals.high += sums.high;
        totals.flatness += flatness;
        // The floor makes every kept frame add a positive weight, even when it is silent in every
        // band.
        totals.chroma_weight += std::max(rms * sums.total, 1e-9);
        ++totals.frame_count;
        has_previous = true;
    }
    return pass;
}

}  // namespace cadral
