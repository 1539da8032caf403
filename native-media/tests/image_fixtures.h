// Small image files in the temporary folder: only the headers that give
// their size, which is all the stand-in reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quorvel::media::testing {

// Owns one temporary file written from the bytes a factory gives. It can be moved but not copied,
// and the owner that still holds the path removes the file when destroyed.
class ImageFile {
public:
    static ImageFile png(std::uint32_t width, std::uint32_t height) {
        std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
        // Width, then height, follow the fixed bytes, each as four big-endian bytes; a width of
        // 640 adds 0, 0, 2, 128.
        append_big_endian(bytes, width, 4);
        append_big_endian(bytes, height, 4);
        bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
        return ImageFile(bytes, ".png");
    }

    static ImageFile gif(std::uint16_t width, std::uint16_t height) {
        std::vector<unsigned char> bytes = {'G', 'I', 'F', '8', '9', 'a'};
        // Each dimension is stored low byte first, so a width of 300 is written as 44, then 1.
        bytes.insert(bytes.end(), {static_cast<unsigned char>(width & 0xff),
                                   static_cast<unsigned char>(width >> 8),
                                   static_cast<unsigned char>(height & 0xff),
                                   static_cast<unsigned char>(height >> 8), 0, 0, 0});
        return ImageFile(bytes, ".gif");
    }

    // An APP0 segment, then a baseline start of frame.
    static ImageFile jpeg(std::uint16_t width, std::uint16_t height) {
        std::vector<unsigned char> bytes = {0xff, 0xd8, 0xff, 0xe0, 0, 6,  'J', 'F',
                                            'I',  'F',  0xff, 0xc0, 0, 11, 8};
        // Height comes before width in this layout, each as two big-endian bytes.
        append_big_endian(bytes, height, 2);
        append_big_endian(bytes, width, 2);
        bytes.insert(bytes.end(), {1, 1, 0x11, 0});
        return ImageFile(bytes, ".jpg");
    }

    // Writes the given bytes unchanged, for inputs that follow none of the formats above.
    static ImageFile raw(const std::vector<unsigned char>& bytes) {
        return ImageFile(bytes, ".bin");
    }

    // Leaves the source with an empty path, so only the new owner deletes the file.
    ImageFile(ImageFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ~ImageFile() {
        if (!path_.empty()) {
            std::filesystem::remove(path_);
        }
    }

    std::string path() const { return path_.string(); }
    std::string url() const { return "file://" + path(); }

private:
    // The name joins the process id with a per-process counter, so each fixture in a process gets
    // a distinct name, and other processes use other names.
    ImageFile(const std::vector<unsigned char>& bytes, const char* extension) {
        static std::atomic<int> next{0};
        path_ = std::filesystem::temp_directory_path() /
                ("quorvel-media-" + std::to_string(::getpid()) + "-" + std::to_string(next++) +
                 extension);
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before any reader opens it.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    static void append_big_endian(std::vector<unsigned char>& bytes, std::uint32_t value,
                                  int count) {
        // Emits the top byte first; for count 2 and value 0x1234, shifts of 8 and then 0 give
        // 0x12, then 0x34.
        for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<unsigned char>(value >> shift));
        }
    }

    std::filesystem::path path_;
};

}  // namespace quorvel::media::testing
