// The class methods that give the shared centres in the tests: nil while the
// simulator has taken the system away, else the stand-in centres behind
// wrappers that note each call in the journal.
#include <string>
#include <utility>

#include "platform/now_playing_info_center.h"
#include "platform/remote_command_center.h"
#include "platform/standin/now_playing_info_center.h"
#include "platform/standin/remote_command_center.h"
#include "platform/standin/system_control.h"

namespace quorvel::media::platform::standin {

// This one object is shared by record_call and both centre getters, and it is built on the first
// call.
SystemControl& system_control() {
    // Never destroyed: detached artwork threads may still call in at exit.
    static auto* control = new SystemControl();
    return *control;
}

namespace {

// Notes one call into the stand-in while the journal is open.
void record_call(std::string_view receiver, std::string_view call) {
    SystemControl& control = system_control();
    // The flag is checked before the entry is built, so a closed journal costs no allocation and
    // no lock.
    if (!control.journal_open.load()) {
        return;
    }
    std::string entry(receiver);
    entry.append(" ").append(call);
    // journal_mutex serialises appends that may come from several threads at once.
    std::lock_guard lock(control.journal_mutex);
    control.journal.push_back(std::move(entry));
}

class JournaledRemoteCommand : public RemoteCommand {
public:
    // The underlying command is looked up by getter name once, at construction. Every call is then
    // noted under that name and forwarded.
    explicit JournaledRemoteCommand(std::string_view getter)
        : getter_(getter), command_(command_center().command_by_getter(getter)) {}

    void setEnabled(bool enabled) override {
        record_call(getter_, enabled ? "setEnabled:YES" : "setEnabled:NO");
        command_->setEnabled(enabled);
    }
    TargetToken addTargetWithHandler(RemoteCommandHandler handler) override {
        record_call(getter_, "addTargetWithHandler:");
        return command_->addTargetWithHandler(std::move(handler));
    }
    void removeTarget(const TargetToken& target) override {
        record_call(getter_, "removeTarget:");
        command_->removeTarget(target);
    }

private:
    // The view refers to the string literal passed from journaled, which lasts for the whole
    // program.
    std::string_view getter_;
    std::shared_ptr<RemoteCommand> command_;
};

class JournaledRemoteCommandCenter : public RemoteCommandCenter {
public:
    std::shared_ptr<RemoteCommand> playCommand() override { return journaled("playCommand"); }
    std::shared_ptr<RemoteCommand> pauseCommand() override { return journaled("pauseCommand"); }
    std::shared_ptr<RemoteCommand> togglePlayPauseCommand() override {
        return journaled("togglePlayPauseCommand");
    }
    std::shared_ptr<RemoteCommand> nextTrackCommand() override {
        return journaled("nextTrackCommand");
    }
    std::shared_ptr<RemoteCommand> previousTrackCommand() override {
        return journaled("previousTrackCommand");
    }
    std::shared_ptr<RemoteCommand> stopCommand() override { return journaled("stopCommand"); }
    std::shared_ptr<RemoteCommand> changePlaybackPositionCommand() override {
        return journaled("changePlaybackPositionCommand");
    }
    std::shared_ptr<RemoteCommand> changeShuffleModeCommand() override {
        return journaled("changeShuffleModeCommand");
    }
    std::shared_ptr<RemoteCommand> changeRepeatModeCommand() override {
        return journaled("changeRepeatModeCommand");
    }

private:
    // Each getter call builds a new wrapper, so two calls for the same command give distinct
    // objects.
    static std::shared_ptr<RemoteCommand> journaled(std::string_view getter) {
        return std::make_shared<JournaledRemoteCommand>(getter);
    }
};

class JournaledNowPlayingInfoCenter : public NowPlayingInfoCenter {
public:
    void setPlaybackState(NowPlayingPlaybackState state) override {
        // The state is journaled as its number; Stopped gives "MPNowPlayingInfoCenter
        // setPlaybackState:3".
        record_call(receiver,
                    "setPlaybackState:" + std::to_string(static_cast<unsigned long>(state)));
        now_playing_center().setPlaybackState(state);
    }
    // Reads are not journaled, so the journal shows only writes.
    std::optional<NowPlayingInfo> nowPlayingInfo() const override {
        return now_playing_center().nowPlayingInfo();
    }
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info) override {
        // Clearing and setting are told apart: nullopt is journaled as nil.
        record_call(receiver, info ? "setNowPlayingInfo:" : "setNowPlayingInfo:nil");
        now_playing_center().setNowPlayingInfo(std::move(info));
    }

private:
    static constexpr std::string_view receiver = "MPNowPlayingInfoCenter";
};

}  // namespace

}  // namespace quorvel::media::platform::standin

namespace quorvel::media::platform {

std::shared_ptr<RemoteCommandCenter> sharedCommandCenter() {
    // Availability is read on every call, so clearing it makes the next getter return nil while
    // wrappers already handed out keep forwarding.
    if (!standin::system_control().available.load()) {
        return nullptr;
    }
    return std::make_shared<standin::JournaledRemoteCommandCenter>();
}

std::shared_ptr<NowPlayingInfoCenter> defaultCenter() {
    if (!standin::system_control().available.load()) {
        return nullptr;
    }
    // Each call gives a fresh wrapper, but every wrapper forwards to the single centre from
    // now_playing_center(), so a state set through one can be read through another.
    return std::make_shared<standin::JournaledNowPlayingInfoCenter>();
}

}  // namespace quorvel::media::platform
