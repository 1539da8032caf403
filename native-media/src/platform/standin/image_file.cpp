/*
 * Reads just enough of an image file's header to find its pixel size. read_image_size reads the
 * first ten bytes and hands a JPEG start marker to a segment walk over the stream. Otherwise it
 * tries the GIF header, and only then reads up to 24 bytes for the PNG check. Any short read or
 * zero dimension gives none.
 */
#include "platform/standin/image_file.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace quorvel::media::platform::standin {

namespace {

using Bytes = std::array<unsigned char, 24>;

// Bytes are read most significant first: {0x01, 0x40} gives 320.
std::uint32_t big_endian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

std::optional<Size> positive(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return std::nullopt;
    }
    return Size{static_cast<double>(width), static_cast<double>(height)};
}

std::optional<Size> png_size(const Bytes& head) {
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head.data(), signature, sizeof signature) != 0 ||
        std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    // The IHDR chunk holds the width and then the height, each as a four-byte big-endian number.
    return positive(big_endian(head.data() + 16, 4), big_endian(head.data() + 20, 4));
}

std::optional<Size> gif_size(const Bytes& head) {
    if (std::memcmp(head.data(), "GIF87a", 6) != 0 && std::memcmp(head.data(), "GIF89a", 6) != 0) {
        return std::nullopt;
    }
    // GIF stores width and height little-endian: bytes 0x40 0x01 give 320.
    return positive(head[6] | (head[7] << 8), head[8] | (head[9] << 8));
}

bool is_start_of_frame(unsigned char marker) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the segments up to the first start-of-frame.
std::optional<Size> jpeg_size(std::ifstream& file) {
    // The stream goes back to just after the two-byte start marker, because the ten-byte head read
    // moved past it.
    file.seekg(2);
    unsigned char segment[9];
    while (file.read(reinterpret_cast<char*>(segment), 4)) {
        if (segment[0] != 0xff) {
            return std::nullopt;
        }
        std::uint32_t length = big_endian(segment + 2, 2);
        if (length < 2) {
            return std::nullopt;
        }
        if (is_start_of_frame(segment[1])) {
            if (!file.read(reinterpret_cast<char*>(segment + 4), 5)) {
                return std::nullopt;
            }
            // After the length come precision, height and then width, so width is read from bytes
            // 7–8 and height from bytes 5–6.
            return positive(big_endian(segment + 7, 2), big_endian(segment + 5, 2));
        }
        // The length counts its own two bytes, which were already read.
        file.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Size> read_image_size(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Bytes head{};
    if (!file.read(reinterpret_cast<char*>(head.data()), 10)) {
        return std::nullopt;
    }
    if (head[0] == 0xff && head[1] == 0xd8) {
        return jpeg_size(file);
    }
    if (auto size = gif_size(head)) {
        return size;
    }
    if (!file.read(reinterpret_cast<char*>(head.data() + 10), head.size() - 10)) {
        return std::nullopt;
    }
    return png_size(head);
}

}  // namespace quorvel::media::platform::standin
