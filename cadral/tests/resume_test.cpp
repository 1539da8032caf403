#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/buffer.h"
#include "dsp/renderer.h"
#include "test_support.h"

namespace cadral {
namespace {

// A player rounding a resume position to a frame resumes on the frame after
// the last one the buffer used: for an unstretched side its start frame
// plus the buffer's length, whatever way start and length round.
TEST(ResumeTest, ResumesOnTheFrameAfterTheBuffer) {
    struct Case {
        std::uint32_t rate;
        double start_frames, duration_frames;
        float tempo_ratio;
    };
    const Case cases[] = {
        {44100, 44100.4, 88200.4, 1.0f},  // the sum rounds up, the parts down
        {44100, 44100.6, 88200.6, 1.0f},  // the sum rounds down, the parts up
        {48000, 96000.3, 192000.45, 1.0f}, {22050, 11025.3, 44100.3, 1.0f},
        {8000, 4000.45, 16000.45, 1.0f},   {44100, 44100.4, 88200.4, 1.02f},
        {48000, 96000.3, 96000.3, 0.97f},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, start " << c.start_frames << ", duration "
                     << c.duration_frames << ", ratio " << c.tempo_ratio);
        const AudioBuffer silence{std::vector<SampleVector>(1, SampleVector(c.rate * 10)), c.rate};
        TransitionPlan plan;
        plan.duration = c.duration_frames / c.rate;
        plan.channels = 1;
        plan.sample_rate = c.rate;
        plan.outgoing_start = plan.incoming_start = c.start_frames / c.rate;
        plan.outgoing_tempo_ratio = plan.incoming_tempo_ratio = c.tempo_ratio;
        const auto rendered = render_transition_plan(engine, silence, silence, plan);
        ASSERT_TRUE(rendered.has_value());
        const std::size_t start = frame_at(plan.incoming_start, c.rate);
        const std::size_t used = c.tempo_ratio == 1.0f
                                     ? rendered->audio.frame_count()
                                     : frame_at(rendered->incoming_consumed, c.rate);
        EXPECT_EQ(frame_at(rendered->incoming_resume, c.rate), start + used);
        EXPECT_EQ(frame_at(rendered->outgoing_resume, c.rate), start + used);
        // Consumed stays in seconds: the duration, times the ratio when stretched.
        EXPECT_EQ(rendered->incoming_consumed, plan.duration * static_cast<double>(c.tempo_ratio));
    }
}

}  // namespace
}  // namespace cadral
