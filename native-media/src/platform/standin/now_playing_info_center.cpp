/*
 * Keeps the process's now-playing centre as a mutex-guarded playback state and optional
 * information dictionary, reached through now_playing_center().
 */
#include "platform/standin/now_playing_info_center.h"

#include <utility>

namespace quorvel::media::platform::standin {

void StandInNowPlayingInfoCenter::setPlaybackState(NowPlayingPlaybackState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

std::optional<NowPlayingInfo> StandInNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void StandInNowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
    // Locals are destroyed in reverse order of declaration, so this one outlives the guard, and
    // the old dictionary's destructors run with the mutex already released.
    std::optional<NowPlayingInfo> replaced;  // freed after the lock is let go
    std::lock_guard lock(mutex_);
    replaced = std::exchange(info_, std::move(info));
}

// This method is not part of the NowPlayingInfoCenter interface; it lets callers read back the
// state set through setPlaybackState.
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
