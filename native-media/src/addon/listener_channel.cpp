#include "addon/listener_channel.h"

#include <memory>
#include <mutex>
#include <new>

#include "binding/write.h"

namespace quorvel::media {

namespace {

constexpr const char* resource_name = "quorvel_media_listener";

// Shared by the channel and the host's finaliser: whichever comes first, the
// release (channel gone) or the finalisation (environment torn down), the
// other side must not touch the function any more.
struct ListenerFunction {
    std::mutex mutex;
    napi_threadsafe_function function = nullptr;  // null once the host finalised it
};

class ListenerChannel : public CommandEventChannel {
public:
    explicit ListenerChannel(std::shared_ptr<ListenerFunction> listener)
        : listener_(std::move(listener)) {}

    ~ListenerChannel() override {
        std::lock_guard lock(listener_->mutex);
        if (listener_->function != nullptr) {
            napi_release_threadsafe_function(listener_->function, napi_tsfn_release);
        }
    }

    void queue(JsCommandEvent event) noexcept override {
        std::unique_ptr<JsCommandEvent> record(new (std::nothrow) JsCommandEvent(event));
        if (!record) {
            return;
        }
        std::lock_guard lock(listener_->mutex);
        if (listener_->function == nullptr) {
            return;
        }
        // Non-blocking on an unbounded queue; an event refused while closing is dropped.
        if (napi_call_threadsafe_function(listener_->function, record.get(),
                                          napi_tsfn_nonblocking) == napi_ok) {
            record.release();
        }
    }

private:
    std::shared_ptr<ListenerFunction> listener_;
};

void finalize_listener_function(napi_env, void* data, void*) {
    std::unique_ptr<std::shared_ptr<ListenerFunction>> listener(
        static_cast<std::shared_ptr<ListenerFunction>*>(data));
    std::lock_guard lock((*listener)->mutex);
    (*listener)->function = nullptr;
}

// Own data properties, defined: a setter on Object.prototype named like a
// key must not take the value.
binding::BindingResult<napi_value> write_event(napi_env env, const JsCommandEvent& event) {
    binding::ObjectWriter writer(env);
    writer.field("type", binding::write_string, event.type);
    if (event.number_value) {
        writer.field("numberValue", binding::write_f64, *event.number_value);
    }
    if (event.bool_value) {
        writer.field("boolValue", binding::write_bool, *event.bool_value);
    }
    if (event.string_value) {
        writer.field("stringValue", binding::write_string, *event.string_value);
    }
    return writer.finish();
}

void raise_uncaught(napi_env env, binding::BindingError error) {
    if (auto value = binding::to_js_error(env, std::move(error))) {
        napi_fatal_exception(env, *value);
    }
}

void call_listener_with_event(napi_env env, napi_value listener, void*, void* data) {
    std::unique_ptr<JsCommandEvent> record(static_cast<JsCommandEvent*>(data));
    if (env == nullptr || listener == nullptr) {
        return;  // the function is being torn down
    }
    napi_value receiver = nullptr;
    if (napi_status status = napi_get_undefined(env, &receiver); status != napi_ok) {
        raise_uncaught(env, binding::BindingError(status, "Failed to create napi undefined value"));
        return;
    }
    auto event = write_event(env, *record);
    if (!event) {
        raise_uncaught(env, std::move(event.error()));
        return;
    }
    napi_value argument = *event;
    napi_status status = napi_call_function(env, receiver, listener, 1, &argument, nullptr);
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending) {
        napi_value exception = nullptr;
        if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
            napi_fatal_exception(env, exception);
        }
    } else if (status != napi_ok) {
        raise_uncaught(env, binding::BindingError(
                                status, "Call JavaScript callback failed in threadsafe function"));
    }
}

}  // namespace

binding::BindingResult<SharedCommandEventSink> create_listener_sink(napi_env env,
                                                                    napi_value listener) {
    napi_value name = nullptr;
    if (napi_status status = napi_create_string_utf8(env, resource_name, NAPI_AUTO_LENGTH, &name);
        status != napi_ok) {
        return binding::fail(status, "Create string utf8 in ThreadsafeFunction::create failed");
    }
    auto shared = std::make_shared<ListenerFunction>();
    // Made before the function, so that nothing can fail between its
    // creation and the channel that releases it.
    auto channel = std::make_unique<ListenerChannel>(shared);
    auto finalize_data = std::make_unique<std::shared_ptr<ListenerFunction>>(shared);
    napi_threadsafe_function function = nullptr;
    if (napi_status status = napi_create_threadsafe_function(
            env, listener, nullptr, name, 0, 1, finalize_data.get(), &finalize_listener_function,
            nullptr, &call_listener_with_event, &function);
        status != napi_ok) {
        return binding::fail(status,
                             "Create threadsafe function in ThreadsafeFunction::create failed");
    }
    finalize_data.release();  // the host's finaliser frees it
    shared->function = function;
    return std::make_shared<const CommandEventSink>(std::move(channel));
}

}  // namespace quorvel::media
