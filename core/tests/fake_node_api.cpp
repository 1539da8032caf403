/*
 * Implements just enough of Node-API in memory for the binding's task and error tests. Every
 * handle points into one Host; values are text with named properties. Promise settlements, the
 * pending exception and the count of deleted work items are recorded for the test to read back.
 * Work items run only when run_queued_work is called, execute then completion, on the calling
 * thread. reset replaces the Host, so every earlier handle dangles.
 */
#include "fake_node_api.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

struct napi_env__ {};

// A value is its text plus named properties; an error is a value flagged is_error whose code and
// message live in properties.
struct napi_value__ {
    std::string text;
    std::map<std::string, napi_value> properties;
    bool is_error = false;
};

// Tracks settlement so that a second resolve or reject of the same deferred fails instead of being
// recorded twice.
struct napi_deferred__ {
    bool settled = false;
};

struct napi_async_work__ {
    napi_async_execute_callback execute = nullptr;
    napi_async_complete_callback complete = nullptr;
    void* data = nullptr;
    bool queued = false;
};

struct napi_ref__ {
    napi_value value = nullptr;
};

namespace {

// Deques keep each element at a fixed address as more are appended, so the pointers handed out as
// napi_value, napi_deferred and the other handles stay valid until the next reset.
struct Host {
    napi_env__ env;
    std::deque<napi_value__> values;
    std::deque<napi_deferred__> deferreds;
    std::deque<napi_async_work__> work_items;
    std::deque<napi_ref__> references;
    std::vector<fake_node_api::Settlement> settlements;
    std::size_t deleted_work_items = 0;
    napi_value pending_exception = nullptr;
    // Starts at the largest std::string size, so no string is refused until set_longest_string
    // lowers it.
    std::size_t longest_string = std::string().max_size();
};

std::unique_ptr<Host> host = std::make_unique<Host>();

napi_value make_value(std::string text = {}) {
    host->values.push_back({std::move(text), {}, false});
    return &host->values.back();
}

// A missing key reads as empty text, so a rejection value without a code or message records empty
// fields.
std::string property_text(napi_value value, const std::string& key) {
    auto found = value->properties.find(key);
    return found == value->properties.end() ? std::string() : found->second->text;
}

// Records only the first settlement: a rejection keeps the value's code and message, a resolution
// keeps nothing of its value.
napi_status settle(napi_deferred deferred, napi_value value, bool resolved) {
    if (deferred->settled) {
        return napi_generic_failure;
    }
    deferred->settled = true;
    if (resolved) {
        host->settlements.push_back({true, {}, {}});
    } else {
        host->settlements.push_back(
            {false, property_text(value, "code"), property_text(value, "message")});
    }
    return napi_ok;
}

}  // namespace

namespace fake_node_api {

napi_env reset() {
    host = std::make_unique<Host>();
    return &host->env;
}

// Clears queued before running, so an item runs at most once per queueing; items are never
// removed, and deletions are only counted.
void run_queued_work(napi_status status) {
    for (napi_async_work__& work : host->work_items) {
        if (work.queued) {
            work.queued = false;
            work.execute(&host->env, work.data);
            work.complete(&host->env, status, work.data);
        }
    }
}

void set_longest_string(std::size_t length) { host->longest_string = length; }

std::optional<JsError> take_pending_exception() {
    napi_value exception = std::exchange(host->pending_exception, nullptr);
    if (exception == nullptr) {
        return std::nullopt;
    }
    return JsError{property_text(exception, "code"), property_text(exception, "message")};
}

std::vector<Settlement> settlements() { return host->settlements; }
std::size_t deleted_work_items() { return host->deleted_work_items; }

}  // namespace fake_node_api

extern "C" {

napi_status napi_get_undefined(napi_env, napi_value* result) {
    *result = make_value();
    return napi_ok;
}

napi_status napi_create_string_utf8(napi_env, const char* text, size_t length, napi_value* result) {
    // NAPI_AUTO_LENGTH means a null-terminated string; otherwise exactly length bytes are taken.
    std::string made = length == NAPI_AUTO_LENGTH ? std::string(text) : std::string(text, length);
    // Mimics a host that cannot make strings beyond its longest length, which the error tests use
    // to force shortening.
    if (made.size() > host->longest_string) {
        return napi_generic_failure;
    }
    *result = make_value(std::move(made));
    return napi_ok;
}

napi_status napi_set_named_property(napi_env, napi_value object, const char* key,
                                    napi_value value) {
    object->properties[key] = value;
    return napi_ok;
}

napi_status napi_create_error(napi_env, napi_value code, napi_value message, napi_value* result) {
    // A null message fails with napi_invalid_arg, while a null code is accepted.
    if (message == nullptr) {
        return napi_invalid_arg;
    }
    *result = make_value();
    (*result)->is_error = true;
    (*result)->properties["code"] = code;
    (*result)->properties["message"] = message;
    return napi_ok;
}

napi_status napi_is_error(napi_env, napi_value value, bool* result) {
    *result = value->is_error;
    return napi_ok;
}

napi_status napi_is_exception_pending(napi_env, bool* result) {
    *result = host->pending_exception != nullptr;
    return napi_ok;
}

napi_status napi_get_and_clear_last_exception(napi_env, napi_value* result) {
    *result = host->pending_exception;
    host->pending_exception = nullptr;
    return napi_ok;
}

napi_status napi_throw(napi_env, napi_value error) {
    host->pending_exception = error;
    return napi_ok;
}

napi_status napi_throw_error(napi_env env, const char* code, const char* message) {
    napi_value code_value = nullptr;
    napi_value message_value = nullptr;
    napi_value error = nullptr;
    // Code and message go through napi_create_string_utf8, so the longest-string limit applies
    // here too, and a refused string leaves no exception pending.
    if (napi_create_string_utf8(env, code, NAPI_AUTO_LENGTH, &code_value) != napi_ok ||
        napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &message_value) != napi_ok) {
        return napi_generic_failure;
    }
    napi_create_error(env, code_value, message_value, &error);
    return napi_throw(env, error);
}

napi_status napi_create_promise(napi_env, napi_deferred* deferred, napi_value* promise) {
    host->deferreds.emplace_back();
    *deferred = &host->deferreds.back();
    *promise = make_value("Promise");
    return napi_ok;
}

napi_status napi_resolve_deferred(napi_env, napi_deferred deferred, napi_value value) {
    return settle(deferred, value, true);
}

napi_status napi_reject_deferred(napi_env, napi_deferred deferred, napi_value value) {
    return settle(deferred, value, false);
}

napi_status napi_create_async_work(napi_env, napi_value, napi_value,
                                   napi_async_execute_callback execute,
                                   napi_async_complete_callback complete, void* data,
                                   napi_async_work* result) {
    host->work_items.push_back({execute, complete, data, false});
    *result = &host->work_items.back();
    return napi_ok;
}

napi_status napi_queue_async_work(napi_env, napi_async_work work) {
    work->queued = true;
    return napi_ok;
}

// Only counts deletions, so a test can check that each completion deleted its work item once.
napi_status napi_delete_async_work(napi_env, napi_async_work) {
    ++host->deleted_work_items;
    return napi_ok;
}

napi_status napi_create_reference(napi_env, napi_value value, uint32_t, napi_ref* result) {
    host->references.push_back({value});
    *result = &host->references.back();
    return napi_ok;
}

napi_status napi_delete_reference(napi_env, napi_ref) { return napi_ok; }

napi_status napi_get_reference_value(napi_env, napi_ref ref, napi_value* result) {
    *result = ref->value;
    return napi_ok;
}

}  // extern "C"
