// Loading a cover image off the JavaScript thread and adding it to the
// now-playing information.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::media {

struct ArtworkJob {
    std::string url;
    std::uint64_t generation;  // of the rebuild that started the load
};

// The body of an artwork thread. Adds the image only while no newer rebuild
// has happened and the information is still published.
void load_artwork(const ArtworkJob& job);

// Runs load_artwork on a detached thread; the job is dropped when no thread
// can be started.
void start_artwork_thread(ArtworkJob job);

// How a backend starts its loads (tests run them when they choose).
using ArtworkLauncher = std::function<void(ArtworkJob)>;

}  // namespace quorvel::media
