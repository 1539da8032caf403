#include "binding/json_description.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "binding/read.h"

namespace binding {

namespace {

// JSON.stringify gets at most this many elements or keys of a container and
// code units of a string or a key: more than the cap can show, since each
// unit writes at least one byte.
constexpr std::uint32_t kept = max_description_bytes + 1;

// How many values JSON.stringify is given, shown or left out: values that
// show nothing (undefined, functions, symbols) would otherwise cost time
// without bringing the text nearer its cap.
constexpr std::size_t max_visits = 10 * max_description_bytes;

// Array indices, the keys JSON.stringify does not write, are this short.
constexpr std::size_t max_index_chars = 10;

// How much of the text is read back: the cap, and beyond it one key cut to
// `kept` units with every unit escaped, which may have to be taken back.
constexpr std::size_t read_bytes = max_description_bytes + 8 * kept;

// What the replacer below works with.
struct JsonBudget {
    std::size_t visits_left = max_visits;
    // At most as many characters as the text has so far.
    std::size_t chars_shown = 0;
    // Set once the rest of the text lies beyond the cap, or after a cut:
    // every later value is left out.
    bool done = false;
    // A text that no value gives by chance, written where a value was cut
    // short; the text ends before it with an ellipsis.
    napi_value cut_text = nullptr;
    // What a cut object holds where its remaining keys were.
    napi_value cut_mark = nullptr;
    // Each cut container with its cut, so that a container met again (a
    // cycle included, which JSON.stringify then refuses) gets the same one.
    napi_value cuts = nullptr;  // a Map
    napi_value map_get = nullptr;
    napi_value map_set = nullptr;
    napi_value map_delete = nullptr;
    // The objects JSON.stringify is inside of, outermost first, in an array
    // and as the keys of a Map: it refuses to write one of them again.
    napi_value open_objects = nullptr;
    std::uint32_t open_count = 0;
    napi_value is_open = nullptr;      // a Map
    napi_value is_array = nullptr;     // Array.isArray
    napi_value object_keys = nullptr;  // Object.keys
    napi_value length_key = nullptr;   // "length"
    napi_value string_value_of = nullptr;
    napi_value bigint_value_of = nullptr;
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

// An empty Map; nullptr when the global one lacks get or set.
napi_value new_map(napi_env env, napi_value map, const JsonBudget& budget) {
    napi_value instance = nullptr;
    if (map == nullptr || budget.map_get == nullptr || budget.map_set == nullptr) {
        return nullptr;
    }
    if (napi_new_instance(env, map, 0, nullptr, &instance) != napi_ok) {
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env, &ignored);
        return nullptr;
    }
    return instance;
}

std::string random_cut_text() {
    std::random_device source;
    std::string text = "cut";
    for (int index = 0; index < 32; ++index) {
        text.push_back("0123456789abcdef"[source() % 16]);
    }
    return text;
}

JsonBudget budget_with_built_ins(napi_env env, napi_value global, const std::string& cut_text) {
    JsonBudget budget;
    napi_create_string_utf8(env, cut_text.data(), cut_text.size(), &budget.cut_text);
    napi_create_object(env, &budget.cut_mark);
    budget.map_get = global_property(env, global, {"Map", "prototype", "get"});
    budget.map_set = global_property(env, global, {"Map", "prototype", "set"});
    budget.map_delete = global_property(env, global, {"Map", "prototype", "delete"});
    napi_value map = global_property(env, global, {"Map"});
    budget.cuts = new_map(env, map, budget);
    if (budget.map_delete != nullptr) {
        budget.is_open = new_map(env, map, budget);
    }
    if (budget.is_open != nullptr && napi_create_array(env, &budget.open_objects) != napi_ok) {
        budget.is_open = nullptr;
    }
    budget.is_array = global_property(env, global, {"Array", "isArray"});
    budget.object_keys = global_property(env, global, {"Object", "keys"});
    napi_create_string_utf8(env, "length", NAPI_AUTO_LENGTH, &budget.length_key);
    const std::array<const char*, 4> wrappers = {"String", "Number", "Boolean", "BigInt"};
    for (std::size_t index = 0; index < wrappers.size(); ++index) {
        budget.primitive_value_of[index] =
            global_property(env, global, {wrappers[index], "prototype", "valueOf"});
    }
    budget.string_value_of = budget.primitive_value_of[0];
    budget.bigint_value_of = budget.primitive_value_of[3];
    return budget;
}

// The result of function.call(receiver, arguments...), nullptr when it throws.
napi_value call_with(napi_env env, napi_value function, napi_value receiver,
                     std::initializer_list<napi_value> arguments) {
    napi_value result = nullptr;
    if (receiver == nullptr && napi_get_undefined(env, &receiver) != napi_ok) {
        return nullptr;
    }
    if (function == nullptr || napi_call_function(env, receiver, function, arguments.size(),
                                                  arguments.begin(), &result) != napi_ok) {
        return nullptr;
    }
    return result;
}

// Calls a function that is expected to throw on some receivers; nullptr then.
napi_value call_quietly(napi_env env, napi_value function, napi_value receiver) {
    napi_value result = call_with(env, function, receiver, {});
    if (result == nullptr) {
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env, &ignored);
    }
    return result;
}

napi_valuetype type_of(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    napi_typeof(env, value, &type);
    return type;
}

napi_value cached_cut(napi_env env, const JsonBudget& budget, napi_value container) {
    if (budget.cuts == nullptr) {
        return nullptr;
    }
    napi_value cut = call_with(env, budget.map_get, budget.cuts, {container});
    return cut != nullptr && type_of(env, cut) != napi_undefined ? cut : nullptr;
}

napi_value remember_cut(napi_env env, JsonBudget& budget, napi_value container, napi_value cut) {
    if (cut != nullptr && budget.cuts != nullptr &&
        call_with(env, budget.map_set, budget.cuts, {container, cut}) == nullptr) {
        return nullptr;  // with the exception the Map's set left pending
    }
    return cut;
}

std::size_t utf16_length(napi_env env, napi_value text) {
    std::size_t length = 0;
    napi_get_value_string_utf16(env, text, nullptr, 0, &length);
    return length;
}

// The first `count` code units of a string, followed by `suffix`.
napi_value string_prefix(napi_env env, napi_value text, std::size_t count,
                         std::u16string_view suffix = {}) {
    std::u16string units(count + 1, u'\0');
    std::size_t copied = 0;
    napi_value prefix = nullptr;
    if (napi_get_value_string_utf16(env, text, units.data(), units.size(), &copied) != napi_ok) {
        return text;
    }
    units.resize(copied);
    units.append(suffix);
    if (napi_create_string_utf16(env, units.data(), units.size(), &prefix) != napi_ok) {
        return text;
    }
    return prefix;
}

// A string cut to what the cap can show.
napi_value cut_string(napi_env env, napi_value text) {
    return utf16_length(env, text) > kept ? string_prefix(env, text, kept) : text;
}

// A key cut to what the cap can show. Whatever follows its first `kept`
// units lies beyond the cap, so the index there keeps cut keys apart
// without showing.
napi_value cut_key(napi_env env, napi_value key, std::uint32_t index) {
    if (utf16_length(env, key) <= kept) {
        return key;
    }
    const std::string digits = std::to_string(index);
    std::u16string suffix(1, u' ');
    suffix.append(digits.begin(), digits.end());
    return string_prefix(env, key, kept, suffix);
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

napi_property_descriptor plain_property(napi_value key, napi_value value) {
    return napi_property_descriptor{
        nullptr, key, nullptr, nullptr, nullptr, value, napi_default_jsproperty, nullptr};
}

// A plain object with the given properties in their order, defined rather
// than assigned, so that a key "__proto__" stays a key; nullptr as above.
napi_value object_with(napi_env env, const std::vector<napi_property_descriptor>& properties) {
    napi_value object = nullptr;
    if (napi_create_object(env, &object) != napi_ok ||
        napi_define_properties(env, object, properties.size(), properties.data()) != napi_ok) {
        return nullptr;
    }
    return object;
}

// The indices "0" to count - 1 of a typed array with their values: what
// JSON.stringify walks of it first.
napi_value typed_array_prefix(napi_env env, napi_value array, std::uint32_t count) {
    std::vector<napi_property_descriptor> properties;
    properties.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::string name = std::to_string(index);
        napi_value key = nullptr;
        napi_value value = nullptr;
        if (napi_create_string_utf8(env, name.data(), name.size(), &key) != napi_ok ||
            napi_get_property(env, array, key, &value) != napi_ok) {
            return nullptr;
        }
        properties.push_back(plain_property(key, value));
    }
    return object_with(env, properties);
}

// The object's keys as JSON.stringify writes them, from the first on, read
// until the cap is surely reached: keys cut to what the cap shows, and the
// keys whose values JSON.stringify leaves out whatever they are (undefined,
// symbols) skipped, at a visit each. A cut mark stands where keys are left.
napi_value object_prefix(napi_env env, JsonBudget& budget, napi_value object, napi_value keys,
                         std::uint32_t key_count) {
    std::vector<napi_property_descriptor> properties;
    std::uint32_t index = 0;
    // The keys kept keep a visit each for when JSON.stringify reaches them.
    for (; index < key_count && properties.size() < kept && properties.size() < budget.visits_left;
         ++index) {
        napi_value key = nullptr;
        napi_value value = nullptr;
        if (napi_get_element(env, keys, index, &key) != napi_ok ||
            napi_get_property(env, object, key, &value) != napi_ok) {
            return nullptr;
        }
        if (const napi_valuetype type = type_of(env, value);
            type == napi_undefined || type == napi_symbol) {
            --budget.visits_left;
            continue;
        }
        properties.push_back(plain_property(cut_key(env, key, index), value));
    }
    if (index < key_count) {
        properties.push_back(plain_property(budget.cut_text, budget.cut_mark));
    }
    return object_with(env, properties);
}

// Whether the first `count` keys are all short enough to be written whole.
bool keys_fit(napi_env env, napi_value keys, std::uint32_t count) {
    for (std::uint32_t index = 0; index < count; ++index) {
        napi_value key = nullptr;
        if (napi_get_element(env, keys, index, &key) != napi_ok || utf16_length(env, key) > kept) {
            return false;
        }
    }
    return true;
}

bool is_primitive_wrapper(napi_env env, const JsonBudget& budget, napi_value object) {
    for (napi_value value_of : budget.primitive_value_of) {
        if (call_quietly(env, value_of, object) != nullptr) {
            return true;
        }
    }
    return false;
}

// The object itself when JSON.stringify would walk no more of it than the
// cap can show; otherwise a copy of what it can show, which gives the same
// text as far as the cap reaches.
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
            return remember_cut(env, budget, object, typed_array_prefix(env, object, kept));
        }
        return object;
    }
    // A proxy of an array is written as an array, whatever keys it reports.
    if (is_true(env, call_with(env, budget.is_array, nullptr, {object}))) {
        napi_value length = nullptr;
        double proxied_length = 0.0;
        if (napi_get_named_property(env, object, "length", &length) == napi_ok &&
            napi_get_value_double(env, length, &proxied_length) == napi_ok &&
            proxied_length > kept) {
            return remember_cut(env, budget, object, array_prefix(env, object, kept));
        }
        return object;
    }
    // A String wrapper, which lists a key per character, is written as the
    // string it converts to, which is cut here; it has an own length, which
    // few other objects have.
    bool has_length = false;
    if (napi_has_own_property(env, object, budget.length_key, &has_length) == napi_ok &&
        has_length) {
        if (call_quietly(env, budget.string_value_of, object) != nullptr) {
            napi_value text = nullptr;
            return napi_coerce_to_string(env, object, &text) == napi_ok ? cut_string(env, text)
                                                                        : nullptr;
        }
        if (is_primitive_wrapper(env, budget, object)) {
            return object;
        }
    }
    // The keys JSON.stringify lists, by the host's quickest way to list
    // them: no object gives its first keys without listing all of them.
    napi_value keys = call_with(env, budget.object_keys, nullptr, {object});
    std::uint32_t key_count = 0;
    if (keys == nullptr || napi_get_array_length(env, keys, &key_count) != napi_ok) {
        return nullptr;
    }
    if ((key_count <= kept && key_count <= budget.visits_left && keys_fit(env, keys, key_count)) ||
        is_primitive_wrapper(env, budget, object)) {
        return object;
    }
    return remember_cut(env, budget, object, object_prefix(env, budget, object, keys, key_count));
}

