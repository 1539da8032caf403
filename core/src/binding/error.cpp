/*
 * Turns host statuses into BindingStatus values and their names, and turns a BindingError into a
 * JavaScript Error whose code is the status name and whose message is the reason. Nested causes
 * become a chain of "cause" properties. throw_binding_error checks three things in order. A
 * pending exception comes first. Next comes the Error built by to_js_error. Last, napi_throw_error
 * is used, with the message shortened if the host refuses it whole. The small factory functions at
 * the end give the reasons and statuses of common failures.
 */
#include "binding/error.h"

#include <array>

namespace binding {

namespace {

// Indexed by the host's status number.
constexpr std::array<std::string_view, 23> host_status_names = {
    "Ok",
    "InvalidArg",
    "ObjectExpected",
    "StringExpected",
    "NameExpected",
    "FunctionExpected",
    "NumberExpected",
    "BooleanExpected",
    "ArrayExpected",
    "GenericFailure",
    "PendingException",
    "Cancelled",
    "EscapeCalledTwice",
    "HandleScopeMismatch",
    "CallbackScopeMismatch",
    "QueueFull",
    "Closing",
    "BigintExpected",
    "DateExpected",
    "ArrayBufferExpected",
    "DetachableArraybufferExpected",
    "WouldDeadlock",
    "NoExternalBuffersAllowed",
};

// What a message keeps when the host takes no longer one.
constexpr std::size_t max_fallback_message_bytes = 1000;

napi_value make_string(napi_env env, std::string_view text) {
    napi_value value = nullptr;
    napi_create_string_utf8(env, text.data(), text.size(), &value);
    return value;
}

// The error object of status and reason alone.
BindingResult<napi_value> create_error(napi_env env, const BindingError& error) {
    napi_value code = make_string(env, status_name(error.status));
    napi_value message = make_string(env, error.reason);
    napi_value value = nullptr;
    if (napi_status status = napi_create_error(env, code, message, &value); status != napi_ok) {
        return fail(status, "Failed to create error");
    }
    return value;
}

}  // namespace

std::string shortened_text(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t end = max_bytes;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split the
    // character. For example, "aé" is 61 C3 A9; with max_bytes 2, text[2] is A9, so end backs up
    // to 1 and the result is "a…".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end;  // not inside a character
    }
    text.resize(end);
    // The ellipsis adds three bytes beyond max_bytes.
    return text + "\u2026";
}

BindingStatus to_binding_status(napi_status status) {
    auto number = static_cast<unsigned>(status);
    // This works because BindingStatus uses the host's numbers 0 to 22, matching the 23 names. A
    // status of 23 or higher becomes Unknown.
    return number < host_status_names.size() ? static_cast<BindingStatus>(number)
                                             : BindingStatus::Unknown;
}

std::string_view status_name(BindingStatus status) {
    auto number = static_cast<unsigned>(status);
    // Unknown is 1024, which lies outside the table, so it gets the literal name.
    return number < host_status_names.size() ? host_status_names[number] : "Unknown";
}

BindingError::BindingError(BindingStatus status, std::string reason)
    : status(status), reason(std::move(reason)) {}

BindingError::BindingError(napi_status status, std::string reason)
    : BindingError(to_binding_status(status), std::move(reason)) {}

BindingError BindingError::with_captured(napi_env env, napi_value exception) && {
    Reference reference;
    // If no reference can be made, the error is still returned, just without a captured value.
    if (Reference::create(env, exception, reference) == napi_ok) {
        captured = std::move(reference);
    }
    return std::move(*this);
}

BindingError BindingError::with_cause(BindingError inner) && {
    cause = std::make_unique<BindingError>(std::move(inner));
    return std::move(*this);
}

void throw_binding_error(napi_env env, const BindingError& error) {
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending) {
        // An error of status PendingException leaves the pending exception alone. Any other status
        // takes the pending exception and throws it again instead of the error.
        if (error.status != BindingStatus::PendingException) {
            napi_value exception = nullptr;
            if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) {
                napi_throw(env, exception);
            }
        }
        return;
    }
    if (auto value = to_js_error(env, error); value) {
        napi_throw(env, *value);
        return;
    }
    // The host made no error object of it (its message is longer than the
    // host's longest string, say): the error keeps its code and as much of
    // its message as the host takes.
    const std::string code(status_name(error.status));
    // The full reason is tried first. Only when the host refuses it is the message cut to 1000
    // bytes plus an ellipsis.
    if (napi_throw_error(env, code.c_str(), error.reason.c_str()) != napi_ok) {
        const std::string message = shortened_text(error.reason, max_fallback_message_bytes);
        napi_throw_error(env, code.c_str(), message.c_str());
    }
}

BindingResult<napi_value> to_js_error(napi_env env, const BindingError& error) {
    // A captured value is reused only in the env that made it, and only while it is still an
    // Error. Otherwise a new Error is built from the status and reason.
    if (error.captured && error.captured->env() == env) {
        napi_value value = error.captured->value();
        bool is_error = false;
        if (value != nullptr && napi_is_error(env, value, &is_error) == napi_ok && is_error) {
            return value;
        }
    }
    auto value = create_error(env, error);
    if (!value || !error.cause) {
        return value;
    }
    // Causes nest recursively. If any cause fails to convert, its failure is returned in place of
    // the outer error.
    auto cause = to_js_error(env, *error.cause);
    if (!cause) {
        return cause;
    }
    if (napi_status status = napi_set_named_property(env, *value, "cause", *cause);
        status != napi_ok) {
        return fail(status, "Failed to set the error's cause");
    }
    return value;
}

BindingError engine_error_to_binding_error(cadral::EngineError error) {
    return BindingError(BindingStatus::GenericFailure, cadral::to_string(error));
}

BindingError out_of_memory_error() {
    return BindingError(BindingStatus::GenericFailure, "out of memory");
}

BindingError missing_field_error(std::string_view key) {
    std::string reason = "Missing field `";
    reason.append(key).append("`");
    return BindingError(BindingStatus::InvalidArg, std::move(reason));
}

BindingError wrap_field_error(BindingError error, std::string_view type_name,
                              std::string_view key) {
    // For example, the reason "Missing field `x`" with type "Options" and key "y" becomes "Missing
    // field `x` on Options.y".
    error.reason.append(" on ").append(type_name).append(".").append(key);
    return error;
}

}  // namespace binding
