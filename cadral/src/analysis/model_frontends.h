// Input features of the host's beat and vocal models, computed with the
// mel and vocal set-ups of a pooled analyzer context. Audio of another rate
// or shape than the model's gives an empty result, not an error.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/fft.h"
#include "audio/sample_memory.h"
#include "types/error.h"

namespace cadral {

inline constexpr std::size_t beat_spectrogram_mels = 128;
inline constexpr double beat_spectrogram_frames_per_second = 50.0;
inline constexpr std::size_t vocal_spectrogram_channels = 2;
inline constexpr std::size_t vocal_spectrogram_bins = 2049;
inline constexpr double vocal_spectrogram_frames_per_second = 44100.0 / 1024.0;

// Log-mel values, frame-major: band b of frame f at f * 128 + b.
struct BeatSpectrogram {
    SampleVector values;
    std::size_t frames = 0;
};

// Magnitudes of both channels: channel c, bin k, frame f at (c * 2049 + k) * frames + f.
struct VocalSpectrogram {
    SampleVector values;
    std::size_t frames = 0;
};

// Whether input of this rate, or this rate and these channel lengths, can
// give a spectrogram at all; any other input gives the empty one, whatever
// its samples.
bool beat_spectrogram_accepts(double sample_rate);
bool vocal_spectrogram_accepts(std::span<const std::size_t> channel_lengths, double sample_rate);

// Mono audio at 22050 Hz (within 1 Hz), 50 frames per second.
Result<BeatSpectrogram> compute_beat_spectrogram(AnalyzerContext& context,
                                                 std::span<const float> samples,
                                                 double sample_rate);

// Two equally long channels at 44100 Hz (within 1 Hz), 44100/1024 frames per
// second. Consumes the channels: each is freed once padded, so a long track
// never holds its input, both padded copies and the result at once.
Result<VocalSpectrogram> compute_vocal_spectrogram(AnalyzerContext& context,
                                                   std::vector<SampleVector> channels,
                                                   double sample_rate);

}  // namespace cadral
