/*
 * Converts RepeatMode to and from the texts that the listener and setState use. The two functions
 * round-trip for all three modes, and an unknown value on either side becomes Off.
 */
#include "controls/playback_snapshot.h"

namespace quorvel::media {

std::string_view repeat_mode_text(RepeatMode mode) {
    switch (mode) {
        case RepeatMode::One: return "one";
        case RepeatMode::Queue: return "queue";
        case RepeatMode::Off: break;
    }
    return "off";
}

RepeatMode parse_repeat_mode(std::string_view text) {
    if (text == "one") {
        return RepeatMode::One;
    }
    if (text == "queue") {
        return RepeatMode::Queue;
    }
    return RepeatMode::Off;
}

}  // namespace quorvel::media
