// Test-only export of quorvel_audio_test: the number of analyzer contexts
// that the process-wide pool has built.
#include <node_api.h>

#include <cstdint>
#include <utility>

#include "analyzer_pool.h"
#include "binding/callback.h"
#include "binding/registry.h"
#include "binding/write.h"

namespace {

// analyzerContextCount(): a number.
napi_value analyzer_context_count(napi_env env, napi_callback_info) {
    // The lambda's result, either the written number or the error from analyzer_contexts_built, is
    // handed to run_callback, which turns it into the callback's return value.
    return binding::run_callback(env, [&]() -> binding::BindingResult<napi_value> {
        TRY_BIND(built, analyzer_contexts_built());
        // The count is cast to u32 for the JavaScript number.
        return binding::write_u32(env, static_cast<std::uint32_t>(*built));
    });
}

binding::BindingResult<napi_value> create_analyzer_context_count_function(napi_env env) {
    return binding::create_function(env, "analyzerContextCount", "analyzer_context_count",
                                    &analyzer_context_count);
}

// The lambda runs once during static initialization, so the export is declared before the module's
// registry is read; the bool exists only to give it a place to run.
const bool hooks_declared = [] {
    binding::declare_function_export("analyzerContextCount",
                                     &create_analyzer_context_count_function);
    return true;
}();

}  // namespace
