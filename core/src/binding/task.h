// Promise-returning asynchronous work. A task owns all its input (read and
// copied on the JavaScript thread) and provides:
//   using Output = ...;
//   BindingResult<Output> execute();                      // worker thread, no JS values
//   void prepare(Output&);                                // optional, JavaScript thread
//   BindingResult<napi_value> write(napi_env, Output&&);  // JavaScript thread
#pragma once

#include <node_api.h>

#include <concepts>
#include <memory>
#include <new>
#include <utility>

#include "binding/error.h"

namespace binding {

template <typename Task>
concept AsyncTask = requires(Task& task, napi_env env, typename Task::Output output) {
    { task.execute() } -> std::same_as<BindingResult<typename Task::Output>>;
    { task.write(env, std::move(output)) } -> std::same_as<BindingResult<napi_value>>;
};

namespace detail {

// The steps of queue_task and settle_task that do not depend on the task type.
// Creates the Promise and queues the work item over `record`; gives the Promise.
BindingResult<napi_value> create_work(napi_env env, void* record,
                                      napi_async_execute_callback execute,
                                      napi_async_complete_callback complete,
                                      napi_deferred& deferred, napi_async_work& work);
BindingError task_did_not_run();
void reject_cancelled(napi_env env, napi_deferred deferred);
void reject(napi_env env, napi_deferred deferred, BindingError error);
// For a std::bad_alloc while settling. Should rejecting run out of memory
// too, the Promise stays pending rather than the process aborting.
void reject_out_of_memory(napi_env env, napi_deferred deferred) noexcept;
void resolve(napi_env env, napi_deferred deferred, napi_value value);
void delete_work(napi_env env, napi_async_work work);

template <AsyncTask Task>
struct TaskRecord {
    explicit TaskRecord(Task&& task) : task(std::move(task)) {}

    Task task;
    napi_deferred deferred = nullptr;
    napi_async_work work = nullptr;
    BindingResult<typename Task::Output> slot = fail(task_did_not_run());
};

template <AsyncTask Task>
void execute_task(napi_env, void* data) {
    auto& record = *static_cast<TaskRecord<Task>*>(data);
    try {
        record.slot = record.task.execute();
    } catch (const std::bad_alloc&) {
        record.slot = fail(out_of_memory_error());
    }
}

template <AsyncTask Task>
void settle(napi_env env, napi_status status, TaskRecord<Task>& record) {
    napi_deferred deferred = record.deferred;
    if (status == napi_cancelled) {
        reject_cancelled(env, deferred);
        return;
    }
    auto& slot = record.slot;
    if constexpr (requires { record.task.prepare(*slot); }) {
        if (slot) {
            record.task.prepare(*slot);
        }
    }
    if (status != napi_ok) {
        reject(env, deferred, BindingError(status, ""));
    } else if (!slot) {
        reject(env, deferred, std::move(slot.error()));
    } else if (auto value = record.task.write(env, std::move(*slot)); !value) {
        reject(env, deferred, std::move(value.error()));
    } else {
        resolve(env, deferred, *value);
    }
}

}  // namespace detail

// Completion on the JavaScript thread: settles the Promise, then frees the
// record and deletes the work item.
template <AsyncTask Task>
void settle_task(napi_env env, napi_status status, void* data) {
    std::unique_ptr<detail::TaskRecord<Task>> record(static_cast<detail::TaskRecord<Task>*>(data));
    napi_deferred deferred = record->deferred;
    napi_async_work work = record->work;
    try {
        detail::settle(env, status, *record);
    } catch (const std::bad_alloc&) {
        // Converting the result ran out of memory: the Promise has not been
        // settled yet. Free the result first, then reject.
        record.reset();
        detail::reject_out_of_memory(env, deferred);
    }
    record.reset();
    detail::delete_work(env, work);
}

// Gives the task's Promise; on failure nothing is queued and the caller throws.
template <AsyncTask Task>
BindingResult<napi_value> queue_task(napi_env env, Task task) {
    auto record = std::make_unique<detail::TaskRecord<Task>>(std::move(task));
    auto promise = detail::create_work(env, record.get(), &detail::execute_task<Task>,
                                       &settle_task<Task>, record->deferred, record->work);
    if (promise) {
        record.release();  // owned by the work item until settle_task
    }
    return promise;
}

}  // namespace binding
