/*
 * Filters every channel of a buffer through a list of biquad stages whose frequency moves over
 * time. For each stage, apply_filter_stages checks the stage and the rate,
 * compute_block_coefficients fills a shared vector with one coefficient set per update block, and
 * run_stage feeds the channels through run_lanes and run_channels, in pairs where lengths allow.
 * Each stage filters the previous stage's output; a matching lead-in runs first with the same
 * state, so the stage enters the buffer settled.
 */
#include "dsp/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/biquad.h"
#include "types/number_form.h"

namespace cadral {
namespace {

constexpr float kLowestFrequencyHz = 10.0f;
// Ceiling as a share of the rate: 0.45 stays under the half rate that biquad_coefficients refuses,
// e.g. 21600 Hz at 48000 Hz.
constexpr float kHighestFrequencyShare = 0.45f;

// The text reads "invalid frequency <hz>: <error name>", with the value formatted by format_f32.
EngineError invalid_frequency(float hz, BiquadError error) {
    std::string text = "invalid frequency ";
    text += format_f32(hz);
    text += ": ";
    text += biquad_error_name(error);
    return EngineError::dsp_failure(std::move(text));
}

EngineError refused_coefficients(BiquadError error) {
    return EngineError::dsp_failure("biquad coefficients: " +
                                    std::string(biquad_error_name(error)));
}

// An empty frequency curve fails, and so does a progress curve that is present but empty; an
// absent progress curve is allowed.
Result<void> check_stage(const FilterStage& stage) {
    // A NaN Q would turn the whole side into NaN, so it fails like zero.
    if (!(stage.q > 0.0f)) {
        return fail(EngineError::dsp_failure("filter Q must be positive"));
    }
    if (stage.frequency_automation.empty() ||
        (stage.progress_automation && stage.progress_automation->empty())) {
        return fail(EngineError::dsp_failure("filter automation curve has no points"));
    }
    return {};
}

// One coefficient set per update block, decided by the block's first frame.
Result<void> compute_block_coefficients(const FilterStage& stage, std::uint64_t frames,
                                        std::uint64_t interval, float rate,
                                        std::vector<BiquadCoefficients>& sets) {
    // Ceiling division: 1000 frames with an interval of 256 give 3 full blocks plus one of 232, so
    // 4 sets.
    const std::uint64_t blocks = frames / interval + (frames % interval != 0 ? 1 : 0);
    // The caller never passes zero frames, so frames - 1 cannot wrap; the max keeps a one-frame
    // buffer from dividing by zero.
    const float last_position = static_cast<float>(std::max<std::uint64_t>(frames - 1, 1));
    const float highest = kHighestFrequencyShare * rate;
    const std::span<const AutomationPoint> path = stage.frequency_automation;
    const float start_hz = evaluate_curve_start(path);
    CurveCursor path_cursor{path};
    CurveCursor progress_cursor{};
    if (stage.progress_automation) {
        progress_cursor.points = *stage.progress_automation;
    }
    float progress = 0.0f;  // never decreases within a stage

    sets.clear();
    sets.reserve(blocks);
    for (std::uint64_t k = 0; k < blocks; ++k) {
        // t is the block's first frame on a 0..1 scale: block 3 of the example starts at 768, so t
        // = 768/999 ≈ 0.769. It only grows, so both cursors are read in increasing order.
        const float t = static_cast<float>(k * interval) / last_position;
        const float target_hz = evaluate_curve_at(path_cursor, t);
        float hz = target_hz;
        if (stage.progress_automation) {
            const float reached = std::clamp(evaluate_curve_at(progress_cursor, t), 0.0f, 1.0f);
            // Keeping the running maximum means a progress curve that falls back holds the
            // frequency where it got to.
            if (reached > progress) {
                progress = reached;
            }
            // With both ends positive the frequency moves geometrically, e.g. start 200, target
            // 800, progress 0.5 gives 200 · 4^0.5 = 400 Hz; otherwise it moves along a straight
            // line.
            hz = start_hz > 0.0f && target_hz > 0.0f
                     ? start_hz * std::pow(target_hz / start_hz, progress)
                     : start_hz + (target_hz - start_hz) * progress;
        }
        // The caller makes sure highest is at least 10 Hz, so the clamp's bounds are in order; a
        // NaN passes through the clamp unchanged and is caught just below.
        hz = std::clamp(hz, kLowestFrequencyHz, highest);
        const auto checked = checked_frequency(hz);
        if (!checked) {
            return fail(invalid_frequency(hz, checked.error()));
        }
        const auto coefficients = biquad_coefficients(stage.kind, rate, hz, stage.q, stage.gain_db);
        if (!coefficients) {
            return fail(refused_coefficients(coefficients.error()));
        }
        sets.push_back(*coefficients);
    }
    return {};
}

// The two delay values of one channel's section, zero when filtering starts from rest.
struct SectionState {
    float s1 = 0.0f;
    float s2 = 0.0f;
};

// Transposed direct form II; the state runs on across blocks, so a new set
// takes effect on the next sample. Channels of equal length run side by side
// because each sample waits on the previous one: independent chains overlap.
template <std::size_t Count>
void run_channels(std::array<float*, Count> channels, std::uint64_t length,
                  std::span<const BiquadCoefficients> sets, std::uint64_t interval,
                  std::array<SectionState, Count>& state) {
    for (std::uint64_t k = 0; k < sets.size(); ++k) {
        const std::uint64_t begin = k * interval;
        if (begin >= length) {
            break;
        }
        // The last block may be short: with length 1000 and interval 256, block 3 runs from 768 to
        // 1000. A channel shorter than the frame count stops before the last sets.
        const std::uint64_t end = begin + std::min(interval, length - begin);
        const BiquadCoefficients c = sets[k];
        for (std::uint64_t i = begin; i < end; ++i) {
            for (std::size_t ch = 0; ch < Count; ++ch) {
                const float x = channels[ch][i];
                const float y = c.b0 * x + state[ch].s1;
                // s1 is updated before s2 so that it reads the previous sample's s2.
                state[ch].s1 = c.b1 * x - c.a1 * y + state[ch].s2;
                state[ch].s2 = c.b2 * x - c.a2 * y;
                channels[ch][i] = y;
            }
        }
    }
}

// Channels [first, first + Count) of the lead-in at the first set, then of
// the buffer, with the state running on from one into the other.
template <std::size_t Count>
void run_lanes(std::vector<SampleVector>& channels, std::vector<SampleVector>* lead_in,
               std::size_t first, std::span<const BiquadCoefficients> sets,
               std::uint64_t interval) {
    // A fresh state for each call, shared by the lead-in run and the buffer run that follows it.
    std::array<SectionState, Count> state{};
    const auto lanes = [first](std::vector<SampleVector>& from) {
        std::array<float*, Count> pointers{};
        for (std::size_t ch = 0; ch < Count; ++ch) {
            pointers[ch] = from[first + ch].data();
        }
        return pointers;
    };
    if (lead_in) {
        const std::uint64_t length = (*lead_in)[first].size();
        // The whole lead-in is one block at the first set; the max keeps an empty lead-in's
        // interval at 1, so the loop just stops.
        run_channels<Count>(lanes(*lead_in), length, sets.first(1),
                            std::max<std::uint64_t>(length, 1), state);
    }
    run_channels<Count>(lanes(channels), channels[first].size(), sets, interval, state);
}

void run_stage(std::vector<SampleVector>& channels, std::vector<SampleVector>* lead_in,
               std::span<const BiquadCoefficients> sets, std::uint64_t interval) {
    const auto same_length = [](const std::vector<SampleVector>& of, std::size_t c) {
        return of[c].size() == of[c + 1].size();
    };
    std::size_t c = 0;
    // With 5 channels, 0 and 1 and then 2 and 3 run as pairs, and 4 runs alone after the loop.
    for (; c + 1 < channels.size(); c += 2) {
        if (same_length(channels, c) && (!lead_in || same_length(*lead_in, c))) {
            run_lanes<2>(channels, lead_in, c, sets, interval);
        } else {
            run_lanes<1>(channels, lead_in, c, sets, interval);
            run_lanes<1>(channels, lead_in, c + 1, sets, interval);
        }
    }
    if (c < channels.size()) {
        run_lanes<1>(channels, lead_in, c, sets, interval);
    }
}

}  // namespace

Result<void> apply_filter_stages(AudioBuffer& buffer, std::span<const FilterStage> stages,
                                 std::uint64_t update_interval, AudioBuffer* lead_in) {
    if (stages.empty()) {
        return {};
    }
    const std::uint64_t frames = buffer.frame_count();
    const float rate = static_cast<float>(buffer.sample_rate);
    const std::uint64_t interval = std::max<std::uint64_t>(update_interval, 1);
    // A lead-in with a different channel count is ignored, and every stage then starts from rest.
    std::vector<SampleVector>* lead_in_channels =
        lead_in && lead_in->channel_count() == buffer.channel_count() ? &lead_in->channels
                                                                      : nullptr;
    std::vector<BiquadCoefficients> sets;
    for (const FilterStage& stage : stages) {
        if (auto checked = check_stage(stage); !checked) {
            return checked;
        }
        // An empty buffer still has every stage checked, but nothing is filtered and the rate goes
        // unchecked.
        if (frames == 0) {
            continue;
        }
        if (const auto checked_rate = checked_frequency(rate); !checked_rate) {
            return fail(invalid_frequency(rate, checked_rate.error()));
        }
        // Below about 23 Hz the 10 Hz floor lies above 0.45 of the rate.
        if (kHighestFrequencyShare * rate < kLowestFrequencyHz) {
            return fail(refused_coefficients(BiquadError::OutsideNyquist));
        }
        if (auto computed = compute_block_coefficients(stage, frames, interval, rate, sets);
            !computed) {
            return computed;
        }
        // The lead-in is filtered in place too, so the next stage's lead-in has already passed
        // through this one.
        run_stage(buffer.channels, lead_in_channels, sets, interval);
    }
    return {};
}

}  // namespace cadral
