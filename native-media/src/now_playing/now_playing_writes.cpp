#include "now_playing/now_playing_writes.h"

namespace quorvel::media {

std::mutex& now_playing_write_lock() {
    // Never destroyed: detached artwork threads may still take it at exit.
    static auto* lock = new std::mutex();
    return *lock;
}

}  // namespace quorvel::media
