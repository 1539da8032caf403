/*
 * Reads the JavaScript objects passed to the render functions into plain structs, field by field
 * through binding's required and optional field readers; the first field that fails ends the read
 * and its error is returned. A source's channel count comes from the array length before any
 * element is read, so an oversized list reaches check_source_pcm as a count with no views.
 * validate_source_pcm then checks both sources from lengths and rates alone and, only when both
 * pass, copies each one into an owned ValidatedSource.
 */
#include "transition_inputs.h"

#include <cmath>
#include <limits>
#include <utility>

#include "analysis/loudness.h"
#include "binding/json_description.h"
#include "types/number_form.h"

using binding::BindingError;
using binding::BindingResult;
using binding::BindingStatus;
using binding::fail;
using binding::read_optional_field;
using binding::read_required_field;

namespace {

// Each name is passed with every field read from the object of that type.
constexpr const char* source_type = "JsTransitionSource";
constexpr const char* region_type = "JsRegionConstraint";
constexpr const char* options_type = "JsTransitionOptions";
constexpr const char* selected_type = "JsSelectedTransition";
constexpr const char* planned_options_type = "JsPlannedTransitionOptions";

// A rate below 1000 Hz is refused; at 44100 Hz the 90 s limit allows at most 3,969,000 frames per
// channel.
constexpr double min_sample_rate = 1000.0;
constexpr double max_source_seconds = 90.0;

BindingResult<std::vector<double>> read_f64_list(napi_env env, napi_value value) {
    return binding::read_list(env, value, binding::read_f64);
}

BindingResult<std::vector<std::uint32_t>> read_u32_list(napi_env env, napi_value value) {
    return binding::read_list(env, value, binding::read_u32);
}

struct ChannelList {
    std::size_t count = 0;
    std::vector<binding::Float32ArrayView> channels;  // none when count is beyond a render
};

// The count comes from the array's length, before any element is read: a
// list far beyond what a render takes is refused without a look at it.
BindingResult<ChannelList> read_channel_list(napi_env env, napi_value value) {
    std::uint32_t length = 0;
    if (napi_status status = napi_get_array_length(env, value, &length); status != napi_ok) {
        return fail(binding::array_length_error(status));
    }
    // An oversized list keeps its count but no views; check_source_pcm later refuses it from the
    // count alone, so no element is ever touched.
    if (length > cadral::max_meter_channels) {
        return ChannelList{length, {}};
    }
    TRY_BIND(channels, binding::read_list(env, value, binding::read_float32_array));
    return ChannelList{length, std::move(*channels)};
}

// A duck curve without points is no duck curve.
BindingResult<std::optional<std::vector<double>>> read_duck_curve(napi_env env, napi_value object,
                                                                  const char* type_name) {
    auto curve = read_optional_field(env, object, type_name, "duckCurve", read_f64_list);
    // Three layers: the read succeeded, the field was present, and the list is empty; only then is
    // the optional cleared, so an empty curve reads as an absent one.
    if (curve && *curve && (*curve)->empty()) {
        curve->reset();
    }
    return curve;
}

std::uint32_t to_sample_rate(double sample_rate) {
    constexpr double max_rate = std::numeric_limits<std::uint32_t>::max();
    // The test is negated so that NaN, which fails every comparison, goes to 0 along with negative
    // rates.
    if (!(sample_rate >= 0.0)) {
        return 0;
    }
    // Rates at or above 4294967295 clamp to it; others truncate toward zero, so 44100.9 gives
    // 44100.
    return sample_rate >= max_rate ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(sample_rate);
}

// The label leads the message, so "outgoing" and " PCM is empty" give "outgoing PCM is empty".
BindingError invalid_source(std::string_view label, std::string_view message) {
    std::string reason(label);
    reason.append(message);
    return BindingError(BindingStatus::InvalidArg, std::move(reason));
}

BindingResult<void> check_source_pcm(const JsTransitionSource& source, std::string_view label) {
    // A count of zero also keeps front() below from running on an empty vector.
    if (source.channel_count == 0) {
        return fail(invalid_source(label, " PCM has no channels"));
    }
    // Before a channel is looked at: one long array passed as hundreds of
    // channels would otherwise be copied hundreds of times.
    if (const std::size_t count = source.channel_count; count > cadral::max_meter_channels) {
        return fail(invalid_source(
            label, " PCM has " + std::to_string(count) + " channels, beyond the " +
                       std::to_string(cadral::max_meter_channels) + " a render can take"));
    }
    // By here the count lies between 1 and the meter limit, so the channels were read and front()
    // has an element; its length sets the frame count every other channel must match.
    const std::size_t frames = source.channels.front().samples().size();
    if (frames == 0) {
        return fail(invalid_source(label, " PCM is empty"));
    }
    for (const binding::Float32ArrayView& channel : source.channels) {
        if (channel.samples().size() != frames) {
            return fail(invalid_source(label, " PCM channels have differing lengths"));
        }
    }
    // isfinite also refuses NaN, for which the comparison alone would be false and let it through.
    if (!std::isfinite(source.sample_rate) || source.sample_rate < min_sample_rate) {
        return fail(invalid_source(
            label, " sample rate " + cadral::format_f64(source.sample_rate) + " is not usable"));
    }
    // For example, 4,800,000 frames at 48000 Hz give 100 s, above the 90 s limit, so the source is
    // refused.
    const double seconds = static_cast<double>(frames) / source.sample_rate;
    if (seconds > max_source_seconds) {
        return fail(invalid_source(label, " PCM is " + cadral::format_fixed(seconds, 1) +
                                              "s, beyond the 90s an overlap slice should ever be"));
    }
    return {};
}

// Only called after check_source_pcm passed, so every channel has the same non-zero length and the
// rate is finite and at least 1000 Hz; the source is taken by value so its beat lists can be moved
// out.
ValidatedSource copy_source(JsTransitionSource source) {
    ValidatedSource validated;
    validated.channels.reserve(source.channels.size());
    for (const binding::Float32ArrayView& channel : source.channels) {
        validated.channels.push_back(channel.copy_as_played());
    }
    validated.beats = std::move(source.beats);
    validated.downbeats = std::move(source.downbeats);
    // With the rate already checked, only truncation of a fractional rate or the upper clamp can
    // change it here.
    validated.sample_rate = to_sample_rate(source.sample_rate);
    // The tempo is narrowed to float without any check of its own.
    validated.bpm = static_cast<float>(source.bpm);
    return validated;
}

}  // namespace