// JSON.stringify throws on a BigInt, and on an object that wraps one.
bool is_bigint(napi_env env, const JsonBudget& budget, napi_value value, napi_valuetype type) {
    return type == napi_bigint ||
           (type == napi_object && call_quietly(env, budget.bigint_value_of, value) != nullptr);
}

// Forgets the objects JSON.stringify has finished: those opened after
// `holder`, the object whose key it writes now.
void close_objects_after(napi_env env, JsonBudget& budget, napi_value holder) {
    while (budget.open_count > 0) {
        napi_value last = nullptr;
        bool is_holder = false;
        if (napi_get_element(env, budget.open_objects, budget.open_count - 1, &last) != napi_ok ||
            (napi_strict_equals(env, last, holder, &is_holder) == napi_ok && is_holder)) {
            return;
        }
        call_with(env, budget.map_delete, budget.is_open, {last});
        --budget.open_count;
    }
}

// Whether JSON.stringify, writing `shown` under `holder`, would meet an
// object it is inside of, which it refuses; otherwise `shown` is opened.
bool closes_cycle(napi_env env, JsonBudget& budget, napi_value holder, napi_value shown) {
    if (budget.is_open == nullptr || type_of(env, shown) != napi_object) {
        return false;
    }
    close_objects_after(env, budget, holder);
    napi_value open = call_with(env, budget.map_get, budget.is_open, {shown});
    if (open != nullptr && type_of(env, open) != napi_undefined) {
        return true;
    }
    if (napi_set_element(env, budget.open_objects, budget.open_count, shown) == napi_ok &&
        call_with(env, budget.map_set, budget.is_open, {shown, shown}) != nullptr) {
        ++budget.open_count;
    }
    return false;
}

