// The stand-in now-playing centre: the playback state and the information
// dictionary, guarded for callers on several threads.
#pragma once

#include <mutex>
#include <optional>

#include "platform/now_playing_info_center.h"

namespace quorvel::media::platform::standin {

class StandInNowPlayingInfoCenter : public NowPlayingInfoCenter {
public:
    void setPlaybackState(NowPlayingPlaybackState state) override;
    std::optional<NowPlayingInfo> nowPlayingInfo() const override;
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info) override;

    NowPlayingPlaybackState playbackState() const;

private:
    mutable std::mutex mutex_;
    NowPlayingPlaybackState state_ = NowPlayingPlaybackState::Unknown;
    std::optional<NowPlayingInfo> info_;
};

// The one centre of the process.
StandInNowPlayingInfoCenter& now_playing_center();

}  // namespace quorvel::media::platform::standin
