/*
 * Defines the JavaScript class whose constructor reads an options argument and a listener, builds
 * a now-playing backend fed by a sink over that listener, and attaches it to the new object
 * through a MediaControls that the object's wrap owns. setState turns its argument into a snapshot
 * and publishes it on the backend. stop shuts the backend down and drops it; after that, setState
 * still validates its argument but publishes nothing. Each callback body returns a BindingResult
 * to binding::run_callback, and every step returns on its first failure. The class factory is
 * declared while the library loads, so module entry can create the export.
 */
#include "addon/system_media_controls.h"

#include <vector>

#include "addon/js_records.h"
#include "addon/listener_channel.h"
#include "binding/callback.h"
#include "binding/registry.h"
#include "now_playing/now_playing_backend.h"

namespace quorvel::media {

namespace {

using binding::BindingResult;

constexpr const char* class_name = "SystemMediaControls";

// The receiver and a fixed number of argument slots read from one callback.
struct Call {
    napi_value self;
    std::vector<napi_value> arguments;
};

// `this` and the first `count` arguments (missing ones are undefined).
BindingResult<Call> read_call(napi_env env, napi_callback_info info, std::size_t count) {
    // The capacity is `count`. napi_get_cb_info copies at most that many arguments and fills the
    // rest with undefined, so arguments[i] is a valid value for every i below count.
    Call call{nullptr, std::vector<napi_value>(count, nullptr)};
    std::size_t given = count;
    if (napi_status status =
            napi_get_cb_info(env, info, &given, call.arguments.data(), &call.self, nullptr);
        status != napi_ok) {
        return binding::fail(status, "Failed to initialize napi function call.");
    }
    return call;
}

// Recovers the MediaControls that construct attached with napi_wrap. It fails for a receiver that
// was never wrapped, such as a plain object passed as this.
BindingResult<MediaControls*> unwrap_controls(napi_env env, napi_value self) {
    void* controls = nullptr;
    if (napi_status status = napi_unwrap(env, self, &controls); status != napi_ok) {
        return binding::fail(status, std::string("Failed to unwrap exclusive reference of `") +
                                         class_name + "` type from napi value");
    }
    return static_cast<MediaControls*>(controls);
}

BindingResult<napi_value> undefined_value(napi_env env) {
    napi_value undefined = nullptr;
    if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
        return binding::fail(status, "Failed to create napi undefined value");
    }
    return undefined;
}

// Wraps a backend error as GenericFailure with the formatted text; for example, PublishFailed with
// text "x" becomes "failed to publish state: x".
binding::BindingError generic_failure(const MediaControlsError& error) {
    return binding::BindingError(binding::BindingStatus::GenericFailure,
                                 format_media_controls_error(error));
}

// Runs when the wrapped object is collected. Deleting MediaControls shuts down and drops any
// backend it still holds.
void finalize_controls(napi_env, void* data, void*) { delete static_cast<MediaControls*>(data); }

// Called as a plain function the receiver is whatever object it was called
// on (the exports object, another instance): attaching controls there would
// keep them, and the event loop, alive for good.
BindingResult<void> require_new(napi_env env, napi_callback_info info) {
    napi_value new_target = nullptr;
    if (napi_status status = napi_get_new_target(env, info, &new_target); status != napi_ok) {
        return binding::fail(status, "Failed to initialize napi function call.");
    }
    // Node-API reports a null new_target exactly when the function was called without new.
    if (new_target == nullptr) {
        return binding::fail(binding::BindingError(
            binding::BindingStatus::InvalidArg,
            std::string("Class constructor ") + class_name + " cannot be invoked without 'new'"));
    }
    return {};
}

napi_value construct(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        // Two slots: the options come first and the listener second.
        auto call = read_call(env, info, 2);
        if (!call) {
            return binding::fail(std::move(call.error()));
        }
        // Checked before options are read or a sink is created, so a plain call never creates a
        // thread-safe function.
        if (auto constructing = require_new(env, info); !constructing) {
            return binding::fail(std::move(constructing.error()));
        }
        // A bad options object fails here, before the listener's thread-safe function exists.
        if (auto options = read_js_options(env, call->arguments[0]); !options) {
            return binding::fail(std::move(options.error()));
        }
        // The sink holds one reference of the listener's thread-safe function, and its ownership
        // moves into the backend below.
        auto sink = create_listener_sink(env, call->arguments[1]);
        if (!sink) {
            return binding::fail(std::move(sink.error()));
        }
        auto backend = create_now_playing_backend(std::move(*sink));
        if (!backend) {
            return binding::fail(generic_failure(backend.error()));
        }
        // From here MediaControls owns the backend. An early return destroys it, and its
        // destructor shuts the backend down.
        auto controls = std::make_unique<MediaControls>(std::move(*backend));
        if (napi_status status =
                napi_wrap(env, call->self, controls.get(), &finalize_controls, nullptr, nullptr);
            status != napi_ok) {
            // Dropping `controls` shuts the backend down: no handler outlives the failed call.
            return binding::fail(status, "Failed to initialize class `constructor`");
        }
        controls.release();  // owned by the JavaScript object until it is collected
        // Returning the receiver makes it the result of the new expression.
        return call->self;
    });
}

