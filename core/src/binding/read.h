// Reading JavaScript arguments and object fields into native values. Readers
// never coerce: a value of the wrong kind fails with the host's status.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/buffer.h"
#include "audio/sample_memory.h"
#include "binding/error.h"
#include "binding/handle_scope.h"
#include "binding/reference.h"

namespace binding {

// The call's first `count` arguments; missing ones are undefined, extra ones ignored.
BindingResult<std::vector<napi_value>> read_arguments(napi_env env, napi_callback_info info,
                                                      std::size_t count);

BindingResult<double> read_f64(napi_env env, napi_value value);
BindingResult<std::uint32_t> read_u32(napi_env env, napi_value value);
BindingResult<bool> read_bool(napi_env env, napi_value value);
BindingResult<std::string> read_string(napi_env env, napi_value value);
// A string whose text beyond `max_bytes` is cut as shortened_text cuts it,
// read without the rest of the string.
BindingResult<std::string> read_shortened_string(napi_env env, napi_value value,
                                                 std::size_t max_bytes);
// The longest beginning of a string that fits in `max_bytes` of UTF-8, in
// whole characters, read without the rest of the string.
BindingResult<std::string> read_text_prefix(napi_env env, napi_value text, std::size_t max_bytes);

// A Float32Array, kept alive by a reference while the view lives. Copy its
// elements before queueing work: a task never reads JavaScript memory.
struct Float32ArrayView {
    Reference keep_alive;

    // The elements as they are now, empty once the buffer is detached. Looked
    // up at each use: JavaScript that ran since the read (a getter of a later
    // field) may have detached, freed or shrunk the buffer.
    std::span<const float> samples() const;
    // The copy a task works on: a NaN or an infinity in it is silence.
    cadral::SampleVector copy_as_played() const { return cadral::copy_as_played(samples()); }
};
BindingResult<Float32ArrayView> read_float32_array(napi_env env, napi_value value);

// An element's own error is passed up unchanged; the index is not named.
template <typename Reader>
auto read_list(napi_env env, napi_value array, Reader&& read_element) -> BindingResult<
    std::vector<typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type>>;

struct Field {
    bool present;  // undefined is absent; null is present
    napi_value value;
};
BindingResult<Field> read_field(napi_env env, napi_value object, const char* key);

// Absent gives "Missing field `key`"; a failed conversion is wrapped with
// " on {type_name}.{key}"; a failed lookup is passed up unchanged.
template <typename Reader>
auto read_required_field(napi_env env, napi_value object, const char* type_name, const char* key,
                         Reader&& reader) -> std::invoke_result_t<Reader, napi_env, napi_value>;

// Absent gives nullopt; otherwise as read_required_field.
template <typename Reader>
auto read_optional_field(napi_env env, napi_value object, const char* type_name, const char* key,
                         Reader&& reader)
    -> BindingResult<
        std::optional<typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type>>;

// What read_list reserves at most before it has read any element.
inline constexpr std::size_t max_reserved_bytes = std::size_t{1} << 27;

// Texts of read_list's own failures.
BindingError array_length_error(napi_status status);
BindingError array_element_error(napi_status status, std::uint32_t index);

template <typename Reader>
auto read_list(napi_env env, napi_value array, Reader&& read_element) -> BindingResult<
    std::vector<typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type>> {
    std::uint32_t length = 0;
    if (napi_status status = napi_get_array_length(env, array, &length); status != napi_ok) {
        return fail(array_length_error(status));
    }
    using Item = typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type;
    // Items outlive the handle scopes of their batches.
    static_assert(!std::is_same_v<Item, napi_value>);
    std::vector<Item> items;
    // A sparse array may claim 2^32 - 1 elements and hold none: reserving
    // its length would fail as out of memory before the first hole is seen.
    // Up to the cap, one reservation spares long lists their regrowths.
    items.reserve(std::min<std::size_t>(length, max_reserved_bytes / sizeof(Item)));
    const auto read_at = [&](std::uint32_t index) -> BindingResult<void> {
        napi_value element = nullptr;
        if (napi_status status = napi_get_element(env, array, index, &element); status != napi_ok) {
            return fail(array_element_error(status, index));
        }
        auto item = read_element(env, element);
        if (!item) {
            return fail(std::move(item.error()));
        }
        items.push_back(std::move(*item));
        return {};
    };
    if (auto done = for_each_index_in_scopes(env, length, read_at); !done) {
        return fail(std::move(done.error()));
    }
    return items;
}

template <typename Reader>
auto read_required_field(napi_env env, napi_value object, const char* type_name, const char* key,
                         Reader&& reader) -> std::invoke_result_t<Reader, napi_env, napi_value> {
    auto field = read_field(env, object, key);
    if (!field) {
        return fail(std::move(field.error()));
    }
    if (!field->present) {
        return fail(missing_field_error(key));
    }
    auto converted = reader(env, field->value);
    if (!converted) {
        return fail(wrap_field_error(std::move(converted.error()), type_name, key));
    }
    return converted;
}

template <typename Reader>
auto read_optional_field(napi_env env, napi_value object, const char* type_name, const char* key,
                         Reader&& reader)
    -> BindingResult<
        std::optional<typename std::invoke_result_t<Reader, napi_env, napi_value>::value_type>> {
    auto field = read_field(env, object, key);
    if (!field) {
        return fail(std::move(field.error()));
    }
    if (!field->present) {
        return std::nullopt;
    }
    auto converted = reader(env, field->value);
    if (!converted) {
        return fail(wrap_field_error(std::move(converted.error()), type_name, key));
    }
    return std::optional(std::move(*converted));
}

}  // namespace binding
