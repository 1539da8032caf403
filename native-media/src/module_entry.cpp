// Module entry: creates the exports declared while the library loaded.
#include <node_api.h>

#include "binding/registry.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return binding::register_module(env, exports);
}