// Leaves the rest of the value out: the text ends in an ellipsis here.
napi_value end_text(JsonBudget& budget) {
    budget.done = true;
    return budget.cut_text;
}

// JSON.stringify's replacer for descriptions: gives each value unchanged, or
// cut to what the cap can show of it, until the rest of the text lies beyond
// the cap, too many values were visited or a value JSON cannot write is met,
// and then leaves the rest out.
napi_value budget_replacer(napi_env env, napi_callback_info info) {
    std::size_t count = 2;
    napi_value arguments[2] = {nullptr, nullptr};
    napi_value holder = nullptr;
    void* data = nullptr;
    if (napi_get_cb_info(env, info, &count, arguments, &holder, &data) != napi_ok) {
        return nullptr;
    }
    JsonBudget& budget = *static_cast<JsonBudget*>(data);
    napi_value value = arguments[1];
    if (budget.done) {
        return nullptr;  // undefined: left out, or null in an array
    }
    bool is_mark = false;
    if (budget.visits_left == 0 ||
        (napi_strict_equals(env, value, budget.cut_mark, &is_mark) == napi_ok && is_mark)) {
        return end_text(budget);
    }
    --budget.visits_left;
    const napi_valuetype type = type_of(env, value);
    if (type == napi_undefined || type == napi_symbol || type == napi_function) {
        return value;  // left out: neither it nor its key is written
    }
    if (is_bigint(env, budget, value, type)) {
        return end_text(budget);
    }
    // Only an object's keys, written before their values, are this long.
    const std::size_t key_chars = utf16_length(env, arguments[0]);
    if (key_chars > max_index_chars) {
        budget.chars_shown += key_chars + 3;
    }
    napi_value shown = value;
    if (budget.chars_shown > max_description_bytes) {
        napi_get_null(env, &shown);  // all of it lies beyond the cap
    } else if (type == napi_string) {
        shown = cut_string(env, value);
    } else if (type == napi_object) {
        shown = cached_cut(env, budget, value);
        if (shown == nullptr) {
            shown = cut_object(env, budget, value);
        }
        if (closes_cycle(env, budget, holder, shown)) {
            return end_text(budget);
        }
    }
    if (shown != nullptr && type_of(env, shown) == napi_string) {
        budget.chars_shown += utf16_length(env, shown) + 2;
    } else {
        budget.chars_shown += 1;
    }
    budget.done = budget.chars_shown > max_description_bytes;
    return shown;
}

