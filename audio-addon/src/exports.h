// The registrars of the module's function exports; each creates the
// JavaScript function named after its key over the export's native function.
#pragma once

#include "binding/error.h"

binding::BindingResult<napi_value> create_analyze_function(napi_env env);
binding::BindingResult<napi_value> create_beat_spectrogram_function(napi_env env);
binding::BindingResult<napi_value> create_render_transition_function(napi_env env);
binding::BindingResult<napi_value> create_vocal_spectrogram_function(napi_env env);
binding::BindingResult<napi_value> create_render_planned_transition_function(napi_env env);
