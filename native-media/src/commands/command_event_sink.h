// The shared sink every command handler holds. Handlers call it from platform
// threads; it converts the event and queues it without blocking.
#pragma once

#include <memory>

#include "commands/media_command_event.h"

namespace quorvel::media {

// Where converted events go: the listener's thread-safe function in the addon.
// queue never blocks, never throws and may run on several threads at once; the
// destructor releases the underlying function.
class CommandEventChannel {
public:
    virtual ~CommandEventChannel() = default;
    virtual void queue(JsCommandEvent event) noexcept = 0;
};

// Shared through std::shared_ptr, whose count is the sink's reference count:
// each registered handler owns one, and the last release closes the channel.
class CommandEventSink {
public:
    explicit CommandEventSink(std::unique_ptr<CommandEventChannel> channel)
        : channel_(std::move(channel)) {}

    void send_command_event(const MediaCommandEvent& event) const {
        channel_->queue(make_js_event(event));
    }

private:
    std::unique_ptr<CommandEventChannel> channel_;
};

using SharedCommandEventSink = std::shared_ptr<const CommandEventSink>;

}  // namespace quorvel::media