// The text up to the first cut, where it ends in an ellipsis: the cut text
// is written as an array element, as a key, or as the value of a key that
// it takes back with it.
std::string up_to_cut(std::string text, const std::string& cut_text) {
    const std::size_t at = text.find('"' + cut_text + '"');
    if (at == std::string::npos) {
        return text;
    }
    std::size_t end = at;
    if (end > 0 && text[end - 1] == ':') {
        // Back over the key: every quote inside it is escaped, its opening one is not.
        end -= 2;
        while (end > 0 && !(text[end - 1] == '"' && (end < 2 || text[end - 2] != '\\'))) {
            --end;
        }
        end = end > 0 ? end - 1 : 0;
    }
    if (end > 0 && text[end - 1] == ',') {
        --end;
    }
    text.resize(end);
    return text + "\u2026";
}

}  // namespace

BindingResult<std::string> json_text(napi_env env, napi_value value) {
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
    const std::string cut_text = random_cut_text();
    JsonBudget budget = budget_with_built_ins(env, global, cut_text);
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
    // A toJSON may give undefined.
    if (napi_status status = napi_coerce_to_string(env, text, &text); status != napi_ok) {
        return fail(status, "Failed to convert the value to a string");
    }
    TRY_BIND(start, read_text_prefix(env, text, read_bytes));
    return up_to_cut(std::move(*start), cut_text);
}

}  // namespace binding
