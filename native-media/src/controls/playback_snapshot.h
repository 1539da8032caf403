// The platform-neutral state that setState hands to a backend.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/time_span.h"

namespace quorvel::media {

enum class RepeatMode { Off = 0, One = 1, Queue = 2 };

std::string_view repeat_mode_text(RepeatMode mode);
// Byte-exact: "one" and "queue"; every other text is Off.
RepeatMode parse_repeat_mode(std::string_view text);

struct TrackMetadata {
    std::string id;
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::string cover_url;
    std::string url;

    friend bool operator==(const TrackMetadata&, const TrackMetadata&) = default;
};

struct PlaybackSnapshot {
    std::optional<TrackMetadata> metadata;
    TimeSpan position;
    std::optional<TimeSpan> duration;
    double volume = 0.0;
    bool is_playing = false;
    bool shuffle = false;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool can_seek = false;
    RepeatMode repeat = RepeatMode::Off;
};

}  // namespace quorvel::media
