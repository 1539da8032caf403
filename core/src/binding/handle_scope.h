// A handle scope for the duration of a C++ scope. Loops over long arrays open
// one per batch of elements: the handles of every element would otherwise
// pile up in the caller's scope until the call returns, and each collection
// meanwhile walks all of them.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <utility>

#include "binding/error.h"

namespace binding {

inline constexpr std::uint32_t elements_per_handle_scope = 1024;

class HandleScope {
public:
    // Without a scope of its own (the host refused one) the handles stay in
    // the enclosing scope, as they would have anyway.
    explicit HandleScope(napi_env env) : env_(env) {
        if (napi_open_handle_scope(env, &scope_) != napi_ok) {
            scope_ = nullptr;
        }
    }
    HandleScope(const HandleScope&) = delete;
    HandleScope& operator=(const HandleScope&) = delete;
    ~HandleScope() {
        if (scope_ != nullptr) {
            napi_close_handle_scope(env_, scope_);
        }
    }

private:
    napi_env env_;
    napi_handle_scope scope_ = nullptr;
};

// Calls `step(index)` for every index below `length`, in order, with a handle
// scope per batch of elements; stops at the first failing step.
template <typename Step>
BindingResult<void> for_each_index_in_scopes(napi_env env, std::uint32_t length, Step&& step) {
    for (std::uint32_t index = 0; index < length;) {
        HandleScope scope(env);
        const std::uint32_t batch_end =
            length - index > elements_per_handle_scope ? index + elements_per_handle_scope : length;
        for (; index < batch_end; ++index) {
            if (BindingResult<void> done = step(index); !done) {
                return fail(std::move(done.error()));
            }
        }
    }
    return {};
}

}  // namespace binding
