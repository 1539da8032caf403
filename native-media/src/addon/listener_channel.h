// The listener's thread-safe function: how command events reach JavaScript.
#pragma once

#include <node_api.h>

#include "binding/error.h"
#include "commands/command_event_sink.h"

namespace quorvel::media {

// The sink over a new thread-safe function of `listener`, holding one
// reference. The function stays referenced: it keeps the event loop alive
// until the sink's last reference is released.
binding::BindingResult<SharedCommandEventSink> create_listener_sink(napi_env env,
                                                                    napi_value listener);

}  // namespace quorvel::media
