#include "platform/standin/remote_command_center.h"

#include <algorithm>

namespace quorvel::media::platform::standin {

// The token handed back to callers is this object, and the shared handler pointer lets a firing's
// copy outlive removal.
struct StandInRemoteCommand::Target : RemoteCommandTarget {
    explicit Target(RemoteCommandHandler handler)
        : handler(std::make_shared<const RemoteCommandHandler>(std::move(handler))) {}

    std::shared_ptr<const RemoteCommandHandler> handler;
};

void StandInRemoteCommand::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

TargetToken StandInRemoteCommand::addTargetWithHandler(RemoteCommandHandler handler) {
    // The target is built before taking the lock, so its allocation and the handler's move happen
    // outside it.
    auto target = std::make_shared<Target>(std::move(handler));
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
    return target;
}

void StandInRemoteCommand::removeTarget(const TargetToken& token) {
    std::shared_ptr<const RemoteCommandHandler> released;
    {
        std::lock_guard lock(mutex_);
        // A token never added, or already removed, is not found, and the call does nothing.
        auto found = std::find(targets_.begin(), targets_.end(), token);
        if (found == targets_.end()) {
            return;
        }
        // Moving the handler out empties the target's pointer, so a caller who still holds the
        // token keeps no handler alive.
        released = std::move((*found)->handler);
        targets_.erase(found);
    }
    // The handler goes here, outside the lock, unless a firing still runs it.
}

bool StandInRemoteCommand::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

std::size_t StandInRemoteCommand::target_count() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
}

std::vector<std::shared_ptr<const RemoteCommandHandler>> StandInRemoteCommand::handlers_to_fire()
    const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<const RemoteCommandHandler>> handlers;
    // While disabled the list stays empty, so a firing runs nothing even though targets stay
    // registered.
    if (enabled_) {
        for (const auto& target : targets_) {
            handlers.push_back(target->handler);
        }
    }
    return handlers;
}

StandInRemoteCommandCenter::StandInRemoteCommandCenter()
    : commands_{std::make_shared<StandInRemoteCommand>("playCommand"),
                std::make_shared<StandInRemoteCommand>("pauseCommand"),
                std::make_shared<StandInRemoteCommand>("togglePlayPauseCommand"),
                std::make_shared<StandInRemoteCommand>("nextTrackCommand"),
                std::make_shared<StandInRemoteCommand>("previousTrackCommand"),
                std::make_shared<StandInRemoteCommand>("stopCommand"),
                std::make_shared<StandInRemoteCommand>("changePlaybackPositionCommand"),
                std::make_shared<StandInRemoteCommand>("changeShuffleModeCommand"),
                std::make_shared<StandInRemoteCommand>("changeRepeatModeCommand")} {}

// Linear search over the nine getter names; the first match wins.
std::shared_ptr<StandInRemoteCommand> StandInRemoteCommandCenter::command_by_getter(
    std::string_view getter) const {
    for (const auto& command : commands_) {
        if (command->getter() == getter) {
            return command;
        }
    }
    return nullptr;
}

StandInRemoteCommandCenter& command_center() {
    // Never destroyed, like the system's own shared centre.
    static auto* centre = new StandInRemoteCommandCenter();
    return *centre;
}

}  // namespace quorvel::media::platform::standin
