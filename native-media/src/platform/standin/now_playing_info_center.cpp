#include "platform/standin/now_playing_info_center.h"

#include <string>
#include <utility>

#include "platform/standin/system_state.h"

namespace quorvel::media::platform::standin {

void StandInNowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
    record_call("MPNowPlayingInfoCenter", "setPlaybackState:" + std::to_string(static_cast<unsigned long>(state)));
    std::lock_guard lock(mutex_);
    state_ = state;
}

std::optional<NowPlayingInfo> StandInNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void StandInNowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
    record_call("MPNowPlayingInfoCenter", info ? "setNowPlayingInfo:" : "setNowPlayingInfo:nil");
    std::optional<NowPlayingInfo> replaced;  // freed after the lock is let go
    std::lock_guard lock(mutex_);
    replaced = std::exchange(info_, std::move(info));
}

NowPlayingPlaybackState StandInNowPlayingInfoCenter::playbackState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

StandInNowPlayingInfoCenter& now_playing_center() {
    // Never destroyed, like the system's own default centre.
    static auto* centre = new StandInNowPlayingInfoCenter();
    return *centre;
}

}  // namespace quorvel::media::platform::standin

namespace quorvel::media::platform {

std::shared_ptr<NowPlayingInfoCenter> defaultCenter() {
    if (!standin::system_available()) {
        return nullptr;
    }
    return std::shared_ptr<NowPlayingInfoCenter>(std::shared_ptr<void>(), &standin::now_playing_center());
}

}  // namespace quorvel::media::platform
