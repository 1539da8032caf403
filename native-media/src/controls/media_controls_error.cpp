/*
 * Turns a subsystem error into the message shown to JavaScript. Each kind gets a fixed prefix
 * followed by the error text, except Unsupported, which has its own sentence and ignores the text.
 */
#include "controls/media_controls_error.h"

namespace quorvel::media {

std::string format_media_controls_error(const MediaControlsError& error) {
    switch (error.kind) {
        case MediaControlsError::Kind::Unavailable:
            return "media controls unavailable: " + error.text;
        case MediaControlsError::Kind::PublishFailed:
            return "failed to publish state: " + error.text;
        case MediaControlsError::Kind::InvalidConfiguration:
            return "invalid configuration: " + error.text;
        // Unsupported, like any value outside the enum, falls through to the fixed message after
        // the switch.
        case MediaControlsError::Kind::Unsupported: break;
    }
    return "media controls are not supported on this platform";
}

}  // namespace quorvel::media
