// Module entry of quorvel_audio. The declarations below run in this order
// while the library loads, and that order is the order of the exports object.
#include <node_api.h>

#include <cstdint>

#include "binding/registry.h"
#include "binding/write.h"
#include "exports.h"
#include "track_analysis_object.h"

namespace {

// The exports hook adds analysisVersion to exports as a number and gives back undefined on
// success. Any napi failure is returned as a failed result.
binding::BindingResult<napi_value> set_analysis_version(napi_env env, napi_value exports) {
    auto version = binding::write_u32(env, track_analysis_version);
    if (!version) {
        return version;
    }
    if (napi_status status = napi_set_named_property(env, exports, "analysisVersion", *version);
        status != napi_ok) {
        return binding::fail(status, "");
    }
    napi_value undefined = nullptr;
    if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
        return binding::fail(status, "Failed to create napi undefined value");
    }
    return undefined;
}

void declare_analyze_export() {
    binding::declare_function_export("analyze", &create_analyze_function);
}
void declare_beat_spectrogram_export() {
    binding::declare_function_export("beatSpectrogram", &create_beat_spectrogram_function);
}
void declare_render_transition_export() {
    binding::declare_function_export("renderTransition", &create_render_transition_function);
}
void declare_vocal_spectrogram_export() {
    binding::declare_function_export("vocalSpectrogram", &create_vocal_spectrogram_function);
}
void declare_exports_hook() { binding::declare_exports_hook(&set_analysis_version); }
void declare_render_planned_transition_export() {
    binding::declare_function_export("renderPlannedTransition",
                                     &create_render_planned_transition_function);
}

// Runs while this library loads, before napi_register_module_v1 is called, so every export and the
// hook are already declared when register_module builds the exports object.
const bool exports_declared = [] {
    declare_analyze_export();
    declare_beat_spectrogram_export();
    declare_render_transition_export();
    declare_vocal_spectrogram_export();
    // Moving a declaration in this list moves its key. Here analysisVersion lands between
    // vocalSpectrogram and renderPlannedTransition.
    declare_exports_hook();
    declare_render_planned_transition_export();
    return true;
}();

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
    return binding::register_module(env, exports);
}
