// State of the stand-in system that the simulator can observe or change.
#pragma once

#include <string_view>

namespace quorvel::media::platform::standin {

// Whether the shared centres exist; while not, their class methods give nil.
bool system_available();

// Notes one call into the stand-in when the simulator keeps a journal.
void record_call(std::string_view receiver, std::string_view call);

}  // namespace quorvel::media::platform::standin
