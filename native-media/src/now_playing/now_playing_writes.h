// What the backends of the process and their artwork threads share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvel::media {

// Raised at the start of every rebuild; an artwork load of an older
// generation discards its image.
inline std::atomic<std::uint64_t> artwork_generation{0};

// Held around every change of the now-playing information, so that a
// generation check and its write, and each read-modify-write, are atomic.
std::mutex& now_playing_write_lock();

}  // namespace quorvel::media
