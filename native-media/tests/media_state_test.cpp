/*
 * Tests the conversions behind the published media state. time_span_from_seconds splits a double
 * into whole seconds and nanoseconds rounded half to even, and refuses values outside 0 up to
 * below 2^64. build_playback_snapshot turns a JsMediaState into the snapshot to publish: it
 * chooses the artists, builds a watch URL from the track id, keeps the duration only when finite
 * and positive, and names the field of any refused time. parse_repeat_mode matches lower-case
 * names exactly, and the last test checks the display texts of MediaControlsError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls/media_controls_error.h"
#include "controls/media_state.h"

namespace quorvel::media {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TimeSpanTest, ConvertsSecondsWithNanosecondsRoundedHalfToEven) {
    struct Case {
        double seconds;
        std::uint64_t whole;
        std::uint32_t nanos;
    };
    // -0.0 counts as zero, not as a negative time. 0.9999999999 is 999999999.9 ns, which rounds up
    // to 1e9 and carries to 1 s 0 ns. 18446744073709549568 is the largest double below 2^64 and
    // still converts, and 5e-324 is the smallest positive double, rounding to 0 ns.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {12.5, 12, 500'000'000},
        {0.0009765625, 0, 976'562},    // 976562.5 ns: tie goes to even
        {0.0029296875, 0, 2'929'688},  // 2929687.5 ns: tie goes to even
        // No ties, though their products in doubles are: the exact value decides.
        {1.5e-9, 0, 1},                      // just below 1.5 ns
        {2.5e-9, 0, 3},                      // just above 2.5 ns
        {251.3219993445, 251, 321'999'345},  // just above 321999344.5 ns
        {1e-10, 0, 0},
        {5e-324, 0, 0},
        {0.9999999999, 1, 0},  // carry into the seconds
        {18446744073709549568.0, 18446744073709549568ull, 0},
    };
    for (const Case& c : cases) {
        auto span = time_span_from_seconds(c.seconds);
        ASSERT_TRUE(span) << c.seconds;
        EXPECT_EQ(span->seconds, c.whole) << c.seconds;
        EXPECT_EQ(span->nanoseconds, c.nanos) << c.seconds;
    }
}

TEST(TimeSpanTest, RefusesWhatNoSpanCanHold) {
    // Any negative value is refused, even -5e-324, which would round to 0 ns; 2^64 itself is the
    // first value out of range.
    for (double seconds : {-1.0, -5e-324, nan, inf, -inf, 18446744073709551616.0}) {
        EXPECT_FALSE(time_span_from_seconds(seconds)) << seconds;
    }
}

TEST(TimeSpanTest, SecondsValueAddsTheNanoseconds) {
    // Compared exactly, so the conversion must land on the very same double as each literal.
    EXPECT_EQ((TimeSpan{0, 976'562}.as_seconds()), 0.000976562);
    EXPECT_EQ((TimeSpan{12, 500'000'000}.as_seconds()), 12.5);
}

// Builds an otherwise default state that carries only the given track.
JsMediaState state_with_track(JsTrack track) {
    JsMediaState state;
    state.track = std::move(track);
    return state;
}

TEST(PlaybackSnapshotTest, ArtistsComeFromTheListThenTheSingleArtist) {
    struct Case {
        std::vector<std::string> artists;
        std::string artist;
        std::vector<std::string> published;
    };
    // A non-empty artists list wins. Otherwise a non-empty single artist becomes a one-element
    // list, and an empty one gives no artists.
    const Case cases[] = {
        {{}, "A", {"A"}},
        {{}, "", {}},
        {{"B", "C"}, "A", {"B", "C"}},
    };
    for (const Case& c : cases) {
        auto snapshot = build_playback_snapshot(
            state_with_track(JsTrack{"id", "t", c.artist, c.artists, "al", "th"}));
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->metadata->artists, c.published);
    }
}

TEST(PlaybackSnapshotTest, CopiesTheTrackAndBuildsItsWatchUrl) {
    auto snapshot = build_playback_snapshot(
        state_with_track(JsTrack{"a&b c", "T", "", {"X"}, "Al", "https://c/1.jpg"}));
    ASSERT_TRUE(snapshot);
    const TrackMetadata& m = *snapshot->metadata;
    EXPECT_EQ(m.id, "a&b c");
    EXPECT_EQ(m.title, "T");
    EXPECT_EQ(m.album, "Al");
    EXPECT_EQ(m.cover_url, "https://c/1.jpg");
    // The id goes into the URL as it stands, so a&b c appears literally after the query key.
    EXPECT_TRUE(m.url.ends_with("/watch?v=a&b c"));
    EXPECT_TRUE(m.url.starts_with("https://"));

    // A track with an empty id gets an empty URL, while a state with no track gets no metadata at
    // all.
    auto no_id = build_playback_snapshot(state_with_track(JsTrack{}));
    EXPECT_EQ(no_id->metadata->url, "");
    EXPECT_FALSE(build_playback_snapshot(JsMediaState{})->metadata);
}

TEST(PlaybackSnapshotTest, DurationOnlyWhenFiniteAndPositive) {
    struct Case {
        double seconds;
        std::optional<TimeSpan> duration;
    };
    // 5e-324 is positive and finite, so a duration is kept even though it rounds to 0 s 0 ns.
    const Case cases[] = {
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {5e-324, TimeSpan{0, 0}},
        {200.5, TimeSpan{200, 500'000'000}},
    };
    for (const Case& c : cases) {
        JsMediaState state;
        state.duration_seconds = c.seconds;
        auto snapshot = build_playback_snapshot(state);
        ASSERT_TRUE(snapshot) << c.seconds;
        EXPECT_EQ(snapshot->duration, c.duration) << c.seconds;
    }
}

TEST(PlaybackSnapshotTest, TimesNoSpanCanHoldAreRefusedByName) {
    struct Case {
        double current_time;
        double duration_seconds;
        const char* message;
    };
    // Each message names the JavaScript field in backticks and prints the value, NaN and inf
    // included. The valid currentTime of 1 in the last row isolates the failing durationSeconds,
    // and a duration of 0 is simply left out rather than refused.
    const Case cases[] = {
        {-1.0, 0.0, "`currentTime` must be a time from 0 below 2^64 seconds, got -1"},
        {nan, 0.0, "`currentTime` must be a time from 0 below 2^64 seconds, got NaN"},
        {inf, 0.0, "`currentTime` must be a time from 0 below 2^64 seconds, got inf"},
        {1.0, 18446744073709551616.0,
         "`durationSeconds` must be a time from 0 below 2^64 seconds, got 18446744073709551616"},
    };
    for (const Case& c : cases) {
        JsMediaState state;
        state.current_time = c.current_time;
        state.duration_seconds = c.duration_seconds;
        auto snapshot = build_playback_snapshot(state);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(), c.message);
    }
}

TEST(PlaybackSnapshotTest, CopiesTheFlagsAndParsesTheRepeatMode) {
    // Only the fields set here are expected true; the remaining flags publish their defaults as
    // false, and a position of 3 s becomes {3, 0}.
    JsMediaState state;
    state.is_playing = true;
    state.can_go_next = true;
    state.can_seek = true;
    state.volume = 0.25;
    state.current_time = 3.0;
    auto snapshot = build_playback_snapshot(state);
    EXPECT_TRUE(snapshot->is_playing);
    EXPECT_TRUE(snapshot->can_go_next);
    EXPECT_FALSE(snapshot->can_go_previous);
    EXPECT_TRUE(snapshot->can_seek);
    EXPECT_FALSE(snapshot->shuffle);
    EXPECT_EQ(snapshot->volume, 0.25);
    EXPECT_EQ(snapshot->position, (TimeSpan{3, 0}));

    // Matching is exact and case-sensitive: anything other than one or queue, including empty
    // text, One, Queue and all, falls back to Off.
    const std::pair<const char*, RepeatMode> modes[] = {
        {"one", RepeatMode::One}, {"queue", RepeatMode::Queue}, {"off", RepeatMode::Off},
        {"", RepeatMode::Off},    {"One", RepeatMode::Off},     {"Queue", RepeatMode::Off},
        {"all", RepeatMode::Off},
    };
    for (auto [text, mode] : modes) {
        EXPECT_EQ(parse_repeat_mode(text), mode) << text;
    }
}

TEST(MediaControlsErrorTest, DisplayTexts) {
    using Kind = MediaControlsError::Kind;
    // Each kind puts its own prefix before the detail; Unsupported with an empty detail gives a
    // fixed sentence instead.
    EXPECT_EQ(format_media_controls_error({Kind::Unavailable, "x"}),
              "media controls unavailable: x");
    EXPECT_EQ(format_media_controls_error({Kind::PublishFailed, "x"}),
              "failed to publish state: x");
    EXPECT_EQ(format_media_controls_error({Kind::InvalidConfiguration, "x"}),
              "invalid configuration: x");
    EXPECT_EQ(format_media_controls_error({Kind::Unsupported, ""}),
              "media controls are not supported on this platform");
}

}  // namespace
}  // namespace quorvel::media
