/*
 * Publishes playback snapshots to the system's now-playing centre and routes remote commands to an
 * event sink. create registers one handler per entry of commands and counts handlers per command
 * in a process-wide table, so a command is disabled only when no backend still uses it.
 * publish_state rebuilds the track information only when the metadata or duration changed; a
 * rebuild bumps the shared artwork generation and may start a cover load. It then updates the
 * playback state and, when information is present, the elapsed time and rate. Every write to the
 * centre holds now_playing_write_lock, which artwork loads also take.
 */
#include "now_playing/now_playing_backend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "commands/command_blocks.h"
#include "now_playing/now_playing_writes.h"

namespace quorvel::media {

namespace {

using platform::NowPlayingInfo;
using platform::NowPlayingPlaybackState;
using platform::RemoteCommandCenter;

// An entry's index in commands is its slot in CommandUsers::counts and the index each
// CommandTarget keeps for removal.
struct CommandRegistration {
    std::shared_ptr<platform::RemoteCommand> (RemoteCommandCenter::*getter)();
    platform::RemoteCommandHandler (*make_handler)(SharedCommandEventSink);
};

// Registration order.
constexpr std::array<CommandRegistration, 9> commands = {{
    {&RemoteCommandCenter::playCommand, &make_simple_command_handler<make_play_event>},
    {&RemoteCommandCenter::pauseCommand, &make_simple_command_handler<make_pause_event>},
    {&RemoteCommandCenter::togglePlayPauseCommand, &make_simple_command_handler<make_toggle_event>},
    {&RemoteCommandCenter::nextTrackCommand, &make_simple_command_handler<make_next_event>},
    {&RemoteCommandCenter::previousTrackCommand, &make_simple_command_handler<make_previous_event>},
    {&RemoteCommandCenter::stopCommand, &make_simple_command_handler<make_stop_event>},
    {&RemoteCommandCenter::changePlaybackPositionCommand,
     &make_payload_command_handler<&invoke_position_command_block>},
    {&RemoteCommandCenter::changeShuffleModeCommand,
     &make_payload_command_handler<&invoke_shuffle_command_block>},
    {&RemoteCommandCenter::changeRepeatModeCommand,
     &make_payload_command_handler<&invoke_repeat_command_block>},
}};

// How many handlers the backends of the process have on each command (by
// index in `commands`). A command is disabled only when its last handler
// goes, so that stopping one instance leaves another's commands working.
struct CommandUsers {
    std::mutex mutex;
    std::array<std::size_t, commands.size()> counts{};
};

CommandUsers& command_users() {
    static CommandUsers users;
    return users;
}

MediaControlsError unavailable(std::string what) {
    return MediaControlsError{MediaControlsError::Kind::Unavailable, std::move(what)};
}

std::string joined_artists(const std::vector<std::string>& artists) {
    std::string text;
    for (std::size_t i = 0; i < artists.size(); ++i) {
        if (i > 0) {
            text.append(", ");
        }
        text.append(artists[i]);
    }
    return text;
}

NowPlayingInfo track_information(const std::optional<TrackMetadata>& metadata,
                                 double duration_secs) {
    static const TrackMetadata no_track;
    const TrackMetadata& track = metadata ? *metadata : no_track;
    NowPlayingInfo info;
    info.emplace(platform::MPMediaItemPropertyTitle, track.title);
    info.emplace(platform::MPMediaItemPropertyArtist, joined_artists(track.artists));
    info.emplace(platform::MPMediaItemPropertyAlbumTitle, track.album);
    info.emplace(platform::MPMediaItemPropertyPlaybackDuration, duration_secs);
    return info;
}

NowPlayingPlaybackState playback_state(const PlaybackSnapshot& snapshot) {
    if (!snapshot.metadata) {
        return NowPlayingPlaybackState::Stopped;
    }
    return snapshot.is_playing ? NowPlayingPlaybackState::Playing : NowPlayingPlaybackState::Paused;
}

void update_playback(platform::NowPlayingInfoCenter& centre, const PlaybackSnapshot& snapshot,
                     double duration_secs) {
    // The lock is held from the state write through the read-modify-write of the information. A
    // rebuild or an artwork load therefore cannot replace the dictionary between the read and the
    // write-back and have its change lost.
    std::lock_guard lock(now_playing_write_lock());
    centre.setPlaybackState(playback_state(snapshot));
    auto info = centre.nowPlayingInfo();
    // When the centre holds no information, only the state is set, and elapsed time and rate are
    // not written into an empty dictionary.
    if (!info) {
        return;
    }
    double elapsed = snapshot.position.as_seconds();
    // A duration of zero means unknown and leaves elapsed unclamped; otherwise position 185 s with
    // duration 180 s publishes 180.
    if (duration_secs > 0.0) {
        elapsed = std::min(elapsed, duration_secs);
    }
    (*info)[std::string(platform::MPNowPlayingInfoPropertyElapsedPlaybackTime)] = elapsed;
    (*info)[std::string(platform::MPNowPlayingInfoPropertyPlaybackRate)] =
        snapshot.is_playing ? 1.0 : 0.0;
    centre.setNowPlayingInfo(std::move(info));
}

}  // namespace

std::expected<std::unique_ptr<NowPlayingBackend>, MediaControlsError> NowPlayingBackend::create(
    SharedCommandEventSink sink, ArtworkLauncher launch_artwork) {
    auto centre = platform::sharedCommandCenter();
    if (!centre) {
        return std::unexpected(unavailable("no remote command centre"));
    }
    std::unique_ptr<NowPlayingBackend> backend(new NowPlayingBackend(std::move(launch_artwork)));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const CommandRegistration& registration = commands[i];
        // Every handler but the last gets a copy of sink and the last takes it by move, so the
        // loop never copies from a moved-from sink.
        bool last = i + 1 == commands.size();
        platform::RemoteCommandHandler handler =
            registration.make_handler(last ? std::move(sink) : sink);
        auto command = ((*centre).*registration.getter)();
        // Handlers already registered for earlier commands are removed first, so a failed create
        // leaves nothing registered.
        if (!command) {
            backend->remove_targets();
            return std::unexpected(unavailable("no remote command"));
        }
        CommandUsers& users = command_users();
        // Enabling, adding and counting happen under one lock, so another backend's remove_targets
        // cannot see a zero count in between and disable the command.
        std::unique_lock lock(users.mutex);
        command->setEnabled(true);
        platform::TargetToken token = command->addTargetWithHandler(std::move(handler));
        if (!token) {
            // The enable is undone only when no other backend has a handler here; with a count of
            // 2 the command stays enabled.
            if (users.counts[i] == 0) {
                command->setEnabled(false);
            }
            // The lock is released first because remove_targets takes the same mutex, which is not
            // recursive.
            lock.unlock();
            backend->remove_targets();
            return std::unexpected(unavailable("a remote command refused its handler"));
        }
        users.counts[i] += 1;
        backend->registered_targets_.push_back(
            CommandTarget{i, std::move(command), std::move(token)});
    }
    return backend;
}

