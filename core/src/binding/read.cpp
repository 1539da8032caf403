/*
 * Turns Node-API values into native numbers, booleans, strings and Float32Array views, and builds
 * the failure texts those reads give. A failed number read names the value's kind and the wanted
 * type. A failed string read quotes a description of the value made by describe: a number's own
 * text, a BigInt's digits or its size, an object's JSON text or a function's name, each kept near
 * max_description_bytes so a huge value is never converted whole. String reads first ask the host
 * for the UTF-8 length and then copy at most the wanted prefix through read_text_prefix.
 */
#include "binding/read.h"

#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/json_description.h"

namespace binding {

namespace {

// Kind names for failure texts; any value type not listed gives "Unknown".
std::string_view kind_name(napi_valuetype type) {
    switch (type) {
        case napi_undefined: return "Undefined";
        case napi_null: return "Null";
        case napi_boolean: return "Boolean";
        case napi_number: return "Number";
        case napi_string: return "String";
        case napi_symbol: return "Symbol";
        case napi_object: return "Object";
        case napi_function: return "Function";
        case napi_external: return "External";
        case napi_bigint: return "BigInt";
        default: return "Unknown";
    }
}

// Any kind not listed, Float32 included, gives "Unknown"; read_float32_array only names a kind
// once it is known not to be Float32.
std::string_view typed_array_kind_name(napi_typedarray_type type) {
    switch (type) {
        case napi_int8_array: return "Int8";
        case napi_uint8_array: return "Uint8";
        case napi_uint8_clamped_array: return "Uint8Clamped";
        case napi_int16_array: return "Int16";
        case napi_uint16_array: return "Uint16";
        case napi_int32_array: return "Int32";
        case napi_uint32_array: return "Uint32";
        case napi_float64_array: return "Float64";
        default: return "Unknown";
    }
}

// The failure of a number read: names the value's kind and the wanted type.
BindingError number_error(napi_env env, napi_value value, napi_status status,
                          std::string_view wanted) {
    // When even the kind cannot be read, that status wins with an empty reason. Otherwise, reading
    // a string as a double gives e.g. "Cannot convert String to a 64-bit float" with the read's
    // own status.
    napi_valuetype type = napi_undefined;
    if (napi_status typeof_status = napi_typeof(env, value, &type); typeof_status != napi_ok) {
        return BindingError(typeof_status, "");
    }
    std::string reason = "Cannot convert ";
    reason.append(kind_name(type)).append(" to ").append(wanted);
    return BindingError(status, std::move(reason));
}

// Uses JavaScript's own String coercion, so 0.1 becomes "0.1" and true becomes "true". describe
// only sends booleans, numbers and BigInts of at most max_written_bigint_words words here, so the
// text stays short.
BindingResult<std::string> string_form(napi_env env, napi_value value) {
    napi_value text = nullptr;
    if (napi_status status = napi_coerce_to_string(env, value, &text); status != napi_ok) {
        return fail(status, "Failed to convert the value to a string");
    }
    return read_string(env, text);
}

// Enough of the name for the capped description.
BindingResult<std::string> function_name(napi_env env, napi_value function) {
    // The name is read like any other property, so a getter may run; a lookup that fails is passed
    // up, while a name that is not a string gives the empty string, which describe shows as
    // anonymous.
    napi_value name = nullptr;
    if (napi_status status = napi_get_named_property(env, function, "name", &name);
        status != napi_ok) {
        return fail(status, "Get function name failed");
    }
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, name, &type) != napi_ok || type != napi_string) {
        return std::string();
    }
    return read_text_prefix(env, name, max_description_bytes);
}

// A BigInt whose decimal form fits in a description, at most 20 digits per
// 64-bit word, is written whole; a longer one, whose conversion would cost
// as much as its digits, by its size.
constexpr std::size_t max_written_bigint_words = max_description_bytes / 20;