// Each TRY_READ assigns one field or returns the reading's error.
#define TRY_READ(target, expression)         \
    do {                                     \
        TRY_BIND(field_value, (expression)); \
        (target) = std::move(*field_value);  \
    } while (false)

BindingResult<JsTransitionSource> read_transition_source(napi_env env, napi_value value) {
    JsTransitionSource source;
    ChannelList channels;
    // Channels are read first; the count is stored even when the list was too long to read, so the
    // check can name it.
    TRY_READ(channels, read_required_field(env, value, source_type, "channels", read_channel_list));
    source.channel_count = channels.count;
    source.channels = std::move(channels.channels);
    // The rate is kept as the given double here; only the validated copy turns it into an integer.
    TRY_READ(source.sample_rate,
             read_required_field(env, value, source_type, "sampleRate", binding::read_f64));
    TRY_READ(source.bpm, read_required_field(env, value, source_type, "bpm", binding::read_f64));
    TRY_READ(source.beats, read_required_field(env, value, source_type, "beats", read_f64_list));
    TRY_READ(source.downbeats,
             read_required_field(env, value, source_type, "downbeats", read_f64_list));
    return source;
}

BindingResult<JsRegionConstraint> read_region_constraint(napi_env env, napi_value value) {
    JsRegionConstraint region;
    TRY_READ(region.start_earliest,
             read_optional_field(env, value, region_type, "startEarliest", binding::read_f64));
    TRY_READ(region.start_latest,
             read_optional_field(env, value, region_type, "startLatest", binding::read_f64));
    TRY_READ(region.end_earliest,
             read_optional_field(env, value, region_type, "endEarliest", binding::read_f64));
    TRY_READ(region.end_latest,
             read_optional_field(env, value, region_type, "endLatest", binding::read_f64));
    return region;
}

