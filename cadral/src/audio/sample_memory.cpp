#include "audio/sample_memory.h"

#include <cstdint>

#include <sys/mman.h>

// g++ says so with a macro, clang through a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define CADRAL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CADRAL_ADDRESS_SANITIZER 1
#endif
#endif

namespace cadral {

#if defined(CADRAL_ADDRESS_SANITIZER)

// The sanitizer sees past the end of a heap block, not of a mapping: its
// builds keep sample blocks on the heap so that overruns are still reported.
void* map_sample_block(std::size_t bytes) { return ::operator new(bytes); }

void unmap_sample_block(void* block, std::size_t) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

// Whole huge pages, so that the advice covers all of a block and the length
// of a mapping follows from the size asked for.
std::size_t mapped_length(std::size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

}  // namespace

void* map_sample_block(std::size_t bytes) {
    const std::size_t length = mapped_length(bytes);
    if (length < bytes || length > std::numeric_limits<std::size_t>::max() - huge_page) {
        throw std::bad_alloc();
    }
    // One huge page more than needed, so that a start on a huge-page boundary
    // lies inside; the unused ends are given back at once.
    void* mapping = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t start = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = begin + length + huge_page;
    if (start > begin) {
        munmap(mapping, start - begin);
    }
    if (end > start + length) {
        munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    }
#if defined(MADV_HUGEPAGE)
    // A hint: a refusal leaves ordinary pages.
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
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
