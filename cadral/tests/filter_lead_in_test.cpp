#include <gtest/gtest.h>

#include <vector>

#include "audio/buffer.h"
#include "dsp/filters.h"
#include "test_support.h"

namespace cadral {
namespace {

// A stage given the stream's own past goes on from it exactly as if it had
// filtered past and buffer in one run, instead of starting from rest.
TEST(FilterLeadInTest, StagesRunOnFromTheLeadIn) {
    const std::uint32_t rate = 44100;
    AudioBuffer whole{{copy_samples(sine(13230, 55.0, rate, 0.5)),
                       copy_samples(sine(13230, 3000.0, rate, 0.3, 1.0))},
                      rate};
    const std::size_t lead = 4410;
    FilterStage high_pass;
    high_pass.frequency_automation = {{0.0f, 20.0f, CurveShape::Linear}};
    high_pass.q = 0.70710677f;
    high_pass.kind = FilterKind::HighPass;
    FilterStage low_pass = high_pass;
    low_pass.frequency_automation = {{0.0f, 18000.0f, CurveShape::Linear}};
    low_pass.kind = FilterKind::LowPass;
    const std::vector<FilterStage> stages{high_pass, low_pass};

    AudioBuffer in_one_run = whole;
    ASSERT_TRUE(apply_filter_stages(in_one_run, stages, 32));
    const std::size_t rest = whole.frame_count() - lead;
    AudioBuffer lead_in = copy_frame_window(whole, 0, lead);
    AudioBuffer buffer = copy_frame_window(whole, lead, rest);
    ASSERT_TRUE(apply_filter_stages(buffer, stages, 32, &lead_in));
    EXPECT_EQ(lead_in.channels, copy_frame_window(in_one_run, 0, lead).channels);
    EXPECT_EQ(buffer.channels, copy_frame_window(in_one_run, lead, rest).channels);
}

}  // namespace
}  // namespace cadral
