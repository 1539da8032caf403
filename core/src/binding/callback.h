// The common shape of a native function: the body gives its value or a
// BindingError, which is thrown (the function then returns no value).
#pragma once

#include <node_api.h>

#include <new>

#include "binding/error.h"

namespace binding {

template <typename Body>
napi_value run_callback(napi_env env, Body&& body) {
    try {
        BindingResult<napi_value> result = body();
        if (result) {
            return *result;
        }
        throw_binding_error(env, result.error());
    } catch (const std::bad_alloc&) {
        // A huge argument must not take the process down with it.
        throw_binding_error(env, out_of_memory_error());
    }
    return nullptr;
}

}  // namespace binding
