/*
 * Collects function exports and one exports hook in a registry guarded by a shared mutex, then
 * installs them on each environment's exports object. register_module copies the entries under a
 * shared lock and creates every function after releasing it, so no registrar or hook runs with the
 * lock held. A failed export is thrown into JavaScript and the remaining exports are still tried.
 */
#include "binding/registry.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace binding {

namespace {

struct FunctionExport {
    const char* name;
    FunctionRegistrar registrar;
};

struct Registry {
    std::shared_mutex lock;
    std::vector<FunctionExport> functions;
    ExportsHook hook = nullptr;
};

// Built on first use: declarations run from static initialisers of other files.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void declare_function_export(const char* name, FunctionRegistrar registrar) {
    Registry& entries = registry();
    std::unique_lock guard(entries.lock);
    entries.functions.push_back({name, registrar});
}

void declare_exports_hook(ExportsHook hook) {
    Registry& entries = registry();
    std::unique_lock guard(entries.lock);
    // A later declaration replaces an earlier hook; only one hook runs.
    entries.hook = hook;
}

napi_value register_module(napi_env env, napi_value exports) {
    std::vector<FunctionExport> functions;
    ExportsHook hook = nullptr;
    {
        Registry& entries = registry();
        std::shared_lock guard(entries.lock);
        functions = entries.functions;
        hook = entries.hook;
    }
    for (const FunctionExport& entry : functions) {
        auto function = entry.registrar(env);
        if (!function) {
            throw_binding_error(env, function.error());
            // The failed export is skipped and later ones are still created.
            continue;
        }
        if (napi_status status = napi_set_named_property(env, exports, entry.name, *function);
            status != napi_ok) {
            throw_binding_error(
                env, BindingError(status,
                                  std::string("Failed to register export `") + entry.name + "`"));
        }
    }
    if (hook != nullptr) {
        if (auto result = hook(env, exports); !result) {
            throw_binding_error(env, result.error());
        }
    }
    return exports;
}

BindingResult<napi_value> create_function(napi_env env, const char* js_name,
                                          const char* native_name, napi_callback callback) {
    // native_name only appears in the failure text; the JavaScript function carries js_name.
    napi_value function = nullptr;
    if (napi_status status =
            napi_create_function(env, js_name, NAPI_AUTO_LENGTH, callback, nullptr, &function);
        status != napi_ok) {
        return fail(status, std::string("Failed to register function `") + native_name + "`");
    }
    return function;
}

}  // namespace binding
