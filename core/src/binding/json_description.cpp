#include "binding/json_description.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "binding/reference.h"

namespace binding {

namespace {

// JSON.stringify gets at most this many elements or keys of a container and
// code units of a string: more than the budget below can show.
constexpr std::uint32_t kept = max_description_bytes + 1;

// What the replacer below works with.
struct JsonBudget {
    // How many more values JSON.stringify is given. Every value costs one,
    // shown or left out: a value that shows puts at least one character
    // before the next, so the first max_description_bytes characters are
    // whole unless that many values were left out (functions, symbols).
    std::size_t values_left = max_description_bytes;
    // Each cut container with its cut, so that a container met again (a
    // cycle included, which JSON.stringify then refuses) gets the same one.
    std::vector<std::pair<Reference, Reference>> cuts;
    napi_value is_array = nullptr;     // Array.isArray
    napi_value object_keys = nullptr;  // Object.keys
    napi_value length_key = nullptr;   // "length"
    // The valueOf of String, Number, Boolean and BigInt: each succeeds on its
    // own wrapper objects alone, which JSON.stringify turns into primitives.
    std::array<napi_value, 4> primitive_value_of{};
};

// A property of a property of ... the global object; nullptr when a step fails.
napi_value global_property(napi_env env, napi_value global,
                           std::initializer_list<const char*> path) {
    napi_value value = global;
    for (const char* key : path) {
        if (napi_get_named_property(env, value, key, &value) != napi_ok) {
            napi_value ignored = nullptr;
            napi_get_and_clear_last_exception(env, &ignored);
            return nullptr;
        }
    }
    return value;
}

JsonBudget budget_with_built_ins(napi_env env, napi_value global) {
    JsonBudget budget;
    budget.is_array = global_property(env, global, {"Array", "isArray"});
    budget.object_keys = global_property(env, global, {"Object", "keys"});
    napi_create_string_utf8(env, "length", NAPI_AUTO_LENGTH, &budget.length_key);
    const std::array<const char*, 4> wrappers = {"String", "Number", "Boolean", "BigInt"};
    for (std::size_t index = 0; index < wrappers.size(); ++index) {
        budget.primitive_value_of[index] =
            global_property(env, global, {wrappers[index], "prototype", "valueOf"});
    }
    return budget;
}

napi_value cached_cut(napi_env env, const JsonBudget& budget, napi_value container) {
    for (const auto& [original, cut] : budget.cuts) {
        bool same = false;
        if (napi_strict_equals(env, original.value(), container, &same) == napi_ok && same) {
            return cut.value();
        }
    }
    return nullptr;
}

napi_value remember_cut(napi_env env, JsonBudget& budget, napi_value container, napi_value cut) {
    Reference original;
    Reference kept_cut;
    if (cut != nullptr && Reference::create(env, container, original) == napi_ok &&
        Reference::create(env, cut, kept_cut) == napi_ok) {
        budget.cuts.emplace_back(std::move(original), std::move(kept_cut));
    }
    return cut;
}

// The first `count` code units of a longer string.
napi_value string_prefix(napi_env env, napi_value text, std::size_t count) {
    std::u16string units(count + 1, u'\0');
    std::size_t copied = 0;
    napi_value prefix = nullptr;
    if (napi_get_value_string_utf16(env, text, units.data(), units.size(), &copied) != napi_ok ||
        napi_create_string_utf16(env, units.data(), copied, &prefix) != napi_ok) {
        return text;
    }
    return prefix;
}

// The result of function.call(receiver, argument), nullptr when it throws.
napi_value call_with(napi_env env, napi_value function, napi_value receiver, napi_value argument) {
    napi_value result = nullptr;
    const std::size_t count = argument == nullptr ? 0 : 1;
    if (receiver == nullptr && napi_get_undefined(env, &receiver) != napi_ok) {
        return nullptr;
    }
    if (function == nullptr ||
        napi_call_function(env, receiver, function, count, &argument, &result) != napi_ok) {
        return nullptr;
    }
    return result;
}

bool is_true(napi_env env, napi_value value) {
    bool flag = false;
    return value != nullptr && napi_get_value_bool(env, value, &flag) == napi_ok && flag;
}

// An array of the first `count` elements (read as JSON.stringify reads them);
// nullptr, which leaves the value out or ends the stringify with the pending
// exception, when a read fails.
napi_value array_prefix(napi_env env, napi_value array, std::uint32_t count) {
    napi_value prefix = nullptr;
    if (napi_create_array_with_length(env, count, &prefix) != napi_ok) {
        return nullptr;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        napi_value element = nullptr;
        if (napi_get_element(env, array, index, &element) != napi_ok ||
            napi_set_element(env, prefix, index, element) != napi_ok) {
            return nullptr;
        }
    }
    return prefix;
}

// A plain object with the values of `keys` in their order, defined rather
// than assigned, so that a key "__proto__" stays a key; nullptr as above.
napi_value object_with(napi_env env, napi_value source, const std::vector<napi_value>& keys) {
    std::vector<napi_property_descriptor> properties;
    properties.reserve(keys.size());
    for (napi_value key : keys) {
        napi_value value = nullptr;
        if (napi_get_property(env, source, key, &value) != napi_ok) {
            return nullptr;
        }
        properties.push_back(napi_property_descriptor{nullptr, key, nullptr, nullptr, nullptr,
                                                      value, napi_default_jsproperty, nullptr});
    }
    napi_value object = nullptr;
    if (napi_create_object(env, &object) != napi_ok ||
        napi_define_properties(env, object, properties.size(), properties.data()) != napi_ok) {
        return nullptr;
    }
    return object;
}

// The keys "0" to count - 1: what JSON.stringify walks of a typed array first.
std::vector<napi_value> index_keys(napi_env env, std::uint32_t count) {
    std::vector<napi_value> keys;
    keys.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::string name = std::to_string(index);
        napi_value key = nullptr;
        if (napi_create_string_utf8(env, name.data(), name.size(), &key) != napi_ok) {
            break;
        }
        keys.push_back(key);
    }
    return keys;
}

// The first `count` keys of a list of keys.
std::vector<napi_value> first_keys(napi_env env, napi_value keys, std::uint32_t count) {
    std::vector<napi_value> chosen;
    chosen.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        napi_value key = nullptr;
        if (napi_get_element(env, keys, index, &key) != napi_ok) {
            break;
        }
        chosen.push_back(key);
    }
    return chosen;
}

