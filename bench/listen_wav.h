// A small reader of the WAV files the listening bench takes music from:
// 16- and 24-bit PCM and 32-bit float, plain or extensible, read whole.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "audio/buffer.h"

namespace listen {

// A track, or why it could not be read.
using WavRead = std::variant<cadral::AudioBuffer, std::string>;

namespace wav_detail {

// Builds a value from `bytes` little-endian bytes, starting from the last so that it ends in the
// high bits. For example, 0x34 0x12 gives 0x1234. At most 4 bytes fit.
inline std::uint32_t le(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

// Converts one sample to float. Full-scale integers map into [-1, 1); for example, 16-bit 0x8000
// gives -32768 / 32768 = -1.0.
inline float sample_at(const unsigned char* p, int bits, bool is_float) {
    if (is_float) {
        float value;
        // memcpy copies the bytes as they lie, because a sample inside the file data need not be
        // aligned for a float.
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    if (bits == 16) {
        return static_cast<float>(static_cast<std::int16_t>(le(p, 2))) / 32768.0f;
    }
    // Shifting left by 8 puts the 24-bit sign bit at bit 31, and the signed division by 256 brings
    // the value back down with its sign. Bytes 00 00 80 give 0x80000000, which is -2147483648,
    // then -8388608, then -1.0.
    const auto raw = static_cast<std::int32_t>(le(p, 3) << 8);  // 24 bits, sign at the top
    return static_cast<float>(raw / 256) / 8388608.0f;
}

}  // namespace wav_detail

// Files over 1 GiB are refused: a bench reads tracks, not archives.
inline WavRead read_wav(const std::string& path) {
    using namespace wav_detail;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "cannot open";
    }
    file.seekg(0, std::ios::end);
    // The size comes from seeking to the end, so the whole file is loaded with one read.
    const auto size = static_cast<std::size_t>(file.tellg());
    if (size > (std::size_t{1} << 30)) {
        return "larger than 1 GiB";
    }
    file.seekg(0);
    std::vector<unsigned char> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // The size check runs first, so the header comparisons never read past a short file. Chunks
    // begin after the 12-byte RIFF header.
    if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return "not a WAV file";
    }
    int format = 0, bits = 0;
    std::uint32_t channels = 0, rate = 0, block = 0;
    const unsigned char* data = nullptr;
    std::size_t data_size = 0;
    // Each chunk has a 4-byte id and a 4-byte length. A later fmt or data chunk replaces an
    // earlier one.
    for (std::size_t at = 12; at + 8 <= size;) {
        const unsigned char* chunk = bytes.data() + at;
        const std::size_t length = le(chunk + 4, 4);
        // The body is clamped to the bytes actually present, so a length running past the end of
        // the file reads no further.
        const std::size_t body = std::min(length, size - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && body >= 16) {
            format = static_cast<int>(le(chunk + 8, 2));
            channels = le(chunk + 10, 2);
            rate = le(chunk + 12, 4);
            block = le(chunk + 20, 2);
            bits = static_cast<int>(le(chunk + 22, 2));
            // 0xFFFE marks the extensible format. Its sub-format starts 24 bytes into the body,
            // and its first two bytes hold the plain code, 1 or 3.
            if (format == 0xFFFE && body >= 26) {
                format = static_cast<int>(le(chunk + 32, 2));  // the sub-format's first field
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            data_size = body;
        }
        // RIFF pads chunks to an even length, so an odd length skips one more byte.
        at += 8 + length + (length & 1);
    }
    // In WAV format codes, 1 is integer PCM and 3 is IEEE float.
    const bool is_float = format == 3 && bits == 32;
    const bool is_pcm = format == 1 && (bits == 16 || bits == 24);
    // The block check keeps block at least one whole sample per channel. Frames therefore never
    // divides by zero, and each sample read stays inside its frame.
    if (!data || channels == 0 || channels > 8 || rate == 0 || (!is_float && !is_pcm) ||
        block < channels * static_cast<std::uint32_t>(bits / 8)) {
        return "not 16/24-bit PCM or 32-bit float with 1 to 8 channels";
    }
    // A trailing partial frame is dropped. For example, 10 data bytes with a block of 4 give 2
    // frames.
    const std::size_t frames = data_size / block;
    cadral::AudioBuffer buffer{
        std::vector<cadral::SampleVector>(channels, cadral::SampleVector(frames)), rate};
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float x = sample_at(data + i * block + c * (bits / 8), bits, is_float);
            // Samples that are not finite, such as NaN or infinity, become silence.
            buffer.channels[c][i] = std::isfinite(x) ? x : 0.0f;
        }
    }
    return buffer;
}

}  // namespace listen
