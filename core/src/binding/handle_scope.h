// A handle scope for the duration of a C++ scope. Loops over long arrays open
// one per batch of elements: the handles of every element would otherwise
// pile up in the caller's scope until the call returns, and each collection
// meanwhile walks all of them.
#pragma once

#include <node_api.h>

#include <cstdint>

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

}  // namespace binding
