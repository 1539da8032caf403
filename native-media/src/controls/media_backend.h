// What a platform backend offers the SystemMediaControls class.
#pragma once

#include <expected>

#include "controls/media_controls_error.h"
#include "controls/playback_snapshot.h"

namespace quorvel::media {

class MediaBackend {
public:
    // Frees what the backend holds; neither removes handlers nor touches the
    // published information (that is shutdown_backend's job).
    virtual ~MediaBackend() = default;

    virtual std::expected<void, MediaControlsError> publish_state(
        const PlaybackSnapshot& snapshot) = 0;
    // Removes every command handler and clears the published state.
    virtual void shutdown_backend() = 0;
};

}  // namespace quorvel::media
