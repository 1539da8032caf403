// The subsystem's own error.
#pragma once

#include <string>

namespace quorvel::media {

struct MediaControlsError {
    enum class Kind { Unavailable, PublishFailed, InvalidConfiguration, Unsupported };

    Kind kind;
    std::string text;  // empty for Unsupported
};

std::string format_media_controls_error(const MediaControlsError& error);

}  // namespace quorvel::media
