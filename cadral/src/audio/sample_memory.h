// Room for long sample vectors. A block of a megabyte or more is mapped from
// the system for its vector alone and unmapped when the vector frees it: the
// C allocator keeps freed blocks of that size in its per-thread arenas for the
// rest of the process, so a few renders on the host's worker threads would
// leave hundreds of megabytes resident. The whole huge pages of a mapping are
// asked for before it is touched: where page faults are costly (virtual
// machines), a whole track's worth of 4 KiB faults can take longer than the
// work on the samples. Its last part, shorter than a huge page, keeps small
// pages, so that a block held for long costs what it holds.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <vector>

// Sanitizer builds take sample blocks from the heap (see map_sample_block).
// g++ says so with a macro, clang through a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define CADRAL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CADRAL_ADDRESS_SANITIZER 1
#endif
#endif

namespace cadral {

// Blocks from this size on are mapped; smaller ones come from operator new.
inline constexpr std::size_t mapped_block_bytes = std::size_t{1} << 20;

// Maps `bytes` of memory rounded up to whole pages; throws std::bad_alloc
// when the system refuses.
void* map_sample_block(std::size_t bytes);
// Unmaps a block of map_sample_block with the same `bytes`.
void unmap_sample_block(void* block, std::size_t bytes) noexcept;

// Stateless: any two are equal, and vectors move their blocks between them.
template <typename T>
struct SampleAllocator {
    using value_type = T;

    SampleAllocator() = default;
    template <typename U>
    SampleAllocator(const SampleAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mapped_block_bytes) {
            return static_cast<T*>(::operator new(bytes));
        }
        return static_cast<T*>(map_sample_block(bytes));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < mapped_block_bytes) {
            ::operator delete(block);
        } else {
            unmap_sample_block(block, bytes);
        }
    }

    template <typename U>
    bool operator==(const SampleAllocator<U>&) const noexcept {
        return true;
    }
};

// The samples of one channel, or any other long run of samples.
using SampleVector = std::vector<float, SampleAllocator<float>>;

// An owned copy of exactly the samples given.
SampleVector copy_samples(std::span<const float> samples);

}  // namespace cadral
