// Reading the constructor's options and setState's state, key by key in
// their documented order.
#pragma once

#include <node_api.h>

#include "binding/error.h"
#include "controls/media_state.h"

namespace quorvel::media {

// displayName, dbusName, desktopEntry, then the optional hwnd: read, checked
// and discarded (this platform needs none of them).
binding::BindingResult<void> read_js_options(napi_env env, napi_value options);

binding::BindingResult<JsMediaState> read_js_media_state(napi_env env, napi_value state);

}  // namespace quorvel::media
