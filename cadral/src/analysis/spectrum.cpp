#include "analysis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/magnitudes.h"
#include "analysis/time_window.h"

namespace cadral {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr double kDoubleEpsilon = 2.220446049250313e-16;
constexpr std::uint32_t kDefaultBeatsPerBar = 4;

// The first channel is added to zeros as it is written, which spares
// clearing the buffer first; the explicit `0.0f +` turns -0 into +0 as the
// sum over a cleared buffer does.
void mix_to_mono(const AudioBuffer& buffer, const FrameWindow& window, SampleVector& mono) {
    mono.resize(window.count);
    if (buffer.channels.empty()) {
        return;
    }
    const float gain = 1.0f / static_cast<float>(buffer.channel_count());
    const float* first = buffer.channels.front().data() + window.start;
    for (std::size_t i = 0; i < window.count; ++i) {
        mono[i] = 0.0f + first[i] * gain;
    }
    for (std::size_t c = 1; c < buffer.channel_count(); ++c) {
        const float* source = buffer.channels[c].data() + window.start;
        for (std::size_t i = 0; i < window.count; ++i) {
            mono[i] += source[i] * gain;
        }
    }
}

struct BandEdges {
    std::size_t low_end = 0;  // first bin of the mid band
    std::size_t mid_end = 0;  // first bin of the high band
};

BandEdges locate_band_edges(const AnalysisSettings& settings, float bin_width, std::size_t bins) {
    if (!(bin_width > 0.0f)) {
        return {};
    }
    const auto edge = [&](float hz) {
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(round_to_count(hz / bin_width), bins));
    };
    const std::size_t low_end = edge(settings.bass_crossover_hz);
    return {.low_end = low_end, .mid_end = std::max(edge(settings.mid_crossover_hz), low_end)};
}

constexpr std::size_t kLanes = SpectralAnalyzer::batch_frames;
constexpr std::size_t kColumns = SpectralAnalyzer::magnitude_columns;

// One value per frame of a batch. Each frame's sums are dependent chains;
// running the batch's frames side by side lets their chains overlap.
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using WidePair = double __attribute__((vector_size(2 * sizeof(double))));

