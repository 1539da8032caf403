// Short-time spectral analysis of a track window and its summaries.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/spectral_analyzer.h"
#include "audio/buffer.h"
#include "types/beat.h"

namespace cadral {

struct SpectralFrame {
    double time = 0.0;  // frame centre, seconds from the track start
    float rms = 0.0f;   // of the mono samples before windowing
    float low = 0.0f;   // magnitude sums of the three bands
    float mid = 0.0f;
    float high = 0.0f;
    float centroid_hz = 0.0f;  // 0 for an empty spectrum
    float flux = 0.0f;         // mean positive magnitude increase per bin
};

struct SpectralWindow {
    std::vector<SpectralFrame> frames;  // in time order
    double first_frame_time = 0.0;
    double hop_seconds = 0.0;
    std::uint32_t beats_per_bar = 4;    // 1 to 16
    std::uint32_t bars_per_phrase = 1;  // at least 1
    double start = 0.0;
    double end = 0.0;
    double track_duration = 0.0;
};

struct SpectralSummary {
    float rms = 0.0f;
    float rms_db = -120.0f;
    float low_share = 1.0f / 3.0f;
    float mid_share = 1.0f / 3.0f;
    float high_share = 1.0f / 3.0f;
    float centroid_hz = 0.0f;
    float flux = 0.0f;
    float transient_density = 0.0f;
    float level_slope = 0.0f;  // dB per second
};

// Frames of [start, start + duration) seconds of the buffer's mono mix,
// with the bar length taken from the grid's downbeat spacing.
SpectralWindow analyze_spectral_window(SpectralAnalyzer& analyzer, const AudioBuffer& buffer,
                                       const BeatAnalysis& grid, const AnalysisSettings& settings,
                                       double start, double duration);

// Condenses the frames whose time lies in [from, to]; the default summary
// when none does.
SpectralSummary summarize_spectral_window(std::span<const SpectralFrame> frames, double from,
                                          double to, float transient_threshold);

}  // namespace cadral
