/*
 * Tests NowPlayingBackend against the standin platform. Creating a backend registers nine remote
 * commands whose handlers forward system-fired events into a recording sink. publish_state turns
 * each PlaybackSnapshot into the published now-playing information and playback state. A rebuild
 * advances the global artwork_generation, and a rebuild with a cover hands an ArtworkJob to the
 * injected callback, so load_artwork adds an image only while its generation is the newest. The
 * fixture creates the backend in SetUp and shuts it down in TearDown, while the call journal
 * checks the order of platform calls during registration and shutdown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "image_fixtures.h"
#include "now_playing/now_playing_backend.h"
#include "now_playing/now_playing_writes.h"
#include "platform/standin/simulator.h"
#include "recording_channel.h"

namespace quorvel::media {
namespace {

namespace standin = platform::standin;
using platform::NowPlayingPlaybackState;
using platform::RemoteCommandEvent;

// The command getter names, in the order the backend registers and removes them; the tests build
// their expected journal lines from this order.
constexpr const char* getters[] = {
    "playCommand",
    "pauseCommand",
    "togglePlayPauseCommand",
    "nextTrackCommand",
    "previousTrackCommand",
    "stopCommand",
    "changePlaybackPositionCommand",
    "changeShuffleModeCommand",
    "changeRepeatModeCommand",
};

// Only the title, artists and cover vary; the id, album and last field are fixed, so a rebuild
// test can change exactly one input at a time.
TrackMetadata track(std::string title, std::vector<std::string> artists = {"A"},
                    std::string cover = "") {
    return TrackMetadata{"id1",   std::move(title), std::move(artists),
                         "Album", std::move(cover), "u"};
}

// When duration is not given it stays unset, and the backend treats it as 0.0 both when publishing
// and when deciding whether to rebuild.
PlaybackSnapshot snapshot(std::optional<TrackMetadata> metadata, double position = 0.0,
                          std::optional<double> duration = std::nullopt, bool playing = true) {
    PlaybackSnapshot s;
    s.metadata = std::move(metadata);
    // The position is dereferenced without a check, so callers pass only values that convert.
    s.position = *time_span_from_seconds(position);
    if (duration) {
        s.duration = time_span_from_seconds(*duration);
    }
    s.is_playing = playing;
    return s;
}

// A missing key records a failure naming the key and returns a static "<missing>" string, so the
// caller still gets a valid reference. number() then throws std::bad_variant_access on it, which
// gtest reports as a failure rather than a crash.
const platform::NowPlayingValue& entry(const platform::NowPlayingInfo& info, std::string_view key) {
    auto found = info.find(key);
    EXPECT_NE(found, info.end()) << key;
    static const platform::NowPlayingValue missing = std::string("<missing>");
    return found == info.end() ? missing : found->second;
}

// std::get throws when the value holds a different alternative, so a key published with the wrong
// type fails the test.
std::string text(const platform::NowPlayingInfo& info, std::string_view key) {
    return std::get<std::string>(entry(info, key));
}

double number(const platform::NowPlayingInfo& info, std::string_view key) {
    return std::get<double>(entry(info, key));
}

// After shutdown the info centre holds no information, which records a failure here; the empty map
// it returns makes each later lookup fail by key.
platform::NowPlayingInfo published() {
    auto info = standin::now_playing_view().info;
    EXPECT_TRUE(info);
    return info.value_or(platform::NowPlayingInfo{});
}

class NowPlayingBackendTest : public ::testing::Test {
protected:
    // The artwork callback only stores jobs, so each test decides whether and when load_artwork
    // runs and with which job.
    void SetUp() override {
        auto sink = testing::recording_sink(events_);
        // The weak reference is taken before the sink is moved into create, so tests can count the
        // backend's references and see when they are released.
        sink_ = sink;
        auto created = NowPlayingBackend::create(std::move(sink),
                                                 [this](ArtworkJob job) { jobs_.push_back(job); });
        ASSERT_TRUE(created);
        backend_ = std::move(*created);
    }

    // Tests that reset backend_ themselves skip this, so a destroyed backend is never shut down
    // again.
    void TearDown() override {
        if (backend_) {
            backend_->shutdown_backend();
        }
    }

    // How many rebuilds one publish caused.
    std::uint64_t rebuilds_of(const PlaybackSnapshot& s) {
        // artwork_generation is advanced once per rebuild, so the difference across one publish is
        // the number of rebuilds it caused.
        std::uint64_t before = artwork_generation.load();
        EXPECT_TRUE(backend_->publish_state(s));
        return artwork_generation.load() - before;
    }

    std::shared_ptr<testing::RecordedEvents> events_ = std::make_shared<testing::RecordedEvents>();
    std::weak_ptr<const CommandEventSink> sink_;
    std::vector<ArtworkJob> jobs_;
    std::unique_ptr<NowPlayingBackend> backend_;
};

// The SetUp backend is shut down first so that only the new backend's calls are journalled.
// Afterwards each command has exactly one target, which shows the first backend's shutdown removed
// its own.
TEST_F(NowPlayingBackendTest, RegistersTheNineCommandsInOrderEnabled) {
    backend_->shutdown_backend();
    standin::open_call_journal();
    backend_ = *NowPlayingBackend::create(testing::recording_sink(events_), [](ArtworkJob) {});
    std::vector<std::string> expected;
    for (const char* getter : getters) {
        expected.push_back(std::string(getter) + " setEnabled:YES");
        expected.push_back(std::string(getter) + " addTargetWithHandler:");
    }
    EXPECT_EQ(standin::close_call_journal(), expected);
    for (const char* getter : getters) {
        auto view = standin::remote_command_view(getter);
        EXPECT_TRUE(view->enabled) << getter;
        EXPECT_EQ(view->targets, 1u) << getter;
    }
}

TEST_F(NowPlayingBackendTest, EveryHandlerHoldsOneReferenceOfTheSink) {
    // The fixture's copy was moved into create, so a count of 9 is one reference per registered
    // command.
    EXPECT_EQ(sink_.use_count(), 9);
}

TEST_F(NowPlayingBackendTest, CommandsFiredByTheSystemReachTheSink) {
    struct Case {
        const char* getter;
        RemoteCommandEvent event;
        std::vector<JsCommandEvent> sent;
    };
    // The cases show the conversions: 0.0009765625 s is 976562.5 ns and arrives as 0.000976562; a
    // negative position is clamped to 0.0; NaN and 1e20 send nothing. Shuffle 0 maps to false and
    // 2 to true; repeat 0, 1 and 2 map to "off", "one" and "queue", and 3 falls back to "off".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"playCommand", {}, {{"play", {}, {}, {}}}},
        {"pauseCommand", {}, {{"pause", {}, {}, {}}}},
        {"togglePlayPauseCommand", {}, {{"play-pause", {}, {}, {}}}},
        {"nextTrackCommand", {}, {{"next", {}, {}, {}}}},
        {"previousTrackCommand", {}, {{"previous", {}, {}, {}}}},
        {"stopCommand", {}, {{"stop", {}, {}, {}}}},
        {"changePlaybackPositionCommand", {.positionTime = 12.5}, {{"seek", 12.5, {}, {}}}},
        {"changePlaybackPositionCommand",
         {.positionTime = 0.0009765625},
         {{"seek", 0.000976562, {}, {}}}},
        {"changePlaybackPositionCommand", {.positionTime = -3.0}, {{"seek", 0.0, {}, {}}}},
        {"changePlaybackPositionCommand", {.positionTime = nan}, {}},
        {"changePlaybackPositionCommand", {.positionTime = 1e20}, {}},
        {"changeShuffleModeCommand", {.shuffleType = 0}, {{"set-shuffle", {}, false, {}}}},
        {"changeShuffleModeCommand", {.shuffleType = 2}, {{"set-shuffle", {}, true, {}}}},
        {"changeRepeatModeCommand", {.repeatType = 0}, {{"set-repeat-mode", {}, {}, "off"}}},
        {"changeRepeatModeCommand", {.repeatType = 1}, {{"set-repeat-mode", {}, {}, "one"}}},
        {"changeRepeatModeCommand", {.repeatType = 2}, {{"set-repeat-mode", {}, {}, "queue"}}},
        {"changeRepeatModeCommand", {.repeatType = 3}, {{"set-repeat-mode", {}, {}, "off"}}},
    };
    // Every firing reaches exactly one target, even when the handler drops the event and the sink
    // receives nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(standin::fire_remote_command(c.getter, c.event), 1u);
        EXPECT_EQ(events_->take(), c.sent) << c.getter;
    }
}

// Only metadata and duration count. An absent duration equals 0.0, so a second publish with no
// track is unchanged. Position and playing never rebuild, while duration 200 to 200.5, an extra
// artist, a new title or losing the track each rebuild once.
TEST_F(NowPlayingBackendTest, RebuildsOnlyWhenMetadataOrDurationChange) {
    EXPECT_EQ(rebuilds_of(snapshot(std::nullopt)), 1u);  // the first publish always rebuilds
    EXPECT_EQ(rebuilds_of(snapshot(std::nullopt)), 0u);  // no duration twice: both 0.0
    EXPECT_EQ(rebuilds_of(snapshot(track("T"), 0.0, 200.0)), 1u);
    EXPECT_EQ(rebuilds_of(snapshot(track("T"), 0.0, 200.0)), 0u);
    EXPECT_EQ(rebuilds_of(snapshot(track("T"), 50.0, 200.0, false)),
              0u);  // position and state alone
    EXPECT_EQ(rebuilds_of(snapshot(track("T"), 50.0, 200.5)), 1u);
    EXPECT_EQ(rebuilds_of(snapshot(track("T", {"A", "B"}), 50.0, 200.5)), 1u);
    EXPECT_EQ(rebuilds_of(snapshot(track("U", {"A", "B"}), 50.0, 200.5)), 1u);
    EXPECT_EQ(rebuilds_of(snapshot(std::nullopt, 50.0, 200.5)), 1u);
}

// The title is set to the expected joined text, so one string checks both fields. Artists are
// joined with ", ", and an empty list gives "".
TEST_F(NowPlayingBackendTest, ARebuildPublishesTheTrackWithJoinedArtists) {
    struct Case {
        std::vector<std::string> artists;
        const char* joined;
    };
    const Case cases[] = {{{"A", "B"}, "A, B"}, {{}, ""}, {{"Solo"}, "Solo"}};
    for (const Case& c : cases) {
        backend_->publish_state(snapshot(track(c.joined, c.artists), 0.0, 180.0));
        auto info = published();
        EXPECT_EQ(text(info, platform::MPMediaItemPropertyTitle), c.joined);
        EXPECT_EQ(text(info, platform::MPMediaItemPropertyArtist), c.joined);
        EXPECT_EQ(text(info, platform::MPMediaItemPropertyAlbumTitle), "Album");
        EXPECT_EQ(number(info, platform::MPMediaItemPropertyPlaybackDuration), 180.0);
    }
}

// Without a track the state is Stopped even though the snapshot says playing, yet the rate still
// follows is_playing.
TEST_F(NowPlayingBackendTest, NoTrackPublishesEmptyTextsAndStopped) {
    backend_->publish_state(snapshot(std::nullopt, 7.0, std::nullopt, true));
    auto view = standin::now_playing_view();
    EXPECT_EQ(view.state, NowPlayingPlaybackState::Stopped);
    EXPECT_EQ(text(*view.info, platform::MPMediaItemPropertyTitle), "");
    EXPECT_EQ(text(*view.info, platform::MPMediaItemPropertyArtist), "");
    EXPECT_EQ(text(*view.info, platform::MPMediaItemPropertyAlbumTitle), "");
    EXPECT_EQ(number(*view.info, platform::MPMediaItemPropertyPlaybackDuration), 0.0);
    EXPECT_EQ(number(*view.info, platform::MPNowPlayingInfoPropertyPlaybackRate), 1.0);
}

TEST_F(NowPlayingBackendTest, StateAndRateFollowPlaying) {
    struct Case {
        bool has_track;
        bool playing;
        NowPlayingPlaybackState state;
        double rate;
    };
    // The rate depends only on playing; the state is Stopped whenever there is no track.
    const Case cases[] = {
        {true, true, NowPlayingPlaybackState::Playing, 1.0},
        {true, false, NowPlayingPlaybackState::Paused, 0.0},
        {false, true, NowPlayingPlaybackState::Stopped, 1.0},
        {false, false, NowPlayingPlaybackState::Stopped, 0.0},
    };
    for (const Case& c : cases) {
        backend_->publish_state(
            snapshot(c.has_track ? std::optional(track("T")) : std::nullopt, 1.0, 10.0, c.playing));
        auto view = standin::now_playing_view();
        EXPECT_EQ(view.state, c.state);
        EXPECT_EQ(number(*view.info, platform::MPNowPlayingInfoPropertyPlaybackRate), c.rate);
    }
}

// Elapsed time is the position capped by a known duration: 250 with duration 200 gives 200, 250
// without a duration stays 250, and 12.5 is below the cap.
TEST_F(NowPlayingBackendTest, ElapsedTimeIsCappedByTheDuration) {
    backend_->publish_state(snapshot(track("T"), 250.0, 200.0));
    EXPECT_EQ(number(published(), platform::MPNowPlayingInfoPropertyElapsedPlaybackTime), 200.0);
    backend_->publish_state(snapshot(track("T"), 250.0));
    EXPECT_EQ(number(published(), platform::MPNowPlayingInfoPropertyElapsedPlaybackTime), 250.0);
    backend_->publish_state(snapshot(track("T"), 12.5, 200.0));
    EXPECT_EQ(number(published(), platform::MPNowPlayingInfoPropertyElapsedPlaybackTime), 12.5);
}

// Generations g to g+2: the first publish rebuilds with cover a; the second changes only the
// position and does not rebuild; the third rebuilds with no cover and starts no job; the fourth
// rebuilds with cover b. The two jobs are therefore two generations apart.
TEST_F(NowPlayingBackendTest, ARebuildWithACoverStartsOneLoadOfItsGeneration) {
    backend_->publish_state(snapshot(track("T", {"A"}, "file:///a.png")));
    backend_->publish_state(snapshot(track("T", {"A"}, "file:///a.png"), 30.0));
    backend_->publish_state(snapshot(track("T", {"A"}, "")));
    backend_->publish_state(snapshot(track("T", {"A"}, "file:///b.png")));
    ASSERT_EQ(jobs_.size(), 2u);
    EXPECT_EQ(jobs_[0].url, "file:///a.png");
    EXPECT_EQ(jobs_[1].url, "file:///b.png");
    EXPECT_EQ(jobs_[1].generation, artwork_generation.load());
    EXPECT_EQ(jobs_[1].generation, jobs_[0].generation + 2);
}

// The second publish rebuilds because the duration changes, which makes the first job stale.
TEST_F(NowPlayingBackendTest, OnlyTheLoadOfTheNewestRebuildAddsItsImage) {
    testing::ImageFile first = testing::ImageFile::png(64, 48);
    testing::ImageFile second = testing::ImageFile::png(300, 200);
    backend_->publish_state(snapshot(track("T", {"A"}, first.url())));
    backend_->publish_state(snapshot(track("T", {"A"}, second.url()), 0.0, 100.0));
    ASSERT_EQ(jobs_.size(), 2u);

    // This job's generation is no longer the newest, so the image is discarded.
    load_artwork(jobs_[0]);
    EXPECT_FALSE(published().contains(platform::MPMediaItemPropertyArtwork));

    load_artwork(jobs_[1]);
    auto info = published();
    auto artwork = std::get<std::shared_ptr<const platform::MediaItemArtwork>>(
        entry(info, platform::MPMediaItemPropertyArtwork));
    EXPECT_EQ(artwork->bounds().width, 300.0);
    EXPECT_EQ(artwork->bounds().height, 200.0);
    // The image is returned at its own 300-pixel width regardless of the 10x10 size requested.
    EXPECT_EQ(artwork->imageWithSize({10, 10})->size().width, 300.0);
    EXPECT_EQ(text(info, platform::MPMediaItemPropertyTitle), "T");  // the rest is kept

    // A later rebuild without a cover drops the image.
    backend_->publish_state(snapshot(track("U")));
    EXPECT_FALSE(published().contains(platform::MPMediaItemPropertyArtwork));
    load_artwork(jobs_[1]);
    EXPECT_FALSE(published().contains(platform::MPMediaItemPropertyArtwork));
}

TEST_F(NowPlayingBackendTest, AnImageThatDoesNotLoadLeavesNoArtwork) {
    testing::ImageFile image = testing::ImageFile::png(8, 8);
    for (std::string url : {std::string("https://example.invalid/a.png"), std::string("not a url"),
                            std::string("file:///nonexistent/cover.png")}) {
        // Each URL differs from the last one, so each publish rebuilds and appends a new job.
        backend_->publish_state(snapshot(track("T", {"A"}, url)));
        load_artwork(jobs_.back());
        EXPECT_FALSE(published().contains(platform::MPMediaItemPropertyArtwork)) << url;
    }
}

// Handlers are removed and disabled command by command in getters order, and only then are the
// playback state and the information cleared.
TEST_F(NowPlayingBackendTest, ShutdownRemovesHandlersThenClearsTheInformation) {
    testing::ImageFile image = testing::ImageFile::png(8, 8);
    backend_->publish_state(snapshot(track("T", {"A"}, image.url()), 1.0, 10.0));
    standin::open_call_journal();
    backend_->shutdown_backend();
    std::vector<std::string> expected;
    for (const char* getter : getters) {
        expected.push_back(std::string(getter) + " removeTarget:");
        expected.push_back(std::string(getter) + " setEnabled:NO");
    }
    expected.push_back("MPNowPlayingInfoCenter setPlaybackState:3");
    expected.push_back("MPNowPlayingInfoCenter setNowPlayingInfo:nil");
    EXPECT_EQ(standin::close_call_journal(), expected);

    // Releasing the last sink reference destroys the RecordingChannel, which sets closed.
    EXPECT_TRUE(sink_.expired());
    EXPECT_TRUE(events_->closed);
    EXPECT_EQ(standin::fire_remote_command("playCommand", {}), 0u);
    EXPECT_TRUE(events_->take().empty());

    // A load still running afterwards finds no information and adds nothing.
    load_artwork(jobs_.back());
    EXPECT_FALSE(standin::now_playing_view().info);
    // Resetting here makes TearDown skip a second shutdown.
    backend_.reset();
}

// The second backend adds its own targets to the same commands. Its shutdown leaves them enabled
// and leaves one target, the fixture's, which alone receives the event.
TEST_F(NowPlayingBackendTest, StoppingOneBackendLeavesTheOthersCommandsWorking) {
    auto other_events = std::make_shared<testing::RecordedEvents>();
    auto other =
        *NowPlayingBackend::create(testing::recording_sink(other_events), [](ArtworkJob) {});
    other->shutdown_backend();
    for (const char* getter : getters) {
        EXPECT_EQ(standin::remote_command_view(getter)->enabled, true) << getter;
    }
    EXPECT_EQ(standin::fire_remote_command("nextTrackCommand", {}), 1u);
    EXPECT_EQ(events_->take(), (std::vector<JsCommandEvent>{{"next", {}, {}, {}}}));
    EXPECT_TRUE(other_events->take().empty());
}

// The number of events recorded depends on timing, so the test checks only their type and that the
// sink is released once the firing thread has finished.
TEST_F(NowPlayingBackendTest, ShutdownDuringFiringsReleasesTheSinkAfterTheLastOne) {
    std::thread system([] {
        for (int i = 0; i < 200; ++i) {
            standin::fire_remote_command("playCommand", {});
        }
    });
    backend_->shutdown_backend();
    backend_.reset();
    system.join();
    EXPECT_TRUE(sink_.expired());
    EXPECT_TRUE(events_->closed);
    for (const JsCommandEvent& event : events_->take()) {
        EXPECT_EQ(event.type, "play");
    }
}

// Switches standin system availability off for its lifetime; the destructor restores it even when
// an ASSERT ends the test early.
class SystemUnavailable {
public:
    SystemUnavailable() { platform::standin::set_system_available(false); }
    ~SystemUnavailable() { platform::standin::set_system_available(true); }
};

// create fails before anything keeps the sink, so the only reference, the moved one, is gone when
// it returns.
TEST(NowPlayingBackendNilTest, NoCommandCentreFailsTheCreationAndKeepsNoReference) {
    auto events = std::make_shared<testing::RecordedEvents>();
    auto sink = testing::recording_sink(events);
    std::weak_ptr<const CommandEventSink> watch = sink;
    SystemUnavailable unavailable;
    auto created = NowPlayingBackend::create(std::move(sink));
    ASSERT_FALSE(created);
    EXPECT_EQ(format_media_controls_error(created.error()),
              "media controls unavailable: no remote command centre");
    EXPECT_TRUE(watch.expired());
}

// The failed publish does not record U as published, so publishing U again once the system is back
// still rebuilds once.
TEST_F(NowPlayingBackendTest, NoNowPlayingCentreFailsThePublishAndRetriesTheRebuild) {
    backend_->publish_state(snapshot(track("T")));
    {
        SystemUnavailable unavailable;
        auto result = backend_->publish_state(snapshot(track("U")));
        ASSERT_FALSE(result);
        EXPECT_EQ(format_media_controls_error(result.error()),
                  "failed to publish state: no now-playing centre");
    }
    EXPECT_EQ(rebuilds_of(snapshot(track("U"))), 1u);
}

}  // namespace
}  // namespace quorvel::media
