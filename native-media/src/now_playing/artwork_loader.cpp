#include "now_playing/artwork_loader.h"

#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "now_playing/now_playing_writes.h"
#include "platform/artwork.h"
#include "platform/now_playing_info_center.h"

namespace quorvel::media {

namespace {

// A cover read that hangs (a dead share, a stalled server) holds its thread
// until the read gives up, for network loads after about a minute. A newer
// cover gets a thread of its own beside the hung ones, so it waits only once
// this many reads hang at once: 16 covers that hang in a row within one read
// timeout, which takes rapid skipping through a dead server. A blocked
// thread costs a kernel task, a few pages of stack and its reserved stack
// address space.
constexpr std::size_t max_artwork_threads = 16;

bool information_published() {
    auto centre = platform::defaultCenter();
    return centre && centre->nowPlayingInfo();
}

}  // namespace

void load_artwork(const ArtworkJob& job) {
    // Stopped controls publish nothing until a rebuild, which makes the job stale.
    if (artwork_generation.load() != job.generation || !information_published()) {
        return;
    }
    auto url = platform::URLWithString(job.url);
    if (!url) {
        return;
    }
    std::shared_ptr<const platform::Image> image = platform::initWithContentsOfURL(*url);
    if (!image) {
        return;
    }
    std::lock_guard lock(now_playing_write_lock());
    if (artwork_generation.load() != job.generation) {
        return;
    }
    auto centre = platform::defaultCenter();
    if (!centre) {
        return;
    }
    auto info = centre->nowPlayingInfo();
    if (!info) {
        return;  // stopped meanwhile
    }
    // The request handler gives the loaded image whatever size is asked for.
    auto provide_artwork_image = [image](platform::Size) { return image; };
    auto artwork = platform::initWithBoundsSize(image->size(), provide_artwork_image);
    if (!artwork) {
        return;
    }
    (*info)[std::string(platform::MPMediaItemPropertyArtwork)] = std::move(artwork);
    centre->setNowPlayingInfo(std::move(info));
}

struct ArtworkLoader::Shared {
    Shared(Load load, std::size_t max_threads) : load(std::move(load)), max_threads(max_threads) {}

    Load load;
    std::size_t max_threads;
    std::mutex mutex;
    std::optional<ArtworkJob> waiting;
    std::size_t threads = 0;  // running
    std::size_t loading = 0;  // of them, inside a load
};

ArtworkLoader::ArtworkLoader(Load load, std::size_t max_threads)
    : shared_(std::make_shared<Shared>(std::move(load), max_threads)) {}

void ArtworkLoader::request(ArtworkJob job) {
    Shared& shared = *shared_;
    std::lock_guard lock(shared.mutex);
    shared.waiting = std::move(job);
    // A thread that is not inside a load takes the job before it ends.
    if (shared.threads > shared.loading || shared.threads == shared.max_threads) {
        return;
    }
    ++shared.threads;
    try {
        std::thread(run_loads, shared_).detach();
    } catch (const std::exception&) {
        --shared.threads;  // std::system_error or std::bad_alloc: no thread this time
        if (shared.threads == 0) {
            shared.waiting.reset();
        }
    }
}

void ArtworkLoader::run_loads(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    while (shared->waiting) {
        ArtworkJob job = std::move(*shared->waiting);
        shared->waiting.reset();
        ++shared->loading;
        lock.unlock();
        try {
            shared->load(job);
        } catch (const std::bad_alloc&) {
            // An image too large to hold is an image not shown.
        }
        lock.lock();
        --shared->loading;
    }
    --shared->threads;
}

void request_artwork_load(ArtworkJob job) {
    // Never destroyed: its threads may still run while the process exits.
    static auto* const loader = new ArtworkLoader(load_artwork, max_artwork_threads);
    loader->request(std::move(job));
}

}  // namespace quorvel::media