std::expected<void, MediaControlsError> NowPlayingBackend::publish_state(
    const PlaybackSnapshot& snapshot) {
    auto centre = platform::defaultCenter();
    if (!centre) {
        return std::unexpected(
            MediaControlsError{MediaControlsError::Kind::PublishFailed, "no now-playing centre"});
    }
    double duration_secs = snapshot.duration ? snapshot.duration->as_seconds() : 0.0;
    // The rebuild comes before update_playback, so the elapsed time and rate land in the newly
    // written information.
    if (needs_rebuild(snapshot, duration_secs)) {
        rebuild(*centre, snapshot, duration_secs);
    }
    update_playback(*centre, snapshot, duration_secs);
    return {};
}

// Durations closer than one machine epsilon count as equal, so a changed duration alone, with
// unchanged metadata, is enough to rebuild.
bool NowPlayingBackend::needs_rebuild(const PlaybackSnapshot& snapshot,
                                      double duration_secs) const {
    // Field by field in declaration order: id, title, artists, album, cover, url.
    return last_metadata_ != snapshot.metadata ||
           std::abs(last_duration_secs_ - duration_secs) > std::numeric_limits<double>::epsilon();
}

void NowPlayingBackend::rebuild(platform::NowPlayingInfoCenter& centre,
                                const PlaybackSnapshot& snapshot, double duration_secs) {
    NowPlayingInfo info = track_information(snapshot.metadata, duration_secs);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(now_playing_write_lock());
        // fetch_add returns the old value, so a counter at 4 gives this rebuild 5. Because the
        // bump and the write share one lock, a load of generation 4 has either written its image
        // before this point or sees 5 and discards the image.
        generation = artwork_generation.fetch_add(1) + 1;
        centre.setNowPlayingInfo(std::move(info));
    }
    if (snapshot.metadata && !snapshot.metadata->cover_url.empty()) {
        // The load is launched after the lock is released, because a load takes the same lock to
        // write its image.
        launch_artwork_(ArtworkJob{snapshot.metadata->cover_url, generation});
    }
    last_metadata_ = snapshot.metadata;
    last_duration_secs_ = duration_secs;
}

void NowPlayingBackend::shutdown_backend() {
    // The handlers are removed even when the information centre is gone.
    remove_targets();
    auto centre = platform::defaultCenter();
    if (!centre) {
        return;
    }
    std::lock_guard lock(now_playing_write_lock());
    centre->setPlaybackState(NowPlayingPlaybackState::Stopped);
    centre->setNowPlayingInfo(std::nullopt);
}

void NowPlayingBackend::remove_targets() {
    CommandUsers& users = command_users();
    std::lock_guard lock(users.mutex);
    for (CommandTarget& target : registered_targets_) {
        target.command->removeTarget(target.token);
        // The decrement happens under the same mutex as create's increments, and the last backend
        // on a command disables it.
        if (--users.counts[target.index] == 0) {
            target.command->setEnabled(false);
        }
    }
    registered_targets_.clear();
}

std::expected<std::unique_ptr<MediaBackend>, MediaControlsError> create_now_playing_backend(
    SharedCommandEventSink sink) {
    return NowPlayingBackend::create(std::move(sink));
}

}  // namespace quorvel::media
