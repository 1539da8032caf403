// The class methods that give the shared centres. The simulator has its own,
// which can take the system away and keeps a journal of the calls.
#include "platform/now_playing_info_center.h"
#include "platform/remote_command_center.h"
#include "platform/standin/now_playing_info_center.h"
#include "platform/standin/remote_command_center.h"

namespace quorvel::media::platform {

// Both retain nothing: the stand-in centres live as long as the process.

std::shared_ptr<RemoteCommandCenter> sharedCommandCenter() {
    return std::shared_ptr<RemoteCommandCenter>(std::shared_ptr<void>(),
                                                &standin::command_center());
}

std::shared_ptr<NowPlayingInfoCenter> defaultCenter() {
    return std::shared_ptr<NowPlayingInfoCenter>(std::shared_ptr<void>(),
                                                 &standin::now_playing_center());
}

}  // namespace quorvel::media::platform
