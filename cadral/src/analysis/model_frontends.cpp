/*
 * Turns audio into the spectrograms the beat and vocal models read. The beat path takes mono
 * samples within 1 Hz of 22050 Hz, reflect-pads them by half a frame, and turns each 1024-sample
 * frame, hop 441, into log-compressed mel band sums stored frame by frame. The vocal path takes
 * equal-length channels within 1 Hz of 44100 Hz and stores plain magnitudes of 4096-sample frames,
 * hop 1024, channel by channel and bin by bin. Both use transform setups held in the
 * AnalyzerContext, return an empty spectrogram for input they do not accept, and fail only when a
 * frame transform fails.
 */
#include "analysis/model_frontends.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "audio/sample_memory.h"

namespace cadral {

namespace {

constexpr double beat_model_rate = 22050.0;
constexpr double vocal_model_rate = 44100.0;
constexpr double rate_tolerance_hz = 1.0;

constexpr std::size_t mel_frame_length = 1024;
constexpr std::size_t mel_hop = 441;
constexpr std::size_t mel_pad = mel_frame_length / 2;
constexpr double mel_magnitude_scale = 1.0 / 32.0;  // 1 / sqrt(1024)
constexpr double mel_floor = 1e-10;
constexpr double mel_log_gain = 1000.0;

constexpr std::size_t vocal_frame_length = 4096;
constexpr std::size_t vocal_hop = 1024;
constexpr std::size_t vocal_pad = vocal_frame_length / 2;

// NaN is never near.
bool near_model_rate(double sample_rate, double model_rate) {
    // 22050.5 is accepted, 22052 is not.
    return std::abs(sample_rate - model_rate) <= rate_tolerance_hz;
}

std::size_t frame_count(std::size_t padded_length, std::size_t frame_length, std::size_t hop) {
    // Frames that fit wholly in the padded signal: 22050 samples padded to 23074 give (23074 -
    // 1024) / 441 + 1 = 51.
    return (padded_length - frame_length) / hop + 1;
}

// hypot's guard against overflow never matters at audio levels; over the
// millions of bins of a track the plain form is about eight times faster and
// stores the same f32 values.
double magnitude(std::complex<double> bin) {
    return std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
}

}  // namespace

bool beat_spectrogram_accepts(double sample_rate) {
    return near_model_rate(sample_rate, beat_model_rate);
}

bool vocal_spectrogram_accepts(std::span<const std::size_t> channel_lengths, double sample_rate) {
    return channel_lengths.size() == vocal_spectrogram_channels &&
           near_model_rate(sample_rate, vocal_model_rate) &&
           channel_lengths[0] == channel_lengths[1];
}

Result<BeatSpectrogram> compute_beat_spectrogram(AnalyzerContext& context,
                                                 std::span<const float> samples,
                                                 double sample_rate) {
    if (!beat_spectrogram_accepts(sample_rate)) {
        return BeatSpectrogram{};
    }
    const std::optional<SampleVector> padded = reflect_pad(samples, mel_pad);
    if (!padded) {
        return BeatSpectrogram{};
    }
    MelFrameSetup& mel = context.mel;
    BeatSpectrogram result;
    result.frames = frame_count(padded->size(), mel_frame_length, mel_hop);
    // Row f holds the beat_spectrogram_mels values of frame f.
    result.values.assign(result.frames * beat_spectrogram_mels, 0.0f);

    std::array<double, mel_frame_length / 2 + 1> magnitudes{};
    const std::span<const float> input(*padded);
    for (std::size_t f = 0; f < result.frames; ++f) {
        const auto spectrum = transform_frame(
            mel.transform, input.subspan(f * mel_hop, mel_frame_length), mel.window);
        if (!spectrum) {
            return fail(spectrum.error());
        }
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            // Reads the first 513 bins of each spectrum, as the magnitudes array holds.
            magnitudes[k] = magnitude((*spectrum)[k]) * mel_magnitude_scale;
        }
        float* row = result.values.data() + f * beat_spectrogram_mels;
        for (std::size_t b = 0; b < beat_spectrogram_mels; ++b) {
            const MelBand& band = mel.bands[b];
            double sum = 0.0;
            for (std::size_t k = 0; k < band.weights.size(); ++k) {
                sum += band.weights[k] * magnitudes[band.first_bin + k];
            }
            // Flooring the band sum at 1e-10 makes a silent band about 1e-7 rather than 0.
            row[b] = static_cast<float>(std::log1p(mel_log_gain * std::max(sum, mel_floor)));
        }
    }
    return result;
}

Result<VocalSpectrogram> compute_vocal_spectrogram(AnalyzerContext& context,
                                                   std::vector<SampleVector> channels,
                                                   double sample_rate) {
    std::vector<std::size_t> lengths;
    for (const SampleVector& channel : channels) {
        lengths.push_back(channel.size());
    }
    if (!vocal_spectrogram_accepts(lengths, sample_rate)) {
        return VocalSpectrogram{};
    }
    FrameSetup& vocal = context.vocal;
    VocalSpectrogram result;
    for (std::size_t c = 0; c < vocal_spectrogram_channels; ++c) {
        const std::optional<SampleVector> padded = reflect_pad(channels[c], vocal_pad);
        if (!padded) {
            return VocalSpectrogram{};
        }
        // Frees each source channel once its padded copy exists, so both are not kept through the
        // transforms.
        SampleVector().swap(channels[c]);
        if (c == 0) {
            // Frames come from channel 0; equal lengths give each channel the same count.
            result.frames = frame_count(padded->size(), vocal_frame_length, vocal_hop);
            const std::size_t count =
                vocal_spectrogram_channels * vocal_spectrogram_bins * result.frames;
            result.values.assign(count, 0.0f);
        }
        const std::span<const float> input(*padded);
        float* channel_values = result.values.data() + c * vocal_spectrogram_bins * result.frames;
        for (std::size_t f = 0; f < result.frames; ++f) {
            const auto spectrum = transform_frame(
                vocal.transform, input.subspan(f * vocal_hop, vocal_frame_length), vocal.window);
            if (!spectrum) {
                return fail(spectrum.error());
            }
            for (std::size_t k = 0; k < vocal_spectrogram_bins; ++k) {
                // Bin-major within a channel: value k x frames + f, after c blocks of bins x
                // frames values.
                channel_values[k * result.frames + f] =
                    static_cast<float>(magnitude((*spectrum)[k]));
            }
        }
    }
    return result;
}

}  // namespace cadral
