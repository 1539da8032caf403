// The binding layer's error: a Node-API status with a reason text, how it is
// thrown into JavaScript and how it becomes a JavaScript Error value.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "binding/reference.h"
#include "types/error.h"

namespace binding {

// The host's statuses 0 to 22 under their own numbers; anything newer is Unknown.
enum class BindingStatus : std::uint16_t {
    Ok = 0,
    InvalidArg = 1,
    ObjectExpected = 2,
    StringExpected = 3,
    NameExpected = 4,
    FunctionExpected = 5,
    NumberExpected = 6,
    BooleanExpected = 7,
    ArrayExpected = 8,
    GenericFailure = 9,
    PendingException = 10,
    Cancelled = 11,
    EscapeCalledTwice = 12,
    HandleScopeMismatch = 13,
    CallbackScopeMismatch = 14,
    QueueFull = 15,
    Closing = 16,
    BigintExpected = 17,
    DateExpected = 18,
    ArrayBufferExpected = 19,
    DetachableArraybufferExpected = 20,
    WouldDeadlock = 21,
    NoExternalBuffersAllowed = 22,
    Unknown = 1024,
};

BindingStatus to_binding_status(napi_status status);
// The name JavaScript sees as the error's `code`.
std::string_view status_name(BindingStatus status);

// Move-only: an error is consumed exactly once (thrown, rejected or dropped).
// An error carrying a captured value must be dropped on its JavaScript thread.
struct BindingError {
    BindingError(BindingStatus status, std::string reason);
    BindingError(napi_status status, std::string reason);

    // Attaches a JavaScript exception value so that it is thrown again as it was.
    BindingError with_captured(napi_env env, napi_value exception) &&;
    BindingError with_cause(BindingError cause) &&;

    BindingStatus status;
    std::string reason;
    std::unique_ptr<BindingError> cause;
    std::optional<Reference> captured;
};

template <typename T>
using BindingResult = std::expected<T, BindingError>;

inline std::unexpected<BindingError> fail(BindingError error) {
    return std::unexpected<BindingError>(std::move(error));
}
inline std::unexpected<BindingError> fail(napi_status status, std::string reason) {
    return fail(BindingError(status, std::move(reason)));
}

// A pending JavaScript exception always wins over the error.
void throw_binding_error(napi_env env, const BindingError& error);
BindingResult<napi_value> to_js_error(napi_env env, const BindingError& error);

// The first `max_bytes` bytes of a longer text, cut at a character
// boundary, followed by an ellipsis; a shorter text unchanged.
std::string shortened_text(std::string text, std::size_t max_bytes);

BindingError engine_error_to_binding_error(cadral::EngineError error);
// For a std::bad_alloc caught at the boundary.
BindingError out_of_memory_error();
BindingError missing_field_error(std::string_view key);
// "{reason} on {type_name}.{key}", status kept.
BindingError wrap_field_error(BindingError error, std::string_view type_name, std::string_view key);

}  // namespace binding

// Binds the value of a BindingResult expression to `name`, or returns its
// error from the enclosing function (whose result is another BindingResult).
// Engine results have TRY_ENGINE.
#define TRY_BIND(name, expression)                                                   \
    auto name = (expression);                                                        \
    static_assert(std::is_same_v<decltype(name)::error_type, binding::BindingError>, \
                  "TRY_BIND takes a BindingResult");                                 \
    if (!name) {                                                                     \
        return std::unexpected(std::move(name.error()));                             \
    }
