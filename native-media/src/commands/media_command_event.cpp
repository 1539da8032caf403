/*
 * Maps each media command to the flat record the listener receives, which has a fixed type text
 * and at most one value. Also provides the factory functions that simple command handlers store.
 * Every text is a string literal, so the string_views in a JsCommandEvent stay valid after the
 * call returns.
 */
#include "commands/media_command_event.h"

namespace quorvel::media {

namespace {

// Merges the lambdas below into one visitor. std::visit does not compile if some alternative of
// MediaCommandEvent has no matching case.
template <typename... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};

// A record with only its type set and all three values empty.
JsCommandEvent plain(std::string_view type) { return JsCommandEvent{type, {}, {}, {}}; }

}  // namespace

JsCommandEvent make_js_event(const MediaCommandEvent& event) {
    return std::visit(
        Overloaded{
            [](const command::Play&) { return plain("play"); },
            [](const command::Pause&) { return plain("pause"); },
            [](const command::Toggle&) { return plain("play-pause"); },
            [](const command::Stop&) { return plain("stop"); },
            [](const command::Next&) { return plain("next"); },
            [](const command::Previous&) { return plain("previous"); },
            [](const command::SetPosition& e) {
                // The position goes back to seconds as a double; for example, 12 s and 500000000
                // ns becomes 12.5.
                return JsCommandEvent{"seek", e.position.as_seconds(), {}, {}};
            },
            [](const command::SeekBy& e) {
                // seek-relative and set-volume pass their number on unchanged.
                return JsCommandEvent{"seek-relative", e.seconds, {}, {}};
            },
            [](const command::SetVolume& e) {
                return JsCommandEvent{"set-volume", e.volume, {}, {}};
            },
            [](const command::SetShuffle& e) {
                return JsCommandEvent{"set-shuffle", {}, e.enabled, {}};
            },
            [](const command::SetRepeatMode& e) {
                // The text comes from repeat_mode_text, so it is "off", "one" or "queue".
                return JsCommandEvent{"set-repeat-mode", {}, {}, repeat_mode_text(e.mode)};
            },
            // The text stays native: the listener only learns the kind.
            [](const command::UnknownCommand&) { return plain("unknown"); },
            [](const command::Raise&) { return plain("raise"); },
            [](const command::Quit&) { return plain("quit"); },
        },
        event);
}

// Each factory matches MakeCommandEvent, so it can be the template argument of
// make_simple_command_handler.
MediaCommandEvent make_play_event() { return command::Play{}; }
MediaCommandEvent make_pause_event() { return command::Pause{}; }
MediaCommandEvent make_toggle_event() { return command::Toggle{}; }
MediaCommandEvent make_next_event() { return command::Next{}; }
MediaCommandEvent make_previous_event() { return command::Previous{}; }
MediaCommandEvent make_stop_event() { return command::Stop{}; }

}  // namespace quorvel::media
