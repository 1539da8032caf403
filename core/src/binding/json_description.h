// The JSON text that conversion texts quote for an object, made without
// walking more of the object than the quoted text can show.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string>

#include "binding/error.h"

namespace binding {

// Conversion texts quote at most this many bytes of a description; a longer
// one is cut there and ends in an ellipsis.
inline constexpr std::size_t max_description_bytes = 1000;

// The value under the global JSON.stringify, as UTF-8 ("undefined" when a
// toJSON gives undefined). Its beginning is that of the whole text, for at
// least max_description_bytes bytes or up to an ellipsis that marks where a
// value too costly to walk on was cut short, or where a value stands that
// JSON.stringify refuses (a BigInt, an object inside itself); what follows
// may be left out.
BindingResult<std::string> json_text(napi_env env, napi_value value);

}  // namespace binding
