// Test-only control of the stand-in system: fires commands the way the system
// does and reads back what was registered and published. Never linked into
// the shipped module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/now_playing_info_center.h"
#include "platform/remote_command_center.h"

namespace quorvel::media::platform::standin {

// Runs the handlers of the command with that getter name on a thread of the
// stand-in's own and waits for it; gives how many ran (none while disabled).
// Nothing for an unknown name.
std::optional<std::size_t> fire_remote_command(std::string_view getter,
                                               const RemoteCommandEvent& event);

struct RemoteCommandView {
    bool enabled;
    std::size_t targets;
};
std::optional<RemoteCommandView> remote_command_view(std::string_view getter);

struct NowPlayingView {
    NowPlayingPlaybackState state;
    std::optional<NowPlayingInfo> info;
};
NowPlayingView now_playing_view();

// While unavailable, the shared centres are nil.
void set_system_available(bool available);

// Every call into the stand-in from now on is noted as "receiver call".
void open_call_journal();
// The calls noted since opening; closes the journal.
std::vector<std::string> close_call_journal();

}  // namespace quorvel::media::platform::standin
