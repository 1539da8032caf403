#include "audio/sample_memory.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace cadral {

#if defined(CADRAL_ADDRESS_SANITIZER)

// The sanitizer sees past the end of a heap block, not of a mapping: its
// builds keep sample blocks on the heap so that overruns are still reported.
void* map_sample_block(std::size_t bytes) { return ::operator new(bytes); }

void unmap_sample_block(void* block, std::size_t) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// Whole pages only: a block keeps resident no more than it holds.
std::size_t mapped_length(std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return round_up(bytes, page);
}

}  // namespace

void* map_sample_block(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::bad_alloc();
    }
    const std::size_t length = mapped_length(bytes);
    // A block that holds whole huge pages starts on a huge-page boundary, so
    // that all of them can be huge: it is mapped with room to find one, and
    // the unused ends are given back at once.
    const bool holds_huge_pages = length >= huge_page;
    const std::size_t room = holds_huge_pages ? length + huge_page : length;
    void* mapping = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t start = holds_huge_pages ? round_up(begin, huge_page) : begin;
    if (start > begin) {
        munmap(mapping, start - begin);
    }
    if (begin + room > start + length) {
        munmap(reinterpret_cast<void*>(start + length), begin + room - (start + length));
    }
    // Hints: a refusal leaves ordinary pages. Only the whole huge pages are
    // advised for them; the rest never gets one, not even where the system
    // uses them unasked, as a huge page there would be resident beyond the block.
    const std::size_t interior = length & ~(huge_page - 1);
#if defined(MADV_HUGEPAGE)
    if (interior > 0) {
        madvise(reinterpret_cast<void*>(start), interior, MADV_HUGEPAGE);
    }
#endif
#if defined(MADV_NOHUGEPAGE)
    if (length > interior) {
        madvise(reinterpret_cast<void*>(start + interior), length - interior, MADV_NOHUGEPAGE);
    }
#endif
    return reinterpret_cast<void*>(start);
}

void unmap_sample_block(void* block, std::size_t bytes) noexcept {
    munmap(block, mapped_length(bytes));
}

#endif

SampleVector copy_samples(std::span<const float> samples) {
    return SampleVector(samples.begin(), samples.end());
}

}  // namespace cadral
