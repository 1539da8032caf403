// The stand-in remote-command centre: nine commands, each with its enabled
// flag and its targets.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/remote_command_center.h"

namespace quorvel::media::platform::standin {

class StandInRemoteCommand : public RemoteCommand {
public:
    explicit StandInRemoteCommand(std::string_view getter) : getter_(getter) {}

    void setEnabled(bool enabled) override;
    TargetToken addTargetWithHandler(RemoteCommandHandler handler) override;
    void removeTarget(const TargetToken& target) override;

    std::string_view getter() const { return getter_; }
    bool enabled() const;
    std::size_t target_count() const;
    // The handlers to run for one firing, retained so that a removal during
    // the firing releases them only afterwards. None while disabled.
    std::vector<std::shared_ptr<const RemoteCommandHandler>> handlers_to_fire() const;

private:
    struct Target;

    std::string_view getter_;
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::vector<std::shared_ptr<Target>> targets_;
};

class StandInRemoteCommandCenter : public RemoteCommandCenter {
public:
    StandInRemoteCommandCenter();

    std::shared_ptr<RemoteCommand> playCommand() override { return command(0); }
    std::shared_ptr<RemoteCommand> pauseCommand() override { return command(1); }
    std::shared_ptr<RemoteCommand> togglePlayPauseCommand() override { return command(2); }
    std::shared_ptr<RemoteCommand> nextTrackCommand() override { return command(3); }
    std::shared_ptr<RemoteCommand> previousTrackCommand() override { return command(4); }
    std::shared_ptr<RemoteCommand> stopCommand() override { return command(5); }
    std::shared_ptr<RemoteCommand> changePlaybackPositionCommand() override { return command(6); }
    std::shared_ptr<RemoteCommand> changeShuffleModeCommand() override { return command(7); }
    std::shared_ptr<RemoteCommand> changeRepeatModeCommand() override { return command(8); }

    // Null for a getter the centre does not have.
    std::shared_ptr<StandInRemoteCommand> command_by_getter(std::string_view getter) const;

private:
    std::shared_ptr<StandInRemoteCommand> command(std::size_t index) const {
        return commands_[index];
    }

    std::array<std::shared_ptr<StandInRemoteCommand>, 9> commands_;
};

// The one centre of the process.
StandInRemoteCommandCenter& command_center();

}  // namespace quorvel::media::platform::standin