BindingResult<JsTransitionOptions> read_transition_options(napi_env env, napi_value value) {
    JsTransitionOptions options;
    // Every failure inside a constraint, its lookups included, is wrapped
    // once more with the side's key.
    TRY_READ(options.outgoing,
             read_optional_field(env, value, options_type, "outgoing", read_region_constraint));
    TRY_READ(options.incoming,
             read_optional_field(env, value, options_type, "incoming", read_region_constraint));
    TRY_READ(options.beat_lengths,
             read_optional_field(env, value, options_type, "beatLengths", read_u32_list));
    // The same reader serves the planned options, so both treat an empty duck curve as absent.
    TRY_READ(options.duck_curve, read_duck_curve(env, value, options_type));
    std::optional<bool> diagnostics;
    TRY_READ(diagnostics,
             read_optional_field(env, value, options_type, "diagnostics", binding::read_bool));
    // An absent diagnostics field reads as false.
    options.diagnostics = diagnostics.value_or(false);
    return options;
}

BindingResult<JsSelectedTransition> read_selected_transition(napi_env env, napi_value value) {
    JsSelectedTransition selected;
    // Both lambdas bind this object and type name, so each field below needs only its key.
    auto required_f64 = [&](const char* key) {
        return read_required_field(env, value, selected_type, key, binding::read_f64);
    };
    auto optional_f64 = [&](const char* key) {
        return read_optional_field(env, value, selected_type, key, binding::read_f64);
    };
    TRY_READ(selected.outgoing_start, required_f64("outgoingStart"));
    TRY_READ(selected.incoming_start, required_f64("incomingStart"));
    TRY_READ(selected.duration, required_f64("duration"));
    // The beat count is read as a u32, unlike the other numeric fields.
    TRY_READ(selected.beats,
             read_required_field(env, value, selected_type, "beats", binding::read_u32));
    TRY_READ(selected.outgoing_bpm, required_f64("outgoingBpm"));
    TRY_READ(selected.incoming_bpm, required_f64("incomingBpm"));
    TRY_READ(selected.target_bpm, required_f64("targetBpm"));
    TRY_READ(selected.outgoing_tempo_ratio, required_f64("outgoingTempoRatio"));
    TRY_READ(selected.incoming_tempo_ratio, required_f64("incomingTempoRatio"));
    // Pitch shifts, like the fields after strategy, are optional and stay empty when absent.
    TRY_READ(selected.outgoing_pitch_semitones, optional_f64("outgoingPitchSemitones"));
    TRY_READ(selected.incoming_pitch_semitones, optional_f64("incomingPitchSemitones"));
    // An unknown name is quoted in its error: only as much is kept as a
    // description of a value shows.
    auto read_strategy = [](napi_env env, napi_value value) {
        return binding::read_shortened_string(env, value, binding::max_description_bytes);
    };
    TRY_READ(selected.strategy,
             read_required_field(env, value, selected_type, "strategy", read_strategy));
    TRY_READ(selected.handoff_fraction, optional_f64("handoffFraction"));
    TRY_READ(selected.bed_position, optional_f64("bedPosition"));
    TRY_READ(selected.bass_swap_fraction, optional_f64("bassSwapFraction"));
    TRY_READ(selected.filter_sweep, optional_f64("filterSweep"));
    return selected;
}

BindingResult<JsPlannedTransitionOptions> read_planned_transition_options(napi_env env,
                                                                          napi_value value) {
    JsPlannedTransitionOptions options;
    // The duck curve is the only field read from these options.
    TRY_READ(options.duck_curve, read_duck_curve(env, value, planned_options_type));
    return options;
}

#undef TRY_READ

BindingResult<ValidatedSources> validate_source_pcm(JsTransitionSource outgoing,
                                                    JsTransitionSource incoming) {
    // TRY_BIND returns at the first failure, so when both sources are bad only the outgoing one's
    // error is reported.
    TRY_BIND(outgoing_checked, check_source_pcm(outgoing, "outgoing"));
    TRY_BIND(incoming_checked, check_source_pcm(incoming, "incoming"));
    // Each source is moved into copy_source, which is reached only when both checks passed.
    return ValidatedSources{copy_source(std::move(outgoing)), copy_source(std::move(incoming))};
}
