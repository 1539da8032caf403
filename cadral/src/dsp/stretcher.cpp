#include "dsp/stretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

#include "analysis/counting.h"
#include "audio/buffer.h"
#include "dsp/resampler.h"

namespace cadral {
namespace {

using RubberBand::RubberBandStretcher;

// The finer engine with its standard windows keeps drum attacks sharp (its
// short window alone smears them over 5 to 15 ms) and its channels in step;
// the host already runs renders in parallel.
constexpr RubberBandStretcher::Options kEngineOptions =
    RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowStandard |
    RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionThreadingNever;

// The library reports to stderr unless given a logger; the engine reports
// nothing (its failures are results).
struct SilentLogger final : RubberBandStretcher::Logger {
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

// Frames handed to the library per call; bounds the planar scratch. The
// library plans its speed anew at each call: with calls this long it takes
// up a key frame's speed kSpeedLagFrames after it (measured at 8 to 192 kHz,
// ratios 0.92 to 1.08, every start and length the same), and no more low
// tones dip than with longer calls (shorter ones dip more often; longer ones
// lag by up to 60 ms, which moves with the rate).
constexpr std::size_t kBlockFrames = 2048;
constexpr std::uint64_t kSpeedLagFrames = 450;  // at the library's rate

// Beyond these factors the library drops the end of its output; such
// requests are refused instead.
constexpr double kMaxTimeRatio = 8.0;
constexpr double kMaxPitchScale = 16.0;

bool within_factor(double value, double limit) {
    return std::isfinite(value) && value >= 1.0 / limit && value <= limit;
}

// Each stretch between key frames, from the first frames to the last, is
// within the library's range.
bool speeds_within_range(std::span<const KeyFrame> key_frames, KeyFrame end) {
    KeyFrame from;
    const auto reaches = [&from](const KeyFrame& to) {
        const bool within = to.input > from.input && to.output > from.output &&
                            within_factor(static_cast<double>(to.output - from.output) /
                                              static_cast<double>(to.input - from.input),
                                          kMaxTimeRatio);
        from = to;
        return within;
    };
    return std::ranges::all_of(key_frames, reaches) && reaches(end);
}

// The library's resampler builds a large table for a pitch ratio that is no
// fraction with a small denominator (about 0.2 s for 2^(2/12)); the nearest
// fraction with a denominator up to 1000 is at most 0.9 cent away.
double snapped_pitch_scale(double scale) {
    double best = scale;
    double best_error = std::numeric_limits<double>::infinity();
    for (int denominator = 1; denominator <= 1000; ++denominator) {
        const double candidate = std::round(scale * denominator) / denominator;
        if (std::fabs(candidate - scale) < best_error) {
            best = candidate;
            best_error = std::fabs(candidate - scale);
        }
    }
    return best;
}

// The library's timing moves in hops of fixed frame counts, tuned for 44.1
// and 48 kHz; at lower rates a hop lasts so long that the beats of a
// stretched segment drift several milliseconds off their place. Such rates
// are stretched at an integer multiple of at least 44.1 kHz.
constexpr std::uint32_t kLowestEngineRate = 44100;

std::uint32_t oversampling_for(std::uint32_t sample_rate) {
    if (sample_rate == 0 || sample_rate >= kLowestEngineRate) {
        return 1;
    }
    return (kLowestEngineRate + sample_rate - 1) / sample_rate;
}

// Offline mode compensates its delay internally and reports none, so the
// latency of the rule is the start delay the same engine has in real time
// (in frames at the library's rate).
std::uint64_t realtime_start_delay(std::uint64_t channels, std::uint32_t engine_rate) {
    RubberBandStretcher probe(engine_rate, channels, std::make_shared<SilentLogger>(),
                              kEngineOptions | RubberBandStretcher::OptionProcessRealTime);
    return probe.getStartDelay();
}

// A stereo pair goes through the library as mid and side: even with its
// channels in step, the library drifts the phases of left and right apart
// where both carry sound, which pulls centred sound out of the middle and
// decorrelates the pair. Mid and side keep a centred source wholly in one
// channel.
void frame_to_engine(const float* frame, std::uint64_t channels, float* const* planar,
                     std::uint64_t at) {
    if (channels == 2) {
        const float left = played_sample(frame[0]), right = played_sample(frame[1]);
        planar[0][at] = 0.5f * (left + right);
        planar[1][at] = 0.5f * (left - right);
        return;
    }
    for (std::uint64_t c = 0; c < channels; ++c) {
        planar[c][at] = played_sample(frame[c]);
    }
}

void frame_from_engine(const float* const* planar, std::uint64_t at, std::uint64_t channels,
                       float* frame) {
    if (channels == 2) {
        frame[0] = planar[0][at] + planar[1][at];
        frame[1] = planar[0][at] - planar[1][at];
        return;
    }
    for (std::uint64_t c = 0; c < channels; ++c) {
        frame[c] = planar[c][at];
    }
}

// Interleaved frames converted between rates, non-finite samples as silence.
Result<SampleVector> resample_interleaved(std::span<const float> frames, std::uint64_t channels,
                                          std::uint32_t from, std::uint32_t to) {
    const std::uint64_t count = frames.size() / channels;
    std::vector<SampleVector> planar(channels, SampleVector(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        for (std::uint64_t c = 0; c < channels; ++c) {
            planar[c][i] = played_sample(frames[i * channels + c]);
        }
    }
    auto converted = resample_channels(planar, from, to);
    if (!converted) {
        return fail(std::move(converted.error()));
    }
    const std::uint64_t converted_count = resampled_frame_count(count, from, to);
    SampleVector interleaved(converted_count * channels);
    for (std::uint64_t i = 0; i < converted_count; ++i) {
        for (std::uint64_t c = 0; c < channels; ++c) {
            interleaved[i * channels + c] = (*converted)[c][i];
        }
    }
    return interleaved;
}

}  // namespace

TimeStretcher::TimeStretcher(std::uint64_t channels, std::uint32_t sample_rate)
    : channels_(channels),
      sample_rate_(sample_rate),
      oversampling_(oversampling_for(sample_rate)),
      latency_((realtime_start_delay(channels, sample_rate * oversampling_) + oversampling_ - 1) /
               oversampling_),
      planar_(channels * kBlockFrames),
      planar_pointers_(channels) {
    for (std::uint64_t c = 0; c < channels; ++c) {
        planar_pointers_[c] = planar_.data() + c * kBlockFrames;
    }
    start_fresh_engine();
}

TimeStretcher::~TimeStretcher() = default;

// The library's own reset leaves traces of the previous segment in the first
// thousand or so output frames, so a used engine is replaced instead.
void TimeStretcher::reset() {
    if (engine_used_) {
        start_fresh_engine();
    }
}

void TimeStretcher::start_fresh_engine() {
    engine_ = std::make_unique<RubberBandStretcher>(
        sample_rate_ * oversampling_, channels_, std::make_shared<SilentLogger>(),
        kEngineOptions | RubberBandStretcher::OptionProcessOffline);
    engine_->setMaxProcessSize(kBlockFrames);
    engine_used_ = false;
}

void TimeStretcher::set_transposition_semitones(float semitones) {
    const double scale = std::exp2(static_cast<double>(semitones) / 12.0);
    pitch_scale_ = within_factor(scale, kMaxPitchScale) ? snapped_pitch_scale(scale) : scale;
}

bool TimeStretcher::process_exact(std::span<const float> input, std::span<float> output,
                                  std::span<const KeyFrame> key_frames) {
    const std::uint64_t in_frames = input.size() / channels_;
    const std::uint64_t out_frames = output.size() / channels_;
    if (in_frames == 0 || out_frames == 0 || out_frames < 2 * latency_) {
        return false;
    }
    if (!speeds_within_range(key_frames, {in_frames, out_frames}) ||
        !within_factor(pitch_scale_, kMaxPitchScale)) {
        return false;
    }
    // The key frames at the library's rate, each handed over early by the
    // library's lag (as far as the input allows), so that the speed changes
    // where asked. The library then plays the last speed that much longer: it
    // is given the output that this adds, which is dropped at the end.
    std::vector<KeyFrame> engine_keys;
    std::uint64_t engine_out_frames = out_frames * oversampling_;
    for (const KeyFrame& key : key_frames) {
        const std::uint64_t input_at = key.input * oversampling_;
        const std::uint64_t early = std::min(kSpeedLagFrames, input_at - 1);
        engine_keys.push_back({input_at - early, key.output * oversampling_ - early});
    }
    if (!engine_keys.empty()) {
        const KeyFrame& last = key_frames.back();
        const double last_speed = static_cast<double>(out_frames - last.output) /
                                  static_cast<double>(in_frames - last.input);
        const std::uint64_t early = last.output * oversampling_ - engine_keys.back().output;
        engine_out_frames =
            saturate_to_count(std::round(static_cast<double>(engine_out_frames) +
                                         static_cast<double>(early) * (last_speed - 1.0)));
    }
    if (oversampling_ == 1) {
        stretch_at_engine_rate(input, output, engine_out_frames, engine_keys);
        return true;
    }

    const std::uint32_t engine_rate = sample_rate_ * oversampling_;
    auto raised = resample_interleaved(input, channels_, sample_rate_, engine_rate);
    if (!raised) {
        return false;  // the converter never fails on such input
    }
    SampleVector stretched(engine_out_frames * channels_);
    stretch_at_engine_rate(*raised, stretched, engine_out_frames, engine_keys);
    auto lowered = resample_interleaved(stretched, channels_, engine_rate, sample_rate_);
    if (!lowered) {
        return false;
    }
    const std::size_t kept = std::min(lowered->size(), output.size());
    std::copy_n(lowered->begin(), kept, output.begin());
    std::fill(output.begin() + static_cast<std::ptrdiff_t>(kept), output.end(), 0.0f);
    return true;
}

void TimeStretcher::stretch_at_engine_rate(std::span<const float> input, std::span<float> output,
                                           std::uint64_t output_frames,
                                           std::span<const KeyFrame> key_frames) {
    const std::uint64_t in_frames = input.size() / channels_;
    const std::uint64_t out_frames = output.size() / channels_;
    reset();
    engine_used_ = true;
    engine_->setTimeRatio(static_cast<double>(output_frames) / static_cast<double>(in_frames));
    engine_->setPitchScale(pitch_scale_);
    engine_->setExpectedInputDuration(in_frames);
    if (!key_frames.empty()) {
        std::map<std::size_t, std::size_t> map;
        for (const KeyFrame& key : key_frames) {
            map[key.input] = key.output;
        }
        engine_->setKeyFrameMap(map);
    }

    // Non-finite samples would spread over the whole spectrum; they enter as
    // silence.
    const float* const* planar_in = planar_pointers_.data();
    const auto load_block = [&](std::uint64_t first, std::uint64_t count) {
        const float* frame = input.data() + first * channels_;
        for (std::uint64_t i = 0; i < count; ++i, frame += channels_) {
            frame_to_engine(frame, channels_, planar_pointers_.data(), i);
        }
    };

    for (std::uint64_t first = 0; first < in_frames; first += kBlockFrames) {
        const std::uint64_t count = std::min<std::uint64_t>(kBlockFrames, in_frames - first);
        load_block(first, count);
        engine_->study(planar_in, count, first + count == in_frames);
    }

    std::uint64_t written = 0;
    const auto drain = [&] {
        for (int available = engine_->available(); available > 0;
             available = engine_->available()) {
            const std::size_t got = engine_->retrieve(
                planar_pointers_.data(), std::min<std::size_t>(kBlockFrames, available));
            // Rounding inside the library may give a frame too many; it is dropped.
            const std::uint64_t kept = std::min<std::uint64_t>(got, out_frames - written);
            float* frame = output.data() + written * channels_;
            for (std::uint64_t i = 0; i < kept; ++i, frame += channels_) {
                frame_from_engine(planar_pointers_.data(), i, channels_, frame);
            }
            written += kept;
        }
    };

    // The library takes up a key frame only where a call starts.
    const KeyFrame* next_key = key_frames.data();
    const KeyFrame* const keys_end = next_key + key_frames.size();
    for (std::uint64_t first = 0; first < in_frames;) {
        while (next_key != keys_end && next_key->input <= first) {
            ++next_key;
        }
        const std::uint64_t until = next_key != keys_end ? next_key->input : in_frames;
        const std::uint64_t count = std::min<std::uint64_t>(kBlockFrames, until - first);
        load_block(first, count);
        engine_->process(planar_in, count, first + count == in_frames);
        drain();
        first += count;
    }
    drain();
    // ... or a frame too few; the tail is then silence.
    std::fill(output.begin() + static_cast<std::ptrdiff_t>(written * channels_), output.end(),
              0.0f);
}

}  // namespace cadral
