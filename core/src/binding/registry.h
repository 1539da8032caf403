// Exports declared while the library loads, created for every environment
// (main thread and each worker) by the module entry.
#pragma once

#include <node_api.h>

#include "binding/error.h"

namespace binding {

using FunctionRegistrar = BindingResult<napi_value> (*)(napi_env env);
// Adds to the exports object; gives the undefined value.
using ExportsHook = BindingResult<napi_value> (*)(napi_env env, napi_value exports);

// Appends to the registry; exports appear in declaration order.
void declare_function_export(const char* name, FunctionRegistrar registrar);
// The hook runs after every function export.
void declare_exports_hook(ExportsHook hook);

// The body of napi_register_module_v1: failures are thrown and registration goes on.
napi_value register_module(napi_env env, napi_value exports);

// A function named `js_name` over `callback`, without data; its failure text
// names `native_name`.
BindingResult<napi_value> create_function(napi_env env, const char* js_name,
                                          const char* native_name, napi_callback callback);

}  // namespace binding
