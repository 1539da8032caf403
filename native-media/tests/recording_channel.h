// A command-event channel that keeps what it is given, for tests without a
// JavaScript thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "commands/command_event_sink.h"

namespace quorvel::media::testing {

// Shared between the test and the channel; take swaps the list out under the mutex, so each event
// is returned once.
struct RecordedEvents {
    std::vector<JsCommandEvent> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    std::mutex mutex;
    std::vector<JsCommandEvent> events;
    bool closed = false;
};

class RecordingChannel : public CommandEventChannel {
public:
    explicit RecordingChannel(std::shared_ptr<RecordedEvents> out) : out_(std::move(out)) {}
    // The channel lives as long as the last sink reference, so closed tells tests that the sink
    // has been destroyed.
    ~RecordingChannel() override { out_->closed = true; }

    void queue(JsCommandEvent event) noexcept override {
        std::lock_guard lock(out_->mutex);
        out_->events.push_back(event);
    }

private:
    std::shared_ptr<RecordedEvents> out_;
};

// Wraps the channel in one const CommandEventSink shared by all handlers that receive this
// pointer.
inline SharedCommandEventSink recording_sink(std::shared_ptr<RecordedEvents> out) {
    return std::make_shared<const CommandEventSink>(
        std::make_unique<RecordingChannel>(std::move(out)));
}

}  // namespace quorvel::media::testing
