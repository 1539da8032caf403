/*
 * Helpers behind a task's Promise. create_work makes the Promise and the async work and queues the
 * work, cleaning up if a step fails; the settle functions then resolve or reject the deferred and
 * delete the work. Settle functions return nothing: a failure of the host while settling is thrown
 * into JavaScript as a BindingError.
 */
#include "binding/task.h"

namespace binding {
namespace detail {

namespace {

void throw_settling_error(napi_env env, napi_status status, const char* reason) {
    throw_binding_error(env, BindingError(status, reason));
}

}  // namespace

BindingResult<napi_value> create_work(napi_env env, void* record,
                                      napi_async_execute_callback execute,
                                      napi_async_complete_callback complete,
                                      napi_deferred& deferred, napi_async_work& work) {
    // The undefined value serves both as the work's resource name and as what an unused Promise is
    // resolved with.
    napi_value undefined = nullptr;
    if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
        return fail(status, "Failed to get undefined as the task's resource name");
    }
    napi_value promise = nullptr;
    if (napi_status status = napi_create_promise(env, &deferred, &promise); status != napi_ok) {
        return fail(status, "Failed to create the task's Promise");
    }
    // The failure text moves on with each step, so the returned error names the step that failed.
    const char* failure = "Failed to create the task's async work";
    napi_status status =
        napi_create_async_work(env, promise, undefined, execute, complete, record, &work);
    if (status == napi_ok) {
        status = napi_queue_async_work(env, work);
        if (status == napi_ok) {
            return promise;
        }
        failure = "Failed to queue the task's async work";
        // Work made but not queued is deleted here; the record is not freed by this function.
        napi_delete_async_work(env, work);
    }
    // The Promise is never handed out; resolving it frees the deferred.
    napi_resolve_deferred(env, deferred, undefined);
    return fail(status, failure);
}

BindingError task_did_not_run() {
    return BindingError(BindingStatus::GenericFailure, "The task did not run");
}

void reject_cancelled(napi_env env, napi_deferred deferred) {
    // The status is Cancelled and the message and name are both "AbortError". Each later step runs
    // only if the previous one succeeded, and the first failing status is thrown.
    auto error = to_js_error(env, BindingError(BindingStatus::Cancelled, "AbortError"));
    if (!error) {
        throw_binding_error(env, std::move(error.error()));
        return;
    }
    napi_value name = nullptr;
    napi_status status = napi_create_string_utf8(env, "AbortError", NAPI_AUTO_LENGTH, &name);
    if (status == napi_ok) {
        status = napi_set_named_property(env, *error, "name", name);
    }
    if (status == napi_ok) {
        status = napi_reject_deferred(env, deferred, *error);
    }
    if (status != napi_ok) {
        throw_settling_error(env, status, "Reject AbortError failed");
    }
}

void reject(napi_env env, napi_deferred deferred, BindingError error) {
    auto value = to_js_error(env, error);
    if (!value) {
        throw_binding_error(env, std::move(value.error()));
        return;
    }
    if (napi_status status = napi_reject_deferred(env, deferred, *value); status != napi_ok) {
        throw_settling_error(env, status, "Reject promise failed");
    }
}

// Building the error may allocate; catching bad_alloc keeps this noexcept function from
// terminating the process.
void reject_out_of_memory(napi_env env, napi_deferred deferred) noexcept {
    try {
        reject(env, deferred, out_of_memory_error());
    } catch (const std::bad_alloc&) {
        // Not even a failure text fits: the Promise stays pending.
    }
}

void resolve(napi_env env, napi_deferred deferred, napi_value value) {
    if (napi_status status = napi_resolve_deferred(env, deferred, value); status != napi_ok) {
        throw_settling_error(env, status, "Resolve promise failed");
    }
}

// A failed deletion is thrown like a settling failure.
void delete_work(napi_env env, napi_async_work work) {
    if (napi_status status = napi_delete_async_work(env, work); status != napi_ok) {
        throw_settling_error(env, status, "Delete async work failed");
    }
}

}  // namespace detail
}  // namespace binding
