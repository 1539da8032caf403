// The remote commands a platform can report, and the record the listener
// receives for each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "controls/playback_snapshot.h"
#include "controls/time_span.h"

namespace quorvel::media {

namespace command {
struct Play {};
struct Pause {};
struct Toggle {};
struct Stop {};
struct Next {};
struct Previous {};
// A TimeSpan, so the position is non-negative and counted in whole nanoseconds.
struct SetPosition {
    TimeSpan position;
};
// A relative offset in seconds; the double can be negative.
struct SeekBy {
    double seconds;
};
struct SetVolume {
    double volume;
};
struct SetShuffle {
    bool enabled;
};
struct SetRepeatMode {
    RepeatMode mode;
};
// The text is kept here, but make_js_event sends only the kind "unknown".
struct UnknownCommand {
    std::string text;
};
struct Raise {};
struct Quit {};
}  // namespace command

using MediaCommandEvent =
    std::variant<command::Play, command::Pause, command::Toggle, command::Stop, command::Next,
                 command::Previous, command::SetPosition, command::SeekBy, command::SetVolume,
                 command::SetShuffle, command::SetRepeatMode, command::UnknownCommand,
                 command::Raise, command::Quit>;

// At most one value is present. The texts are static.
struct JsCommandEvent {
    // One of the literal type texts from make_js_event.
    std::string_view type;
    // Set for seek, seek-relative and set-volume.
    std::optional<double> number_value;
    // Set only for set-shuffle.
    std::optional<bool> bool_value;
    // Set only for set-repeat-mode.
    std::optional<std::string_view> string_value;

    friend bool operator==(const JsCommandEvent&, const JsCommandEvent&) = default;
};

// Only reads the event and returns a new record built from literals and copied values.
JsCommandEvent make_js_event(const MediaCommandEvent& event);

MediaCommandEvent make_play_event();
MediaCommandEvent make_pause_event();
MediaCommandEvent make_toggle_event();
MediaCommandEvent make_next_event();
MediaCommandEvent make_previous_event();
MediaCommandEvent make_stop_event();

}  // namespace quorvel::media