Lanes load_lanes(const float* values) {
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

// Running sums of each frame of a batch, each added in bin order.
struct BatchSums {
    Lanes weighted{};  // of bin frequency times magnitude
    Lanes total{};
    Lanes flux{};  // of the positive increases over the frame before
};

// Adds bins [first, last) of every frame of the batch to `sums` and returns
// each frame's own sum of those bins.
Lanes accumulate_band(const SpectralAnalyzer& analyzer, std::size_t first, std::size_t last,
                      BatchSums& sums) {
    const Lanes zero{};
    Lanes weighted = sums.weighted;
    Lanes total = sums.total;
    Lanes flux = sums.flux;
    Lanes band{};
    for (std::size_t k = first; k < last; ++k) {
        const float* column_before = analyzer.magnitudes.data() + k * kColumns;
        const Lanes previous = load_lanes(column_before);
        const Lanes current = load_lanes(column_before + 1);
        const Lanes rise = current - previous;
        weighted += analyzer.bin_frequencies[k] * current;
        total += current;
        flux += rise < zero ? zero : rise;  // max(rise, 0), a NaN rise kept
        band += current;
    }
    sums = {.weighted = weighted, .total = total, .flux = flux};
    return band;
}

// The RMS of the samples of each frame of a batch, each sum of squares in
// sample order. Lanes past the batch's last frame repeat it.
void measure_levels(const SpectralAnalyzer& analyzer, std::size_t first_offset,
                    std::span<SpectralFrame> batch) {
    const std::size_t size = analyzer.fft_size;
    const float* lanes[kLanes];
    for (std::size_t f = 0; f < kLanes; ++f) {
        lanes[f] =
            analyzer.mono.data() + first_offset + std::min(f, batch.size() - 1) * analyzer.hop_size;
    }
    // Pairs of lanes: the widest vector of doubles every x86-64 target has.
    WidePair squares[kLanes / 2] = {};
    for (std::size_t j = 0; j < size; ++j) {
        for (std::size_t p = 0; p < kLanes / 2; ++p) {
            const WidePair samples = {lanes[2 * p][j], lanes[2 * p + 1][j]};
            squares[p] += samples * samples;
        }
    }
    for (std::size_t f = 0; f < batch.size(); ++f) {
        const double sum = squares[f / 2][f % 2];
        batch[f].rms = static_cast<float>(std::sqrt(sum / static_cast<double>(size)));
    }
}

// Level and spectral fields of up to `kLanes` consecutive frames, the first
// at sample `first_offset` of `analyzer.mono`. Leaves the last frame's
// magnitudes in column 0 for the next batch's flux.
void analyze_batch(SpectralAnalyzer& analyzer, std::size_t first_offset, const BandEdges& edges,
                   std::span<SpectralFrame> batch) {
    measure_levels(analyzer, first_offset, batch);
    const std::size_t size = analyzer.fft_size;
    for (std::size_t f = 0; f < batch.size(); ++f) {
        const float* samples = analyzer.mono.data() + first_offset + f * analyzer.hop_size;
        for (std::size_t j = 0; j < size; ++j) {
            analyzer.fft_input[j] = samples[j] * analyzer.window[j];
        }
        analyzer.transform();
        compute_magnitudes(analyzer.fft_output, analyzer.magnitudes.data() + f + 1, kColumns);
    }

    // Lanes past the last frame sum stale columns and are not read.
    const std::size_t bins = analyzer.fft_output.size();
    BatchSums sums;
    const Lanes low = accumulate_band(analyzer, 0, edges.low_end, sums);
    const Lanes mid = accumulate_band(analyzer, edges.low_end, edges.mid_end, sums);
    const Lanes high = accumulate_band(analyzer, edges.mid_end, bins, sums);
    for (std::size_t f = 0; f < batch.size(); ++f) {
        SpectralFrame& frame = batch[f];
        frame.low = low[f];
        frame.mid = mid[f];
        frame.high = high[f];
        frame.centroid_hz = sums.total[f] > kFloatEpsilon ? sums.weighted[f] / sums.total[f] : 0.0f;
        frame.flux = sums.flux[f] / static_cast<float>(bins);
    }
    for (std::size_t k = 0; k < bins; ++k) {
        analyzer.magnitudes[k * kColumns] = analyzer.magnitudes[k * kColumns + batch.size()];
    }
}

// The bar length in beats from the median downbeat spacing (the upper one
// for an even count); 4 when the grid cannot tell.
std::uint32_t estimate_beats_per_bar(const BeatAnalysis& grid) {
    if (grid.downbeats.size() < 3) {
        return kDefaultBeatsPerBar;
    }
    std::vector<double> spacings(grid.downbeats.size() - 1);
    for (std::size_t i = 0; i + 1 < grid.downbeats.size(); ++i) {
        spacings[i] = grid.downbeats[i + 1] - grid.downbeats[i];
    }
    std::ranges::sort(spacings);
    const double median = spacings[spacings.size() / 2];
    const double beat_interval = 60.0 / static_cast<double>(grid.bpm);
    if (!(beat_interval > 0.0)) {
        return kDefaultBeatsPerBar;
    }
    const double beats = std::round(median / beat_interval);
    return beats >= 1.0 && beats <= 16.0 ? static_cast<std::uint32_t>(beats) : kDefaultBeatsPerBar;
}

// Maxima over levels ignore NaN: a NaN level counts as the -90 dB floor.
float level_db(float rms) {
    const float magnitude = std::fabs(rms);
    return magnitude <= 1e-9f ? -90.0f : std::fmax(20.0f * std::log10(magnitude), -90.0f);
}

// Least-squares slope of the frames' level in dB against time, per second.
float fit_level_slope(std::span<const SpectralFrame> frames) {
    const double count = static_cast<double>(frames.size());
    const double origin = frames.front().time;
    double time_sum = 0.0;
    double level_sum = 0.0;
    for (const SpectralFrame& frame : frames) {
        time_sum += frame.time - origin;
        level_sum += static_cast<double>(level_db(frame.rms));
    }
    const double mean_time = time_sum / count;
    const double mean_level = level_sum / count;
    double covariance = 0.0;
    double variance = 0.0;
    for (const SpectralFrame& frame : frames) {
        const double dt = (frame.time - origin) - mean_time;
        covariance += dt * (static_cast<double>(level_db(frame.rms)) - mean_level);
        variance += dt * dt;
    }
    return variance > kDoubleEpsilon ? static_cast<float>(covariance / variance) : 0.0f;
}

float measure_transient_density(std::span<const SpectralFrame> frames, float mean_flux,
                                float threshold) {
    const float count = static_cast<float>(frames.size());
    float squares = 0.0f;
    for (const SpectralFrame& frame : frames) {
        const float deviation = frame.flux - mean_flux;
        squares += deviation * deviation;
    }
    const float spread = std::sqrt(squares / count);
    if (spread <= kFloatEpsilon) {
        return 0.0f;
    }
    const float limit = mean_flux + threshold * spread;
    const auto transients = std::ranges::count_if(
        frames, [limit](const SpectralFrame& frame) { return frame.flux > limit; });
    return static_cast<float>(transients) / count;
}

}  // namespace

