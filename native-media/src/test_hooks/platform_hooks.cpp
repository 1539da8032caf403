// Test-only exports of quorvel_system_media_test: fire commands from a
// system thread and read back what the stand-in holds.
#include <node_api.h>

#include <string>
#include <vector>

#include "binding/callback.h"
#include "binding/read.h"
#include "binding/registry.h"
#include "binding/write.h"
#include "platform/standin/simulator.h"

namespace quorvel::media {

namespace {

using binding::BindingResult;
using binding::Property;
namespace standin = platform::standin;

binding::BindingError unknown_command(const std::string& getter) {
    return binding::BindingError(binding::BindingStatus::InvalidArg,
                                 "no remote command `" + getter + "`");
}

// Turns the optional event argument into a RemoteCommandEvent. An undefined value, or one whose
// type cannot be read, gives a default-constructed event. Otherwise positionTime, shuffleType and
// repeatType are each read when present, and the first bad field fails the whole call.
BindingResult<platform::RemoteCommandEvent> read_command_event(napi_env env, napi_value value) {
    platform::RemoteCommandEvent event;
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, value, &type) != napi_ok || type == napi_undefined) {
        return event;
    }
    constexpr const char* type_name = "RemoteCommandEvent";
    auto position =
        binding::read_optional_field(env, value, type_name, "positionTime", binding::read_f64);
    if (!position) {
        return binding::fail(std::move(position.error()));
    }
    auto shuffle =
        binding::read_optional_field(env, value, type_name, "shuffleType", binding::read_u32);
    if (!shuffle) {
        return binding::fail(std::move(shuffle.error()));
    }
    auto repeat =
        binding::read_optional_field(env, value, type_name, "repeatType", binding::read_u32);
    if (!repeat) {
        return binding::fail(std::move(repeat.error()));
    }
    // Absent fields become zero; for example, { shuffleType: 2 } gives positionTime 0, shuffleType
    // 2 and repeatType 0.
    event.positionTime = position->value_or(0.0);
    event.shuffleType = shuffle->value_or(0);
    event.repeatType = repeat->value_or(0);
    return event;
}

// fireRemoteCommand(getter, event?): the number of handlers that ran.
napi_value fire_remote_command(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        auto arguments = binding::read_arguments(env, info, 2);
        if (!arguments) {
            return binding::fail(std::move(arguments.error()));
        }
        auto getter = binding::read_string(env, (*arguments)[0]);
        if (!getter) {
            return binding::fail(std::move(getter.error()));
        }
        auto event = read_command_event(env, (*arguments)[1]);
        if (!event) {
            return binding::fail(std::move(event.error()));
        }
        // An empty result here means only that the getter is unknown; a disabled command gives a
        // count of 0, not an error.
        auto ran = standin::fire_remote_command(*getter, *event);
        if (!ran) {
            return binding::fail(unknown_command(*getter));
        }
        // The count of handlers that ran is narrowed to 32 bits for JavaScript.
        return binding::write_u32(env, static_cast<std::uint32_t>(*ran));
    });
}

// remoteCommand(getter): { enabled, targets }.
napi_value remote_command(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        auto arguments = binding::read_arguments(env, info, 1);
        if (!arguments) {
            return binding::fail(std::move(arguments.error()));
        }
        auto getter = binding::read_string(env, (*arguments)[0]);
        if (!getter) {
            return binding::fail(std::move(getter.error()));
        }
        auto view = standin::remote_command_view(*getter);
        if (!view) {
            return binding::fail(unknown_command(*getter));
        }
        auto enabled = binding::write_bool(env, view->enabled);
        auto targets = binding::write_u32(env, static_cast<std::uint32_t>(view->targets));
        // If either write fails, the call fails with a generic error instead of returning a
        // partial object.
        if (!enabled || !targets) {
            return binding::fail(
                binding::BindingError(binding::BindingStatus::GenericFailure, "write failed"));
        }
        const Property properties[] = {{"enabled", *enabled}, {"targets", *targets}};
        return binding::write_object(env, properties);
    });
}

// Writes one info entry according to which variant alternative it holds. Strings and numbers map
// directly, and anything else is taken as artwork and written as an object holding its bounds'
// width and height.
BindingResult<napi_value> write_now_playing_value(napi_env env,
                                                  const platform::NowPlayingValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return binding::write_string(env, *text);
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return binding::write_f64(env, *number);
    }
    const auto& artwork = std::get<std::shared_ptr<const platform::MediaItemArtwork>>(value);
    auto width = binding::write_f64(env, artwork->bounds().width);
    auto height = binding::write_f64(env, artwork->bounds().height);
    if (!width || !height) {
        return binding::fail(
            binding::BindingError(binding::BindingStatus::GenericFailure, "write failed"));
    }
    const Property properties[] = {{"width", *width}, {"height", *height}};
    return binding::write_object(env, properties);
}

// nowPlaying(): { playbackState, info } with info null while there is none.
napi_value now_playing(napi_env env, napi_callback_info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        standin::NowPlayingView view = standin::now_playing_view();
        // The playback state goes out as its numeric enum value.
        auto state = binding::write_u32(env, static_cast<std::uint32_t>(view.state));
        if (!state) {
            return state;
        }
        napi_value info = nullptr;
        if (!view.info) {
            // No dictionary at all gives null, which differs from an empty dictionary: that one
            // gives an empty object.
            napi_get_null(env, &info);
        } else {
            std::vector<Property> entries;
            for (const auto& [key, value] : *view.info) {
                auto written = write_now_playing_value(env, value);
                // The first entry that fails to write fails the whole call.
                if (!written) {
                    return written;
                }
                // The key's c_str pointer stays valid because view keeps the dictionary alive
                // until write_object runs.
                entries.push_back({key.c_str(), *written});
            }
            auto object = binding::write_object(env, entries);
            if (!object) {
                return object;
            }
            info = *object;
        }
        const Property properties[] = {{"playbackState", *state}, {"info", info}};
        return binding::write_object(env, properties);
    });
}

// Wraps a native callback as a JavaScript function, passing the same text for both of
// create_function's name arguments.
template <napi_callback callback>
BindingResult<napi_value> create(napi_env env, const char* name) {
    return binding::create_function(env, name, name, callback);
}

// Runs once while this file's statics are initialised, declaring the three test exports with the
// binding registry; the bool only gives the lambda a place to run.
const bool hooks_declared = [] {
    binding::declare_function_export("fireRemoteCommand", [](napi_env env) {
        return create<&fire_remote_command>(env, "fireRemoteCommand");
    });
    binding::declare_function_export("remoteCommand", [](napi_env env) {
        return create<&remote_command>(env, "remoteCommand");
    });
    binding::declare_function_export(
        "nowPlaying", [](napi_env env) { return create<&now_playing>(env, "nowPlaying"); });
    return true;
}();

}  // namespace

}  // namespace quorvel::media
