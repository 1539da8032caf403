/*
 * Turns a transition chosen by the host into the engine's float-width form and checks it before
 * rendering. assemble_selected_transition narrows the host's tempo, ratio and pitch numbers to
 * float and turns a missing pitch shift into zero. check_selected_transition runs its tests in a
 * fixed order and returns the first refusal, so that order decides which message the caller sees.
 * The tests go from finite, non-negative times, through the minimum duration and beat count, to
 * tempo and pitch values, ratio deviation, the duration that the beats imply at the target BPM,
 * and last whether each side's stretched window fits its buffer.
 */
#include "selected_transition.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "types/number_form.h"

namespace {

using cadral::format_fixed;

// Fixed, whatever the configuration's preferred deviation: beyond it the
// stretch is no longer transparent. One float step of slack.
constexpr float transparent_ratio_deviation = 0.04f;
// A ratio of 0.96f is 0.04000002 from 1 in float, a little above 0.04f, so the epsilon lets it
// pass; the message still reports the plain 0.04 limit.
constexpr float deviation_limit =
    transparent_ratio_deviation + std::numeric_limits<float>::epsilon();
// The smallest tolerance for the duration match, used when one output sample period is shorter
// than this, i.e. at rates above 100000 Hz.
constexpr double min_duration_tolerance = 0.00001;

// Wraps a message as an invalid-selected-transition error already in failed-Result form, so each
// check can return it directly.
std::unexpected<cadral::EngineError> refuse(std::string detail) {
    return cadral::fail(cadral::EngineError::invalid_selected_transition(std::move(detail)));
}

// A span may end up to one sample period past its slice.
cadral::Result<void> check_span(std::string_view side, double start, float ratio, double duration,
                                const cadral::AudioBuffer& buffer) {
    // The window reads ratio × duration seconds of source: start 30 s, ratio 1.02 and duration 16
    // s end at 46.32 s. At 44100 Hz the end may pass the buffer's length by up to about 22.7 µs.
    const double end = start + static_cast<double>(ratio) * duration;
    const double available = buffer.duration_seconds();
    if (end > available + 1.0 / static_cast<double>(buffer.sample_rate)) {
        return refuse(std::string(side) + " window ends at " + format_fixed(end, 6) + "s beyond " +
                      format_fixed(available, 6) + "s of audio");
    }
    return {};
}

}  // namespace

SelectedTransition assemble_selected_transition(const JsSelectedTransition& selected,
                                                cadral::TransitionStrategy strategy) {
    // Times and beat count are copied unchanged; an absent pitch shift becomes 0 semitones, which
    // means no shift.
    return {
        .outgoing_start = selected.outgoing_start,
        .incoming_start = selected.incoming_start,
        .duration = selected.duration,
        .beats = selected.beats,
        .outgoing_bpm = static_cast<float>(selected.outgoing_bpm),
        .incoming_bpm = static_cast<float>(selected.incoming_bpm),
        .target_bpm = static_cast<float>(selected.target_bpm),
        .outgoing_tempo_ratio = static_cast<float>(selected.outgoing_tempo_ratio),
        .incoming_tempo_ratio = static_cast<float>(selected.incoming_tempo_ratio),
        .outgoing_pitch_semitones =
            static_cast<float>(selected.outgoing_pitch_semitones.value_or(0.0)),
        .incoming_pitch_semitones =
            static_cast<float>(selected.incoming_pitch_semitones.value_or(0.0)),
        .strategy = strategy,
    };
}

cadral::Result<void> check_selected_transition(const SelectedTransition& selected,
                                               const cadral::EngineConfig& config,
                                               std::uint32_t output_rate,
                                               const cadral::AudioBuffer& outgoing,
                                               const cadral::AudioBuffer& incoming) {
    // Non-finite times are refused first because later comparisons are false for NaN and would let
    // it through; a NaN duration, for example, is not below min_duration.
    if (!std::isfinite(selected.outgoing_start) || !std::isfinite(selected.incoming_start) ||
        !std::isfinite(selected.duration)) {
        return refuse("times must be finite");
    }
    if (selected.outgoing_start < 0.0 || selected.incoming_start < 0.0) {
        return refuse("source starts must be non-negative");
    }
    if (selected.duration < config.min_duration) {
        return refuse("duration " + format_fixed(selected.duration, 3) + "s is below the " +
                      format_fixed(config.min_duration, 3) + "s minimum");
    }
    if (selected.beats == 0) {
        return refuse("beat count must be non-zero");
    }
    const auto tempo_and_pitch = {selected.outgoing_bpm,
                                  selected.incoming_bpm,
                                  selected.target_bpm,
                                  selected.outgoing_tempo_ratio,
                                  selected.incoming_tempo_ratio,
                                  selected.outgoing_pitch_semitones,
                                  selected.incoming_pitch_semitones};
    // The braced list is an initializer_list<float>. It is checked before the sign tests because
    // NaN <= 0 is false and would pass them.
    if (!std::ranges::all_of(tempo_and_pitch, [](float value) { return std::isfinite(value); })) {
        return refuse("tempo and pitch fields must be finite");
    }
    if (selected.outgoing_bpm <= 0.0f || selected.incoming_bpm <= 0.0f ||
        selected.target_bpm <= 0.0f) {
        return refuse("BPM fields must be positive");
    }
    if (selected.outgoing_tempo_ratio <= 0.0f || selected.incoming_tempo_ratio <= 0.0f) {
        return refuse("tempo ratios must be positive");
    }
    // The deviation is the larger distance of the two ratios from 1. Ratios 0.98 and 1.03 give
    // 0.03 and pass, while 1.05 gives 0.05 and is refused.
    const float deviation = std::max(std::fabs(selected.outgoing_tempo_ratio - 1.0f),
                                     std::fabs(selected.incoming_tempo_ratio - 1.0f));
    if (deviation > deviation_limit) {
        return refuse("tempo ratio deviation " + format_fixed(deviation, 4) +
                      " exceeds the transparent limit " +
                      format_fixed(transparent_ratio_deviation, 4));
    }
    // 32 beats at 128 BPM give 15 s. The tolerance is one output sample period but at least 10 µs,
    // so at 48000 Hz (about 20.8 µs) 15.00002 s passes and 15.0001 s is refused.
    const double expected =
        static_cast<double>(selected.beats) * 60.0 / static_cast<double>(selected.target_bpm);
    const double tolerance =
        std::max(1.0 / static_cast<double>(output_rate), min_duration_tolerance);
    if (std::fabs(selected.duration - expected) > tolerance) {
        return refuse("duration " + format_fixed(selected.duration, 6) + "s does not match " +
                      std::to_string(selected.beats) + " beats at " +
                      format_fixed(selected.target_bpm, 3) + " BPM (" + format_fixed(expected, 6) +
                      "s)");
    }
    // The outgoing side is checked first; if it fails, its refusal is returned and the incoming
    // side is never checked.
    if (auto checked = check_span("outgoing", selected.outgoing_start,
                                  selected.outgoing_tempo_ratio, selected.duration, outgoing);
        !checked) {
        return checked;
    }
    return check_span("incoming", selected.incoming_start, selected.incoming_tempo_ratio,
                      selected.duration, incoming);
}