bool is_primitive_wrapper(napi_env env, const JsonBudget& budget, napi_value object) {
    for (napi_value value_of : budget.primitive_value_of) {
        if (call_with(env, value_of, object, nullptr) != nullptr) {
            return true;
        }
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env, &ignored);  // not this kind of wrapper
    }
    return false;
}

// The object itself when JSON.stringify would walk at most `kept` of its
// elements or keys; otherwise a copy of the first `kept` of them, which
// gives the same text as far as the budget reaches.
napi_value cut_object(napi_env env, JsonBudget& budget, napi_value object) {
    bool is_array = false;
    std::uint32_t array_length = 0;
    if (napi_is_array(env, object, &is_array) == napi_ok && is_array) {
        if (napi_get_array_length(env, object, &array_length) == napi_ok && array_length > kept) {
            return remember_cut(env, budget, object, array_prefix(env, object, kept));
        }
        return object;
    }
    // A typed array is written as an object of its indices, which come first.
    bool is_typed_array = false;
    std::size_t typed_length = 0;
    if (napi_is_typedarray(env, object, &is_typed_array) == napi_ok && is_typed_array) {
        napi_typedarray_type type = napi_int8_array;
        if (napi_get_typedarray_info(env, object, &type, &typed_length, nullptr, nullptr,
                                     nullptr) == napi_ok &&
            typed_length > kept) {
            return remember_cut(env, budget, object,
                                object_with(env, object, index_keys(env, kept)));
        }
        return object;
    }
    // A proxy of an array is written as an array, whatever keys it reports.
    if (is_true(env, call_with(env, budget.is_array, nullptr, object))) {
        napi_value length = nullptr;
        double proxied_length = 0.0;
        if (napi_get_named_property(env, object, "length", &length) == napi_ok &&
            napi_get_value_double(env, length, &proxied_length) == napi_ok &&
            proxied_length > kept) {
            return remember_cut(env, budget, object, array_prefix(env, object, kept));
        }
        return object;
    }
    // A String wrapper, which lists a key per character, is written as its
    // primitive; it has an own length, which few other objects have.
    bool has_length = false;
    if (napi_has_own_property(env, object, budget.length_key, &has_length) == napi_ok &&
        has_length && is_primitive_wrapper(env, budget, object)) {
        return object;
    }
    // The keys JSON.stringify lists, by the host's quickest way to list
    // them: no object gives its first keys without listing all of them.
    napi_value keys = call_with(env, budget.object_keys, nullptr, object);
    std::uint32_t key_count = 0;
    if (keys == nullptr || napi_get_array_length(env, keys, &key_count) != napi_ok) {
        return nullptr;
    }
    if (key_count <= kept || is_primitive_wrapper(env, budget, object)) {
        return object;
    }
    return remember_cut(env, budget, object, object_with(env, object, first_keys(env, keys, kept)));
}

