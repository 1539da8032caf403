// Filter stages of any kind, curve and setting over short buffers at any
// rate the buffers allow.
#include <optional>
#include <vector>

#include "dsp/filters.h"
#include "filter_input.h"
#include "fuzz_input.h"

// Each run builds one buffer of one to three identical channels and applies the stages once,
// ignoring the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::uint32_t rate =
        data.ConsumeBool() ? 44100 : data.ConsumeIntegralInRange<std::uint32_t>(1, 200000);
    const std::size_t channels = data.ConsumeIntegralInRange<std::size_t>(1, 3);
    const std::size_t frames = data.ConsumeIntegralInRange<std::size_t>(0, 4096);
    // Half the runs draw an interval from 0 to 64, the rest any 64-bit value, the largest
    // included.
    const std::uint64_t update_interval = data.ConsumeBool()
                                              ? data.ConsumeIntegralInRange<std::uint64_t>(0, 64)
                                              : data.ConsumeIntegral<std::uint64_t>();
    const std::vector<cadral::FilterStage> stages = fuzz::filter_stages(data, 4);
    // Drawn last because fuzz::samples consumes all remaining bytes; every channel gets the same
    // copy.
    const cadral::SampleVector mono = cadral::copy_samples(fuzz::samples(data, frames));
    auto buffer =
        cadral::build_audio_buffer(std::vector<cadral::SampleVector>(channels, mono), rate);
    // A rate or channel set that build_audio_buffer refuses ends the run without filtering.
    if (!buffer) {
        return 0;
    }
    (void)cadral::apply_filter_stages(*buffer, stages, update_interval);
    return 0;
}