SpectralWindow analyze_spectral_window(SpectralAnalyzer& analyzer, const AudioBuffer& buffer,
                                       const BeatAnalysis& grid, const AnalysisSettings& settings,
                                       double start, double duration) {
    const double rate = static_cast<double>(buffer.sample_rate);
    const FrameWindow window =
        locate_frame_window(buffer.frame_count(), buffer.sample_rate, start, duration);
    mix_to_mono(buffer, window, analyzer.mono);

    const std::size_t size = analyzer.fft_size;
    const std::size_t bins = analyzer.fft_output.size();
    const float bin_width = static_cast<float>(buffer.sample_rate) / static_cast<float>(size);
    const BandEdges edges = locate_band_edges(settings, bin_width, bins);
    for (std::size_t k = 0; k < bins; ++k) {
        analyzer.magnitudes[k * kColumns] = 0.0f;  // the first frame's flux starts from silence
    }

    const double start_seconds = static_cast<double>(window.start) / rate;
    SpectralWindow result;
    if (analyzer.mono.size() >= size) {
        for (std::size_t k = 0; k < bins; ++k) {
            analyzer.bin_frequencies[k] = static_cast<float>(k) * bin_width;
        }
        result.frames.resize((analyzer.mono.size() - size) / analyzer.hop_size + 1);
        const std::span<SpectralFrame> frames(result.frames);
        for (std::size_t first = 0; first < frames.size(); first += kLanes) {
            analyze_batch(analyzer, first * analyzer.hop_size, edges,
                          frames.subspan(first, std::min(kLanes, frames.size() - first)));
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].time =
                static_cast<double>(i * analyzer.hop_size + size / 2) / rate + start_seconds;
        }
    }
    result.first_frame_time = static_cast<double>(size / 2) / rate + start_seconds;
    result.hop_seconds = static_cast<double>(analyzer.hop_size) / rate;
    result.beats_per_bar = estimate_beats_per_bar(grid);
    result.bars_per_phrase = std::max<std::uint32_t>(settings.bars_per_phrase, 1);
    result.start = start_seconds;
    result.end = static_cast<double>(window.start + window.count) / rate;
    result.track_duration = buffer.duration_seconds();
    return result;
}

SpectralSummary summarize_spectral_window(std::span<const SpectralFrame> frames, double from,
                                          double to, float transient_threshold) {
    // Also neutral when either bound is NaN: no time lies between them.
    if (frames.empty() || !(from <= to)) {
        return {};
    }
    const auto first = std::ranges::partition_point(
        frames, [from](const SpectralFrame& frame) { return frame.time < from; });
    const auto last = std::ranges::partition_point(
        frames, [to](const SpectralFrame& frame) { return frame.time <= to; });
    if (first >= last) {
        return {};
    }
    const std::span<const SpectralFrame> selected(first, last);
    const float count = static_cast<float>(selected.size());

    float squared_rms = 0.0f;
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float weighted_centroid = 0.0f;
    float band_total = 0.0f;
    float flux = 0.0f;
    for (const SpectralFrame& frame : selected) {
        squared_rms += frame.rms * frame.rms;
        low += frame.low;
        mid += frame.mid;
        high += frame.high;
        const float bands = frame.low + frame.mid + frame.high;
        weighted_centroid += bands * frame.centroid_hz;
        band_total += bands;
        flux += frame.flux;
    }

    SpectralSummary summary;
    summary.rms = std::sqrt(squared_rms / count);
    summary.rms_db =
        std::fabs(summary.rms) <= 1e-9f ? -120.0f : 20.0f * std::log10(std::fabs(summary.rms));
    const float total = low + mid + high;
    if (total > kFloatEpsilon) {
        summary.low_share = low / total;
        summary.mid_share = mid / total;
        summary.high_share = high / total;
    }
    summary.centroid_hz = band_total > kFloatEpsilon ? weighted_centroid / band_total : 0.0f;
    summary.flux = flux / count;
    if (selected.size() > 1) {
        summary.transient_density =
            measure_transient_density(selected, summary.flux, transient_threshold);
        summary.level_slope = fit_level_slope(selected);
    }
    return summary;
}

}  // namespace cadral