// With max_description_bytes 1000 the cap is 50 words, at most 3200 bits or 964 decimal digits, so
// such a BigInt is written whole.
BindingResult<std::string> bigint_form(napi_env env, napi_value value) {
    std::size_t words = 0;
    // With null words and sign arrays only the word count comes back; nothing of the value is
    // copied.
    if (napi_status status = napi_get_value_bigint_words(env, value, nullptr, &words, nullptr);
        status != napi_ok) {
        return fail(status, "Get BigInt size failed");
    }
    if (words <= max_written_bigint_words) {
        return string_form(env, value);
    }
    // A 51-word BigInt gives "of more than 3200 bits".
    return "of more than " + std::to_string(64 * (words - 1)) + " bits";
}

// How read_string's texts quote a value that is not a string.
BindingResult<std::string> describe(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
        return fail(status, "");
    }
    switch (type) {
        case napi_boolean:
        case napi_number:
        case napi_bigint: {
            auto text = type == napi_bigint ? bigint_form(env, value) : string_form(env, value);
            if (!text) {
                return text;
            }
            // The number 3 gives "Number 3 ", and false gives "Boolean false ".
            return std::string(kind_name(type)) + " " + *text + " ";
        }
        case napi_object: {
            auto text = json_text(env, value);
            if (!text) {
                return text;
            }
            // Arrays are objects too and show as JSON arrays; null is not an object here and falls
            // to the default.
            return "Object " + *text;
        }
        case napi_function: {
            auto name = function_name(env, value);
            if (!name) {
                return name;
            }
            // A function without a string name gives "function anonymous(..) ".
            return "function " + (name->empty() ? std::string("anonymous") : *name) + "(..) ";
        }
        // Undefined, null, strings, symbols and externals are named by their kind alone.
        default: return std::string(kind_name(type));
    }
}

// Reason for a failed string read; if the description itself fails, its error replaces the read's
// own status.
BindingError string_error(napi_env env, napi_value value, napi_status status,
                          std::string_view action) {
    auto description = describe(env, value);
    if (!description) {
        return std::move(description.error());
    }
    std::string reason(action);
    // json_text may give more than the cap and the "Object " prefix adds to it, so the whole
    // description is cut here again. Reading the number 3 as a text gives "Cannot convert `Number
    // 3 ` to a text".
    reason.append(" `").append(shortened_text(std::move(*description), max_description_bytes));
    reason.append("` to a text");
    return BindingError(status, std::move(reason));
}

}  // namespace

BindingResult<std::vector<napi_value>> read_arguments(napi_env env, napi_callback_info info,
                                                      std::size_t count) {
    // Slots start as nullptr; the host writes at most `given` arguments and fills slots past the
    // call's own count with undefined.
    std::vector<napi_value> arguments(count, nullptr);
    std::size_t given = count;
    if (napi_status status =
            napi_get_cb_info(env, info, &given, arguments.data(), nullptr, nullptr);
        status != napi_ok) {
        return fail(status, "Failed to initialize napi function call.");
    }
    return arguments;
}

BindingResult<double> read_f64(napi_env env, napi_value value) {
    double number = 0.0;
    // The host does not coerce: the string "3" fails here and number_error names its kind.
    if (napi_status status = napi_get_value_double(env, value, &number); status != napi_ok) {
        return fail(number_error(env, value, status, "a 64-bit float"));
    }
    return number;
}

BindingResult<std::uint32_t> read_u32(napi_env env, napi_value value) {
    std::uint32_t number = 0;
    // Only the value's kind is checked here; the host itself turns a fractional or out-of-range
    // number into a uint32.
    if (napi_status status = napi_get_value_uint32(env, value, &number); status != napi_ok) {
        return fail(number_error(env, value, status, "an unsigned 32-bit integer"));
    }
    return number;
}

BindingResult<bool> read_bool(napi_env env, napi_value value) {
    bool flag = false;
    // A non-boolean fails with the host's status and a fixed text; the value's kind is not named.
    if (napi_status status = napi_get_value_bool(env, value, &flag); status != napi_ok) {
        return fail(status, "Cannot convert the value to a boolean");
    }
    return flag;
}

