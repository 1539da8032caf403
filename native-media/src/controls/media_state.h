// The state JavaScript passes to setState, as read, and how it becomes the
// snapshot a backend publishes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "controls/playback_snapshot.h"

namespace quorvel::media {

struct JsTrack {
    std::string id;
    std::string title;
    std::string artist;
    std::vector<std::string> artists;
    std::string album;
    std::string thumbnail;
};

struct JsMediaState {
    std::optional<JsTrack> track;
    bool is_playing = false;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool can_seek = false;
    double current_time = 0.0;
    double duration_seconds = 0.0;
    double volume = 0.0;
    std::string repeat_mode;
    bool shuffle_enabled = false;
};

// The service page of a track; empty for an empty id.
std::string watch_url(const std::string& id);

// Fails with a message naming the field when a time cannot be a TimeSpan: a
// currentTime that is negative, not finite or at least 2^64 s, or a finite
// durationSeconds of at least 2^64 s. A durationSeconds that is not finite or
// not above 0 is no duration.
std::expected<PlaybackSnapshot, std::string> build_playback_snapshot(JsMediaState state);

}  // namespace quorvel::media
