// A stand-in for the few Node-API calls that queueing and settling a task
// and throwing an error make, so that this code of the binding layer runs
// without a host: values are strings and plain objects, work items run when
// the test says so.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fake_node_api {

// How a Promise was settled: resolved, or rejected with an error's code and message.
struct Settlement {
    bool resolved = false;
    std::string code;
    std::string message;

    bool operator==(const Settlement&) const = default;
};

// An error object's code and message.
struct JsError {
    std::string code;
    std::string message;

    bool operator==(const JsError&) const = default;
};

// A fresh environment; what the previous one held is dropped.
napi_env reset();

// From now on strings longer than this cannot be made, as beyond the host's
// longest string.
void set_longest_string(std::size_t length);

// The exception left pending, taken out.
std::optional<JsError> take_pending_exception();

// Runs each queued work item's execute callback, then its completion with `status`.
void run_queued_work(napi_status status = napi_ok);

std::vector<Settlement> settlements();
std::size_t deleted_work_items();

}  // namespace fake_node_api
