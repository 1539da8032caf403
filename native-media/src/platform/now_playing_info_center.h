// The system's now-playing centre (MediaPlayer's MPNowPlayingInfoCenter),
// reduced to the calls the backend makes. Each call is safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/artwork.h"

namespace quorvel::media::platform {

// MPNowPlayingPlaybackState.
enum class NowPlayingPlaybackState : unsigned long {
    Unknown = 0,
    Playing = 1,
    Paused = 2,
    Stopped = 3,
    Interrupted = 4
};

// An entry of the now-playing dictionary: NSString, NSNumber or MPMediaItemArtwork.
using NowPlayingValue = std::variant<std::string, double, std::shared_ptr<const MediaItemArtwork>>;
// The immutable dictionary the centre holds; copies are independent.
using NowPlayingInfo = std::map<std::string, NowPlayingValue, std::less<>>;

inline constexpr std::string_view MPMediaItemPropertyTitle = "MPMediaItemPropertyTitle";
inline constexpr std::string_view MPMediaItemPropertyArtist = "MPMediaItemPropertyArtist";
inline constexpr std::string_view MPMediaItemPropertyAlbumTitle = "MPMediaItemPropertyAlbumTitle";
inline constexpr std::string_view MPMediaItemPropertyPlaybackDuration =
    "MPMediaItemPropertyPlaybackDuration";
inline constexpr std::string_view MPMediaItemPropertyArtwork = "MPMediaItemPropertyArtwork";
inline constexpr std::string_view MPNowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr std::string_view MPNowPlayingInfoPropertyPlaybackRate =
    "MPNowPlayingInfoPropertyPlaybackRate";

class NowPlayingInfoCenter {
public:
    virtual ~NowPlayingInfoCenter() = default;

    virtual void setPlaybackState(NowPlayingPlaybackState state) = 0;
    virtual std::optional<NowPlayingInfo> nowPlayingInfo() const = 0;
    virtual void setNowPlayingInfo(std::optional<NowPlayingInfo> info) = 0;
};

// +[MPNowPlayingInfoCenter defaultCenter]
std::shared_ptr<NowPlayingInfoCenter> defaultCenter();

}  // namespace quorvel::media::platform
