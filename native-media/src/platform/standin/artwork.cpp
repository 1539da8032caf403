// Stand-in image loading: no network here, so only file: URLs load.
#include "platform/artwork.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/standin/image_file.h"

namespace quorvel::media::platform {

namespace {

// The text is kept exactly as given. initWithContentsOfURL casts every Url it receives to this
// type, so only Urls made by URLWithString may reach it.
class StandInUrl : public Url {
public:
    explicit StandInUrl(std::string text) : text(std::move(text)) {}
    std::string text;
};

class StandInImage : public Image {
public:
    explicit StandInImage(Size size) : size_(size) {}
    Size size() const override { return size_; }

private:
    Size size_;
};

// imageWithSize calls the request handler on every call and keeps no image of its own.
class StandInArtwork : public MediaItemArtwork {
public:
    StandInArtwork(Size bounds, ArtworkRequestHandler handler)
        : bounds_(bounds), handler_(std::move(handler)) {}
    Size bounds() const override { return bounds_; }
    std::shared_ptr<const Image> imageWithSize(Size size) const override { return handler_(size); }

private:
    Size bounds_;
    ArtworkRequestHandler handler_;
};

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Printable ASCII without the characters a URL must escape, and whole escapes.
bool is_url_text(std::string_view text) {
    static constexpr std::string_view forbidden = " \"<>\\^`{|}";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Control characters, space and every non-ASCII byte are rejected whether char is signed
        // (caught by <= 0x20) or unsigned (caught by >= 0x7f).
        if (c <= 0x20 || c >= 0x7f || forbidden.find(c) != std::string_view::npos) {
            return false;
        }
        // A percent needs two hex digits after it: "a%2F" passes, while "a%2" and "a%zz" fail.
        // percent_decoded relies on this check.
        if (c == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) {
            return false;
        }
    }
    // An empty text gives no URL.
    return !text.empty();
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Every '%' is assumed to start a valid two-digit escape, as is_url_text checked. "%20" becomes a
// space, and i then skips both digits.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            decoded.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// The local path of a file: URL ("file:///p", "file://localhost/p", "file:/p").
std::optional<std::string> file_path(std::string_view url) {
    if (!starts_with_ignoring_case(url, "file:")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        if (starts_with_ignoring_case(rest, "localhost")) {
            rest.remove_prefix(9);
        }
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    // The query and fragment are cut off before decoding, so an escaped %3F stays part of the
    // path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    return percent_decoded(rest);
}

}  // namespace

std::shared_ptr<const Url> URLWithString(std::string_view text) {
    if (!is_url_text(text)) {
        return nullptr;
    }
    return std::make_shared<StandInUrl>(std::string(text));
}

std::shared_ptr<const Image> initWithContentsOfURL(const Url& url) {
    auto path = file_path(static_cast<const StandInUrl&>(url).text);
    if (!path) {
        return nullptr;
    }
    // Only the file's header is read; the image holds nothing but its pixel size.
    auto size = standin::read_image_size(*path);
    if (!size) {
        return nullptr;
    }
    return std::make_shared<StandInImage>(*size);
}

std::shared_ptr<const MediaItemArtwork> initWithBoundsSize(Size bounds,
                                                           ArtworkRequestHandler handler) {
    return std::make_shared<StandInArtwork>(bounds, std::move(handler));
}

}  // namespace quorvel::media::platform
