#include "audio/sample_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace cadral {
namespace {

// Growing past the size from which blocks are mapped, copying and moving
// keep every sample; mapped blocks come zeroed.
TEST(SampleMemoryTest, VectorsKeepTheirSamplesAcrossTheMappingSize) {
    const std::size_t count = 3 * mapped_block_bytes / sizeof(float) + 5;
    SampleVector grown;
    std::vector<float> plain;
    for (std::size_t i = 0; i < count; ++i) {
        grown.push_back(static_cast<float>(i % 1013));
        plain.push_back(static_cast<float>(i % 1013));
    }
    const SampleVector copied = copy_samples(plain);
    EXPECT_TRUE(std::ranges::equal(grown, plain));
    EXPECT_EQ(copied, grown);

    SampleVector moved = std::move(grown);
    EXPECT_EQ(moved, copied);
    moved.resize(count + mapped_block_bytes);
    EXPECT_TRUE(std::ranges::equal(std::span(moved).first(count), plain));
    EXPECT_TRUE(std::ranges::all_of(std::span(moved).subspan(count),
                                    [](float sample) { return sample == 0.0f; }));
    moved.resize(10);
    moved.shrink_to_fit();
    EXPECT_EQ(moved, (SampleVector{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A touched sample makes its own page resident, never a huge page reaching
// past the block's end: held blocks cost what they hold.
TEST(SampleMemoryTest, TheLastSampleOfABlockKeepsOnlyItsPageResident) {
#if defined(CADRAL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "sanitizer builds take sample blocks from the heap";
#endif
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {std::size_t{1'050'112}, 5 * mapped_block_bytes + 4}) {
        SampleAllocator<float> allocator;
        const std::size_t count = bytes / sizeof(float);
        float* block = allocator.allocate(count);
        block[count - 1] = 1.0f;
        std::vector<unsigned char> resident((bytes + page - 1) / page);
        ASSERT_EQ(mincore(block, bytes, resident.data()), 0);
        EXPECT_EQ(std::ranges::count_if(resident,
                                        [](unsigned char page_state) { return page_state & 1; }),
                  1)
            << bytes << " bytes";
        allocator.deallocate(block, count);
    }
}

}  // namespace
}  // namespace cadral
