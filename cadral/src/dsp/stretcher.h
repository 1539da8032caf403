// Time-stretch and pitch-shift of whole segments, and the engine's cached stretcher.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/sample_memory.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace cadral {

// Input frame `input` lands on output frame `output`; between such points the
// speed is constant.
struct KeyFrame {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
};

// One offline stretcher for a fixed, non-zero channel count and rate. Segments
// are handed over whole and interleaved; each is stretched to an exact length.
class TimeStretcher {
public:
    TimeStretcher(std::uint64_t channels, std::uint32_t sample_rate);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Delay of the output in frames (L); outputs shorter than 2 * L are refused.
    std::uint64_t output_latency() const { return latency_; }

    // Clears all state so that the next segment does not depend on the last.
    void reset();

    // Pitch shift by 2^(semitones / 12), to within a cent, over the whole
    // spectrum (no tonality limit).
    void set_transposition_semitones(float semitones);

    // Renders all of `input` into exactly all of `output` (both interleaved,
    // frame counts = sizes / channels). False, with nothing written, when the
    // output is shorter than 2 * L, the input is empty, or the speed change
    // (beyond 8x either way) or transposition (beyond 4 octaves) is too large.
    // `key_frames`, in increasing order inside both, pin the speed profile:
    // each new speed starts at its key frame.
    bool process_exact(std::span<const float> input, std::span<float> output,
                       std::span<const KeyFrame> key_frames = {});

private:
    void start_fresh_engine();
    // The library's pass over interleaved frames at its own rate, all of
    // `input` into `output_frames` frames, as many of them as fit into `output`.
    void stretch_at_engine_rate(std::span<const float> input, std::span<float> output,
                                std::uint64_t output_frames, std::span<const KeyFrame> key_frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> engine_;
    bool engine_used_ = false;
    std::uint64_t channels_;
    std::uint32_t sample_rate_;
    std::uint32_t oversampling_;  // the library runs at sample_rate_ times this
    std::uint64_t latency_;       // in frames at sample_rate_
    double pitch_scale_ = 1.0;
    // Planar blocks between the interleaved segment and the library.
    std::vector<float> planar_;
    std::vector<float*> planar_pointers_;
};

// The engine's time-stretcher: empty until the first render, then kept for
// the channel count and rate it was created for.
struct StretcherSlot {
    std::unique_ptr<TimeStretcher> handle;
    std::uint64_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleVector stretch_input;   // interleaved
    SampleVector stretch_output;  // interleaved
};

}  // namespace cadral
