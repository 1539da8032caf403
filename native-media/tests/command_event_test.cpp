/*
 * Checks make_js_event against a table of command alternatives. Each maps to a type string plus at
 * most one of three optional fields: a number, a shuffle flag or a repeat-mode name, in that
 * order. SetPosition's seconds and nanoseconds combine into one number, so {12, 500000000} gives
 * 12.5, and an unknown command's text is not carried over.
 */
#include <gtest/gtest.h>

#include "commands/media_command_event.h"

namespace quorvel::media {
namespace {

TEST(MakeJsEventTest, EveryMemberHasItsTypeAndAtMostOneValue) {
    struct Case {
        MediaCommandEvent event;
        JsCommandEvent expected;
    };
    const Case cases[] = {
        {command::Play{}, {"play", {}, {}, {}}},
        {command::Pause{}, {"pause", {}, {}, {}}},
        {command::Toggle{}, {"play-pause", {}, {}, {}}},
        {command::Stop{}, {"stop", {}, {}, {}}},
        {command::Next{}, {"next", {}, {}, {}}},
        {command::Previous{}, {"previous", {}, {}, {}}},
        {command::SetPosition{{12, 500'000'000}}, {"seek", 12.5, {}, {}}},
        {command::SeekBy{-5.0}, {"seek-relative", -5.0, {}, {}}},
        {command::SetVolume{0.5}, {"set-volume", 0.5, {}, {}}},
        {command::SetShuffle{true}, {"set-shuffle", {}, true, {}}},
        {command::SetShuffle{false}, {"set-shuffle", {}, false, {}}},
        {command::SetRepeatMode{RepeatMode::Off}, {"set-repeat-mode", {}, {}, "off"}},
        {command::SetRepeatMode{RepeatMode::One}, {"set-repeat-mode", {}, {}, "one"}},
        {command::SetRepeatMode{RepeatMode::Queue}, {"set-repeat-mode", {}, {}, "queue"}},
        {command::UnknownCommand{"Raise volume"}, {"unknown", {}, {}, {}}},
        {command::Raise{}, {"raise", {}, {}, {}}},
        {command::Quit{}, {"quit", {}, {}, {}}},
    };
    for (const Case& c : cases) {
        // Streaming the expected type names the failing row.
        EXPECT_EQ(make_js_event(c.event), c.expected) << c.expected.type;
    }
}

}  // namespace
}  // namespace quorvel::media
