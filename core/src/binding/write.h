// Writing native values as JavaScript values. Every writer fails with the
// host's status and a fixed reason.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/sample_memory.h"
#include "binding/error.h"
#include "binding/handle_scope.h"

namespace binding {

BindingResult<napi_value> write_f64(napi_env env, double value);
BindingResult<napi_value> write_u32(napi_env env, std::uint32_t value);
BindingResult<napi_value> write_bool(napi_env env, bool value);
BindingResult<napi_value> write_string(napi_env env, std::string_view text);

// On the main thread, hands the samples to JavaScript without a copy; the
// array buffer's finaliser frees them. A Worker, whose results can outlive
// it, and a host without external buffers get a copy in memory that V8 owns.
BindingResult<napi_value> write_float32_array(napi_env env, cadral::SampleVector samples);

struct Property {
    const char* key;
    napi_value value;
};
// One object with every property defined in one call, in the given order,
// each writable, enumerable and configurable. Write the values first.
BindingResult<napi_value> write_object(napi_env env, std::span<const Property> properties);

// Writes a result object values first, in key order, stopping at the first
// failure:
//   return ObjectWriter(env).field("rendered", write_bool, flag).field(...).finish();
class ObjectWriter {
public:
    explicit ObjectWriter(napi_env env) : env_(env) {}

    template <typename Writer, typename... Args>
    ObjectWriter& field(const char* key, Writer&& writer, Args&&... args) {
        if (!error_) {
            BindingResult<napi_value> value = writer(env_, std::forward<Args>(args)...);
            if (value) {
                properties_.push_back({key, *value});
            } else {
                error_.emplace(std::move(value.error()));
            }
        }
        return *this;
    }

    // The object, or the first failure.
    BindingResult<napi_value> finish();

private:
    napi_env env_;
    std::vector<Property> properties_;
    std::optional<BindingError> error_;
};

// Texts of write_list's own failures.
BindingError array_creation_error(napi_status status);
BindingError array_store_error(napi_status status, std::uint32_t index);

// An array of the final length, each element written and stored in index order.
template <typename T, typename Writer>
BindingResult<napi_value> write_list(napi_env env, std::vector<T> items, Writer&& write_element) {
    napi_value array = nullptr;
    if (napi_status status = napi_create_array_with_length(env, items.size(), &array);
        status != napi_ok) {
        return fail(array_creation_error(status));
    }
    const auto length = static_cast<std::uint32_t>(items.size());
    const auto write_at = [&](std::uint32_t index) -> BindingResult<void> {
        auto element = write_element(env, std::move(items[index]));
        if (!element) {
            return fail(std::move(element.error()));
        }
        if (napi_status status = napi_set_element(env, array, index, *element); status != napi_ok) {
            return fail(array_store_error(status, index));
        }
        return {};
    };
    if (auto done = for_each_index_in_scopes(env, length, write_at); !done) {
        return fail(std::move(done.error()));
    }
    return array;
}

}  // namespace binding
