// The object an analysis resolves with: `analysisVersion`, then every field
// of the engine's TrackAnalysis, each 64-bit number rounded to four decimals.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "binding/error.h"
#include "types/track_analysis.h"

// Lets the host tell analyses made by another version apart.
inline constexpr std::uint32_t track_analysis_version = 13;

struct JsTrackAnalysis {
    std::uint32_t analysis_version = 0;
    cadral::TrackAnalysis values;  // rounded
};

// Rounds in place: the engine's lists move over without a copy.
JsTrackAnalysis to_js_track_analysis(cadral::TrackAnalysis analysis);

// The 37 keys in order, each object defined with all its properties at once.
binding::BindingResult<napi_value> write_track_analysis(napi_env env, JsTrackAnalysis result);