BindingResult<std::string> read_string(napi_env env, napi_value value) {
    // With the largest size_t as the cap, every length fits and the whole string is read.
    return read_shortened_string(env, value, std::numeric_limits<std::size_t>::max());
}

BindingResult<std::string> read_shortened_string(napi_env env, napi_value value,
                                                 std::size_t max_bytes) {
    std::size_t length = 0;
    // A null buffer asks only for the UTF-8 length in bytes, without the terminator; a value that
    // is not a string fails here and is described by string_error.
    if (napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
        status != napi_ok) {
        return fail(string_error(env, value, status, "Cannot convert"));
    }
    if (length <= max_bytes) {
        return read_text_prefix(env, value, length);
    }
    // A 1500-byte string cut at 1000 keeps at most the first 1000 bytes plus the three-byte
    // ellipsis, so the result can exceed max_bytes by three bytes.
    TRY_BIND(start, read_text_prefix(env, value, max_bytes));
    return *start + "\u2026";
}

BindingResult<std::string> read_text_prefix(napi_env env, napi_value text, std::size_t max_bytes) {
    std::string prefix(max_bytes, '\0');
    std::size_t copied = 0;
    // The size passed counts the terminator the host writes, so up to max_bytes bytes of text fit.
    // With max_bytes 4 and "abcdef", copied is 4 and the result is "abcd".
    if (napi_status status =
            napi_get_value_string_utf8(env, text, prefix.data(), max_bytes + 1, &copied);
        status != napi_ok) {
        return fail(string_error(env, text, status, "Cannot copy"));
    }
    prefix.resize(copied);
    return prefix;
}

BindingResult<Float32ArrayView> read_float32_array(napi_env env, napi_value value) {
    Float32ArrayView view;
    // The reference is taken before the type check; if the value proves not to be a typed array or
    // not Float32, the view's destructor releases it.
    if (napi_status status = Reference::create(env, value, view.keep_alive); status != napi_ok) {
        return fail(status, "Failed to create reference from TypedArray");
    }
    napi_typedarray_type type = napi_int8_array;
    // Only the element type is asked for; length and data are looked up again by samples at each
    // use.
    if (napi_status status =
            napi_get_typedarray_info(env, value, &type, nullptr, nullptr, nullptr, nullptr);
        status != napi_ok) {
        return fail(status, "Get TypedArray info failed");
    }
    if (type != napi_float32_array) {
        std::string reason = "Expected Float32Array, got ";
        reason.append(typed_array_kind_name(type)).append("Array");
        return fail(BindingError(BindingStatus::InvalidArg, std::move(reason)));
    }
    return view;
}

std::span<const float> Float32ArrayView::samples() const {
    napi_value array = keep_alive.value();
    napi_typedarray_type type = napi_int8_array;
    std::size_t length = 0;
    void* data = nullptr;
    // Every call re-reads length and data, so the span stays valid only until JavaScript runs
    // again.
    if (array == nullptr ||
        napi_get_typedarray_info(keep_alive.env(), array, &type, &length, &data, nullptr,
                                 nullptr) != napi_ok ||
        data == nullptr) {  // a detached buffer has no data
        return {};
    }
    return {static_cast<const float*>(data), length};
}

BindingResult<Field> read_field(napi_env env, napi_value object, const char* key) {
    napi_value value = nullptr;
    // The lookup runs getters, so JavaScript may run here. A missing property reads as undefined
    // and cannot be told from an explicit undefined.
    if (napi_status status = napi_get_named_property(env, object, key, &value); status != napi_ok) {
        return fail(status, "Failed to get property");
    }
    napi_valuetype type = napi_undefined;
    if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
        return fail(status, "");
    }
    return Field{type != napi_undefined, value};
}

// The index is named in the text, e.g. "Failed to get element with index `3`".
BindingError array_length_error(napi_status status) {
    return BindingError(status, "Failed to get Array length");
}

BindingError array_element_error(napi_status status, std::uint32_t index) {
    return BindingError(status, "Failed to get element with index `" + std::to_string(index) + "`");
}

}  // namespace binding