// JSON.stringify's replacer for descriptions: gives each value unchanged,
// or cut to what the budget can show of it, until the budget is spent, and
// then leaves the rest out.
napi_value budget_replacer(napi_env env, napi_callback_info info) {
    std::size_t count = 2;
    napi_value arguments[2] = {nullptr, nullptr};
    void* data = nullptr;
    if (napi_get_cb_info(env, info, &count, arguments, nullptr, &data) != napi_ok) {
        return nullptr;
    }
    JsonBudget& budget = *static_cast<JsonBudget*>(data);
    napi_value value = arguments[1];
    napi_valuetype type = napi_undefined;
    if (budget.values_left == 0 || napi_typeof(env, value, &type) != napi_ok) {
        return nullptr;  // undefined: left out, or null in an array
    }
    --budget.values_left;
    if (type == napi_string) {
        std::size_t length = 0;
        if (napi_get_value_string_utf16(env, value, nullptr, 0, &length) == napi_ok &&
            length > kept) {
            return string_prefix(env, value, kept);
        }
        return value;
    }
    if (type != napi_object) {
        return value;
    }
    if (napi_value cut = cached_cut(env, budget, value); cut != nullptr) {
        return cut;
    }
    return cut_object(env, budget, value);
}

}  // namespace

BindingResult<napi_value> json_text(napi_env env, napi_value value) {
    napi_value global = nullptr;
    if (napi_status status = napi_get_global(env, &global); status != napi_ok) {
        return fail(status, "Get global object failed");
    }
    napi_value json = nullptr;
    napi_value stringify = nullptr;
    if (napi_status status = napi_get_named_property(env, global, "JSON", &json);
        status != napi_ok) {
        return fail(status, "Get JSON failed");
    }
    if (napi_status status = napi_get_named_property(env, json, "stringify", &stringify);
        status != napi_ok) {
        return fail(status, "Get JSON.stringify failed");
    }
    JsonBudget budget = budget_with_built_ins(env, global);
    napi_value arguments[2] = {value, nullptr};
    if (napi_status status =
            napi_create_function(env, "", 0, budget_replacer, &budget, &arguments[1]);
        status != napi_ok) {
        return fail(status, "Failed to create the JSON replacer");
    }
    napi_value text = nullptr;
    if (napi_status status = napi_call_function(env, json, stringify, 2, arguments, &text);
        status != napi_ok) {
        return fail(status, "JSON.stringify failed");
    }
    return text;
}

}  // namespace binding
