#include "now_playing/artwork_loader.h"

#include <new>
#include <system_error>
#include <thread>

#include "now_playing/now_playing_writes.h"
#include "platform/artwork.h"
#include "platform/now_playing_info_center.h"

namespace quorvel::media {

void load_artwork(const ArtworkJob& job) {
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

void start_artwork_thread(ArtworkJob job) {
    try {
        std::thread([job = std::move(job)] {
            try {
                load_artwork(job);
            } catch (const std::bad_alloc&) {
                // An image too large to hold is an image not shown.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no artwork: the rest of the information stands.
    }
}

}  // namespace quorvel::media
