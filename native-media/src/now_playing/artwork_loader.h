// Loading a cover image off the JavaScript thread and adding it to the
// now-playing information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::media {

struct ArtworkJob {
    std::string url;
    std::uint64_t generation;  // of the rebuild that started the load
};

// The body of a load. Adds the image only while no newer rebuild has
// happened and the information is still published; reads nothing when
// either is already untrue.
void load_artwork(const ArtworkJob& job);

// Runs loads on at most `max_threads` threads of its own. Only the newest
// request waits for a thread: every rebuild makes the loads of older ones
// useless. A thread ends as soon as nothing waits, so only a load blocked in
// its read outlives the requests it served.
class ArtworkLoader {
public:
    using Load = std::function<void(const ArtworkJob&)>;

    ArtworkLoader(Load load, std::size_t max_threads);

    // Never blocks on a load. Replaces the request still waiting, if any; the
    // job is dropped when no thread runs and none can be started.
    void request(ArtworkJob job);

private:
    struct Shared;
    static void run_loads(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;  // threads hold it too
};

// Hands the job to the process's loader, which runs load_artwork.
void request_artwork_load(ArtworkJob job);

// How a backend starts its loads (tests run them when they choose).
using ArtworkLauncher = std::function<void(ArtworkJob)>;

}  // namespace quorvel::media
