/*
 * Converts the state read from JavaScript into a PlaybackSnapshot. Times become TimeSpans, a track
 * becomes TrackMetadata with a page URL and an artist list, and the repeat text becomes a
 * RepeatMode. A time out of range fails with a message naming the JavaScript key and the received
 * value; volume and flags are copied without checks.
 */
#include "controls/media_state.h"

#include <cmath>
#include <utility>

#include "types/number_form.h"

namespace quorvel::media {

namespace {

// The prefix to which watch_url appends the track id.
constexpr std::string_view watch_page = "https://music.youtube.com/watch?v=";

// For example, key currentTime with -1 gives a message naming `currentTime` and ending with -1 as
// cadral::format_f64 writes it.
std::string out_of_range_message(std::string_view key, double seconds) {
    std::string message = "`";
    message.append(key)
        .append("` must be a time from 0 below 2^64 seconds, got ")
        .append(cadral::format_f64(seconds));
    return message;
}

// The list wins over the single artist. Artists ["A","B"] with artist "C" gives ["A","B"], an
// empty list with artist "C" gives ["C"], and both empty give no artists. The chosen strings are
// moved out of the track.
std::vector<std::string> published_artists(JsTrack& track) {
    if (!track.artists.empty()) {
        return std::move(track.artists);
    }
    if (!track.artist.empty()) {
        return {std::move(track.artist)};
    }
    return {};
}

TrackMetadata to_metadata(JsTrack track) {
    TrackMetadata metadata;
    // The URL is built before the id is moved out below. In the other order, watch_url would read
    // a moved-from id.
    metadata.url = watch_url(track.id);
    metadata.artists = published_artists(track);
    metadata.id = std::move(track.id);
    metadata.title = std::move(track.title);
    metadata.album = std::move(track.album);
    metadata.cover_url = std::move(track.thumbnail);
    return metadata;
}

}  // namespace

std::string watch_url(const std::string& id) {
    if (id.empty()) {
        return {};
    }
    std::string url(watch_page);
    url.append(id);
    return url;
}

std::expected<PlaybackSnapshot, std::string> build_playback_snapshot(JsMediaState state) {
    auto position = time_span_from_seconds(state.current_time);
    if (!position) {
        return std::unexpected(out_of_range_message("currentTime", state.current_time));
    }
    // For example, durationSeconds 0 leaves the duration absent, while 215.25 gives 215 s and
    // 250000000 ns.
    std::optional<TimeSpan> duration;
    if (std::isfinite(state.duration_seconds) && state.duration_seconds > 0.0) {
        duration = time_span_from_seconds(state.duration_seconds);
        if (!duration) {
            return std::unexpected(out_of_range_message("durationSeconds", state.duration_seconds));
        }
    }
    PlaybackSnapshot snapshot;
    if (state.track) {
        snapshot.metadata = to_metadata(std::move(*state.track));
    }
    snapshot.position = *position;
    snapshot.duration = duration;
    // Volume and the flags are copied as given, with no range check.
    snapshot.volume = state.volume;
    snapshot.is_playing = state.is_playing;
    snapshot.shuffle = state.shuffle_enabled;
    snapshot.can_go_next = state.can_go_next;
    snapshot.can_go_previous = state.can_go_previous;
    snapshot.can_seek = state.can_seek;
    // A repeatMode that does not match exactly, such as "One", publishes Off.
    snapshot.repeat = parse_repeat_mode(state.repeat_mode);
    return snapshot;
}

}  // namespace quorvel::media
