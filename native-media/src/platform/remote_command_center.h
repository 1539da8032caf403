// The system's remote-command centre (MediaPlayer's MPRemoteCommandCenter and
// MPRemoteCommand), reduced to the calls the backend makes. Each platform
// provides the implementation; objects are retained through std::shared_ptr
// and a null pointer stands for nil.
#pragma once

#include <functional>
#include <memory>

namespace quorvel::media::platform {

// MPRemoteCommandHandlerStatus.
using RemoteCommandHandlerStatus = long;
inline constexpr RemoteCommandHandlerStatus MPRemoteCommandHandlerStatusSuccess = 0;

// What handlers read from MPRemoteCommandEvent and its subclasses.
struct RemoteCommandEvent {
    double positionTime = 0.0;  // MPChangePlaybackPositionCommandEvent
    long shuffleType = 0;       // MPChangeShuffleModeCommandEvent: off 0, items 1, collections 2
    long repeatType = 0;        // MPChangeRepeatModeCommandEvent: off 0, one 1, all 2
};

// The handler block. The command owns it from addTargetWithHandler: until
// removeTarget: and may call it from any thread, several at once.
using RemoteCommandHandler = std::function<RemoteCommandHandlerStatus(const RemoteCommandEvent&)>;

// The opaque target object that addTargetWithHandler: returns.
class RemoteCommandTarget {
public:
    virtual ~RemoteCommandTarget() = default;
};
using TargetToken = std::shared_ptr<RemoteCommandTarget>;

class RemoteCommand {
public:
    virtual ~RemoteCommand() = default;

    virtual void setEnabled(bool enabled) = 0;
    // Nil when the command does not take the handler (the handler is then dropped).
    virtual TargetToken addTargetWithHandler(RemoteCommandHandler handler) = 0;
    // Releases the target's handler once no invocation of it is running.
    virtual void removeTarget(const TargetToken& target) = 0;
};

class RemoteCommandCenter {
public:
    virtual ~RemoteCommandCenter() = default;

    virtual std::shared_ptr<RemoteCommand> playCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> pauseCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> togglePlayPauseCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> nextTrackCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> previousTrackCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> stopCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> changePlaybackPositionCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> changeShuffleModeCommand() = 0;
    virtual std::shared_ptr<RemoteCommand> changeRepeatModeCommand() = 0;
};

// +[MPRemoteCommandCenter sharedCommandCenter]
std::shared_ptr<RemoteCommandCenter> sharedCommandCenter();

}  // namespace quorvel::media::platform
