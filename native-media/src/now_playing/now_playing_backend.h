// The backend over the system's now-playing and remote-command centres.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "commands/command_event_sink.h"
#include "controls/media_backend.h"
#include "now_playing/artwork_loader.h"
#include "platform/now_playing_info_center.h"
#include "platform/remote_command_center.h"

namespace quorvel::media {

class NowPlayingBackend : public MediaBackend {
public:
    // Registers the nine command handlers; the last takes over `sink`, so the
    // sink's count then equals the number of handlers. Fails, with nothing
    // left registered, when the system gives no centre, command or target.
    static std::expected<std::unique_ptr<NowPlayingBackend>, MediaControlsError> create(
        SharedCommandEventSink sink, ArtworkLauncher launch_artwork = request_artwork_load);

    std::expected<void, MediaControlsError> publish_state(
        const PlaybackSnapshot& snapshot) override;
    // Removes the handlers (a command is disabled once no backend of the
    // process has one on it), then marks playback stopped and clears the
    // information.
    void shutdown_backend() override;

private:
    // The command is kept so that removal does not depend on the centre.
    struct CommandTarget {
        std::size_t index;  // in registration order
        std::shared_ptr<platform::RemoteCommand> command;
        platform::TargetToken token;
    };

    explicit NowPlayingBackend(ArtworkLauncher launch_artwork)
        : launch_artwork_(std::move(launch_artwork)) {}

    bool needs_rebuild(const PlaybackSnapshot& snapshot, double duration_secs) const;
    void rebuild(platform::NowPlayingInfoCenter& centre, const PlaybackSnapshot& snapshot,
                 double duration_secs);
    void remove_targets();

    std::vector<CommandTarget> registered_targets_;
    std::optional<TrackMetadata> last_metadata_;
    double last_duration_secs_ =
        -1.0;  // differs from every snapshot's, so the first publish rebuilds
    ArtworkLauncher launch_artwork_;
};

std::expected<std::unique_ptr<MediaBackend>, MediaControlsError> create_now_playing_backend(
    SharedCommandEventSink sink);

}  // namespace quorvel::media
