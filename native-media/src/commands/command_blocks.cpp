/*
 * Implements the bodies that the command handler blocks call. Each one turns a platform
 * remote-command event into a MediaCommandEvent, sends it through the block's sink, and reports
 * success to the platform. The simple block builds its event from its stored factory and ignores
 * the platform event. The payload blocks read the position, shuffle or repeat field of the event.
 */
#include "commands/command_blocks.h"

#include <cmath>

namespace quorvel::media {

namespace {

constexpr platform::RemoteCommandHandlerStatus success =
    platform::MPRemoteCommandHandlerStatusSuccess;

// A finite negative position clamps to zero, so -3.2 gives 0 s. Anything else goes through
// time_span_from_seconds: 12.5 gives 12 s and 500000000 ns, while NaN, infinity or 2^64 s and
// above give none.
std::optional<TimeSpan> seek_position(double seconds) {
    if (std::isfinite(seconds) && seconds < 0.0) {
        return TimeSpan{};
    }
    return time_span_from_seconds(seconds);
}

}  // namespace

platform::RemoteCommandHandlerStatus invoke_simple_command_block(
    const SimpleCommandBlock& block, const platform::RemoteCommandEvent&) {
    block.sink->send_command_event(block.make_event());
    return success;
}

platform::RemoteCommandHandlerStatus invoke_position_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event) {
    // When there is no position, nothing is sent, but the handler still reports success.
    if (auto position = seek_position(event.positionTime)) {
        block.sink->send_command_event(command::SetPosition{*position});
    }
    return success;
}

platform::RemoteCommandHandlerStatus invoke_shuffle_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event) {
    // Any nonzero shuffle type counts as enabled.
    block.sink->send_command_event(command::SetShuffle{event.shuffleType != 0});
    return success;
}

platform::RemoteCommandHandlerStatus invoke_repeat_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event) {
    // 1 maps to One and 2 to Queue; every other value, negative ones included, maps to Off.
    RepeatMode mode = event.repeatType == 1   ? RepeatMode::One
                      : event.repeatType == 2 ? RepeatMode::Queue
                                              : RepeatMode::Off;
    block.sink->send_command_event(command::SetRepeatMode{mode});
    return success;
}

}  // namespace quorvel::media