napi_value set_state(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        auto call = read_call(env, info, 1);
        if (!call) {
            return binding::fail(std::move(call.error()));
        }
        auto state = read_js_media_state(env, call->arguments[0]);
        if (!state) {
            return binding::fail(std::move(state.error()));
        }
        // Checked before the instance is looked at: a stopped instance still refuses it.
        auto snapshot = build_playback_snapshot(std::move(*state));
        if (!snapshot) {
            // A bad time becomes InvalidArg with a message naming the field; for example,
            // currentTime -1 names `currentTime`.
            return binding::fail(
                binding::BindingError(binding::BindingStatus::InvalidArg, snapshot.error()));
        }
        auto controls = unwrap_controls(env, call->self);
        if (!controls) {
            return binding::fail(std::move(controls.error()));
        }
        // backend() is null after stop, so setState then succeeds without publishing anything.
        if (MediaBackend* backend = (*controls)->backend()) {
            if (auto published = backend->publish_state(*snapshot); !published) {
                return binding::fail(generic_failure(published.error()));
            }
        }
        return undefined_value(env);
    });
}

napi_value stop(napi_env env, napi_callback_info info) {
    return binding::run_callback(env, [&]() -> BindingResult<napi_value> {
        auto call = read_call(env, info, 0);
        if (!call) {
            return binding::fail(std::move(call.error()));
        }
        auto controls = unwrap_controls(env, call->self);
        if (!controls) {
            return binding::fail(std::move(controls.error()));
        }
        (*controls)->shutdown_and_drop_backend();
        return undefined_value(env);
    });
}

// Declares the class factory with the binding registry during static initialization, before module
// entry builds the exports.
const bool class_declared = [] {
    binding::declare_function_export(class_name, &define_system_media_controls_class);
    return true;
}();

}  // namespace

void MediaControls::shutdown_and_drop_backend() {
    // Moving out first leaves backend_ null before shutdown runs. From then on backend() returns
    // null, and a second stop, or the destructor after stop, does nothing. The local pointer
    // deletes the backend when this scope ends.
    if (std::unique_ptr<MediaBackend> backend = std::move(backend_)) {
        backend->shutdown_backend();
    }
}

BindingResult<napi_value> define_system_media_controls_class(napi_env env) {
    // Applied to each method, so setState and stop are writable, enumerable and configurable on
    // the prototype.
    constexpr auto attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
    const napi_property_descriptor methods[] = {
        {"setState", nullptr, &set_state, nullptr, nullptr, nullptr, attributes, nullptr},
        {"stop", nullptr, &stop, nullptr, nullptr, nullptr, attributes, nullptr},
    };
    napi_value constructor = nullptr;
    // construct serves as the constructor callback, and no data pointer is passed to any callback.
    if (napi_status status = napi_define_class(env, class_name, NAPI_AUTO_LENGTH, &construct,
                                               nullptr, std::size(methods), methods, &constructor);
        status != napi_ok) {
        return binding::fail(status, std::string("Failed to define class `") + class_name + "`");
    }
    return constructor;
}

}  // namespace quorvel::media
