// Cover images: Foundation's NSURL, AppKit's NSImage and MediaPlayer's
// MPMediaItemArtwork, reduced to the calls the artwork loader makes.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace quorvel::media::platform {

struct Size {
    double width = 0.0;
    double height = 0.0;
};

class Url {
public:
    virtual ~Url() = default;
};

// +[NSURL URLWithString:]: nil for a text that is no URL.
std::shared_ptr<const Url> URLWithString(std::string_view text);

class Image {
public:
    virtual ~Image() = default;
    virtual Size size() const = 0;
};

// -[NSImage initWithContentsOfURL:]: a synchronous load; nil when nothing loads.
std::shared_ptr<const Image> initWithContentsOfURL(const Url& url);

// The request block of an artwork: gives the image for a requested size.
using ArtworkRequestHandler = std::function<std::shared_ptr<const Image>(Size)>;

class MediaItemArtwork {
public:
    virtual ~MediaItemArtwork() = default;
    virtual Size bounds() const = 0;
    virtual std::shared_ptr<const Image> imageWithSize(Size size) const = 0;
};

// -[MPMediaItemArtwork initWithBoundsSize:requestHandler:]
std::shared_ptr<const MediaItemArtwork> initWithBoundsSize(Size bounds,
                                                           ArtworkRequestHandler handler);

}  // namespace quorvel::media::platform
