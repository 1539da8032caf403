/*
 * Reads the options and state records that JavaScript passes in into C++ values through the
 * binding readers. Each reader first rejects undefined or null with check_record_holder, then
 * reads its keys in a fixed order and stops at the first failure, returning that error.
 * RecordFields carries the object, the record's type name and that first error through a chain of
 * && so that no later key is read. A track record is read inside the state record through
 * read_optional_field. The options are only checked and their values are not kept.
 */
#include "addon/js_records.h"

#include <optional>

#include "binding/read.h"

namespace quorvel::media {

namespace {

using binding::BindingResult;
using binding::read_required_field;

// Record names passed to the field readers so that their errors can name the record that failed.
constexpr const char* options_type = "JsOptions";
constexpr const char* state_type = "JsMediaState";
constexpr const char* track_type = "JsTrack";

// The host cannot look a key up on undefined or null: it fails with
// ObjectExpected and leaves a TypeError pending, which would hide the
// documented failure. Checked before the first key is read.
BindingResult<void> check_record_holder(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
        // A failed typeof is reported with its own status and an empty message.
        return binding::fail(status, "");
    }
    if (type == napi_undefined || type == napi_null) {
        // Only undefined and null stop here; numbers, strings and other non-objects pass through
        // to the field readers.
        return binding::fail(napi_object_expected, "Failed to get property");
    }
    return {};
}

// Wraps read_list in the reader shape that read_required_field takes, so a string list chains like
// any other field.
BindingResult<std::vector<std::string>> read_string_list(napi_env env, napi_value value) {
    return binding::read_list(env, value, binding::read_string);
}

// Reads required fields of one record in turn, keeping the first failure.
class RecordFields {
public:
    RecordFields(napi_env env, napi_value object, const char* type_name)
        : env_(env), object_(object), type_name_(type_name) {}

    // On failure this stores the error and returns false, leaving out untouched. Callers join
    // reads with &&, so the first false ends the chain and only one error is ever stored.
    template <typename Reader, typename T>
    bool read(const char* key, Reader&& reader, T& out) {
        auto value = read_required_field(env_, object_, type_name_, key, reader);
        if (!value) {
            error_ = std::move(value.error());
            return false;
        }
        out = std::move(*value);
        return true;
    }

    // Dereferences error_ without a check, so it may only be called after a read has returned
    // false.
    binding::BindingError take_error() { return std::move(*error_); }

private:
    napi_env env_;
    napi_value object_;
    const char* type_name_;
    std::optional<binding::BindingError> error_;
};

BindingResult<JsTrack> read_js_track(napi_env env, napi_value object) {
    if (auto holder = check_record_holder(env, object); !holder) {
        return binding::fail(std::move(holder.error()));
    }
    JsTrack track;
    RecordFields fields(env, object, track_type);
    // Keys are read in this order, so the first missing or mistyped key decides which error is
    // reported.
    bool read = fields.read("id", binding::read_string, track.id) &&
                fields.read("title", binding::read_string, track.title) &&
                fields.read("artist", binding::read_string, track.artist) &&
                fields.read("artists", read_string_list, track.artists) &&
                fields.read("album", binding::read_string, track.album) &&
                fields.read("thumbnail", binding::read_string, track.thumbnail);
    if (!read) {
        return binding::fail(fields.take_error());
    }
    return track;
}

}  // namespace

BindingResult<void> read_js_options(napi_env env, napi_value options) {
    if (auto holder = check_record_holder(env, options); !holder) {
        // The holder's result already has the BindingResult<void> type, so it is returned as it
        // is.
        return holder;
    }
    // Each name must read as a string, but its value is dropped.
    for (const char* key : {"displayName", "dbusName", "desktopEntry"}) {
        if (auto name = read_required_field(env, options, options_type, key, binding::read_string);
            !name) {
            return binding::fail(std::move(name.error()));
        }
    }
    // hwnd may be absent, but when it is present it must read as a number.
    if (auto hwnd =
            binding::read_optional_field(env, options, options_type, "hwnd", binding::read_f64);
        !hwnd) {
        return binding::fail(std::move(hwnd.error()));
    }
    return {};
}

BindingResult<JsMediaState> read_js_media_state(napi_env env, napi_value object) {
    if (auto holder = check_record_holder(env, object); !holder) {
        return binding::fail(std::move(holder.error()));
    }
    JsMediaState state;
    // The nested track is read before the flags, so a bad track is reported ahead of any error in
    // a later key.
    auto track = binding::read_optional_field(env, object, state_type, "track", read_js_track);
    if (!track) {
        return binding::fail(std::move(track.error()));
    }
    state.track = std::move(*track);
    RecordFields fields(env, object, state_type);
    // The reads stop at the first bad key, and the fields after it keep their defaults until the
    // failure is returned.
    bool read = fields.read("isPlaying", binding::read_bool, state.is_playing) &&
                fields.read("canGoNext", binding::read_bool, state.can_go_next) &&
                fields.read("canGoPrevious", binding::read_bool, state.can_go_previous) &&
                fields.read("canSeek", binding::read_bool, state.can_seek) &&
                fields.read("currentTime", binding::read_f64, state.current_time) &&
                fields.read("durationSeconds", binding::read_f64, state.duration_seconds) &&
                fields.read("volume", binding::read_f64, state.volume) &&
                fields.read("repeatMode", binding::read_string, state.repeat_mode) &&
                fields.read("shuffleEnabled", binding::read_bool, state.shuffle_enabled);
    if (!read) {
        return binding::fail(fields.take_error());
    }
    return state;
}

}  // namespace quorvel::media
