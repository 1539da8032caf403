#include "audio/sample_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cadral {

void reserve_samples(std::vector<float>& samples, std::size_t count) {
    samples.reserve(count);
#if defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the allocation can be backed by one; the
    // advice is a hint, and a refusal leaves ordinary pages.
    constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
    const std::uintptr_t end = begin + samples.capacity() * sizeof(float);
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = end & ~(huge_page - 1);
    if (first < last) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

std::vector<float> copy_samples(std::span<const float> samples) {
    std::vector<float> copy;
    reserve_samples(copy, samples.size());
    copy.assign(samples.begin(), samples.end());
    return copy;
}

}  // namespace cadral
