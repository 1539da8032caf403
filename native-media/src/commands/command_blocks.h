// The handler blocks registered with the remote-command centre. Each owns one
// reference of the sink; destroying the block releases it.
#pragma once

#include "commands/command_event_sink.h"
#include "commands/media_command_event.h"
#include "platform/remote_command_center.h"

namespace quorvel::media {

using MakeCommandEvent = MediaCommandEvent (*)();

struct SimpleCommandBlock {
    SharedCommandEventSink sink;
    MakeCommandEvent make_event;
};

struct PayloadCommandBlock {
    SharedCommandEventSink sink;
};

// Each returns success whatever happens to the event.
platform::RemoteCommandHandlerStatus invoke_simple_command_block(
    const SimpleCommandBlock& block, const platform::RemoteCommandEvent& event);
// A position before the start seeks to the start; one that is not finite or
// is at least 2^64 s sends nothing.
platform::RemoteCommandHandlerStatus invoke_position_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event);
platform::RemoteCommandHandlerStatus invoke_shuffle_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event);
platform::RemoteCommandHandlerStatus invoke_repeat_command_block(
    const PayloadCommandBlock& block, const platform::RemoteCommandEvent& event);

template <MakeCommandEvent make_event>
platform::RemoteCommandHandler make_simple_command_handler(SharedCommandEventSink sink) {
    return [block = SimpleCommandBlock{std::move(sink), make_event}](
               const platform::RemoteCommandEvent& event) {
        return invoke_simple_command_block(block, event);
    };
}

template <auto invoke>
platform::RemoteCommandHandler make_payload_command_handler(SharedCommandEventSink sink) {
    return [block = PayloadCommandBlock{std::move(sink)}](
               const platform::RemoteCommandEvent& event) { return invoke(block, event); };
}

}  // namespace quorvel::media
