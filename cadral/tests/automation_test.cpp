/*
 * Checks the automation layer. It covers evaluating one curve segment and a cursor walking a
 * curve, normalising point lists, and building sweep curves. It also covers the per-strategy
 * filter stages and gain envelopes, fade ramps written into a buffer, and gain curves applied to
 * an engine's gain buffer. positions_of and values_of project a point list into plain vectors, so
 * each case can compare a whole curve with one equality.
 */
#include "dsp/automation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "planner/config.h"
#include "planner/engine.h"
#include "test_support.h"

namespace cadral {
namespace {

using Points = std::vector<AutomationPoint>;

std::vector<float> positions_of(const Points& points) {
    std::vector<float> positions;
    for (const AutomationPoint& point : points) {
        positions.push_back(point.position);
    }
    return positions;
}

std::vector<float> values_of(const Points& points) {
    std::vector<float> values;
    for (const AutomationPoint& point : points) {
        values.push_back(point.value);
    }
    return values;
}

TEST(AutomationCurve, SegmentShapesInTheMiddleAndAtTheEnds) {
    struct Case {
        CurveShape shape;
        float from;
        float to;
        float t;
        float expected;
        float tolerance;
    };
    // Worked values at t = 0.5 unless noted: smoothstep at 0.25 is 3t²−2t³ = 0.1875−0.03125; sine
    // is sin(π/4); inverse cosine is 1−cos(π/4); exponential 20→180 gives √3600 = 60; logistic
    // 18000→400 gives √(18000·400) ≈ 2683.28.
    const Case cases[] = {
        {CurveShape::Linear, 0.0f, 10.0f, 0.5f, 5.0f, 0.0f},
        {CurveShape::Smoothstep, 0.0f, 1.0f, 0.25f, 0.15625f, 0.0f},
        {CurveShape::Sine, 0.0f, 1.0f, 0.5f, 0.70710677f, 1e-7f},
        {CurveShape::InverseCosine, 0.0f, 1.0f, 0.5f, 0.29289323f, 1e-7f},
        {CurveShape::Exponential, 20.0f, 180.0f, 0.5f, 60.0f, 1e-4f},  // geometric mean
        {CurveShape::Exponential, 0.0f, 180.0f, 0.5f, 90.0f, 0.0f},    // linear from 0
        {CurveShape::Logistic, 18000.0f, 400.0f, 0.5f, 2683.28f, 0.1f},
        {CurveShape::Logistic, 18000.0f, 400.0f, 0.0f, 18000.0f, 0.01f},
        {CurveShape::Logistic, 18000.0f, 400.0f, 1.0f, 400.0f, 0.01f},
        {CurveShape::Logistic, -1.0f, 1.0f, 0.5f, 0.0f, 1e-6f},  // linear through 0
    };
    for (const Case& c : cases) {
        // The segment's shape comes from its first point; the end point's shape is never read
        // here.
        const Points points{{0.0f, c.from, c.shape}, {1.0f, c.to, CurveShape::Linear}};
        EXPECT_NEAR(evaluate_curve_segment(points, 0, c.t), c.expected, c.tolerance)
            << "shape " << static_cast<int>(c.shape) << " at " << c.t;
    }
}

TEST(AutomationCurve, HoldsOutsideItsPointsAndJumpsOverTinySpans) {
    // The third point sits one float epsilon after the second, making the 0.6 span too small to
    // interpolate across.
    const Points points{{0.2f, 2.0f, CurveShape::Linear},
                        {0.6f, 4.0f, CurveShape::Linear},
                        {0.6f + 1.1920929e-7f, 8.0f, CurveShape::Linear}};
    CurveCursor cursor{points};
    // Before the first point the curve holds the first value.
    EXPECT_EQ(evaluate_curve_at(cursor, 0.0f), 2.0f);
    // 0.4 is halfway from 0.2 to 0.6, so linear gives (2+4)/2 = 3.
    EXPECT_EQ(evaluate_curve_at(cursor, 0.4f), 3.0f);
    EXPECT_EQ(evaluate_curve_segment(points, 1, 0.0f), 8.0f);  // span within epsilon
    // Past the last point the value holds, and the cursor rests on the final index.
    EXPECT_EQ(evaluate_curve_at(cursor, 1.0f), 8.0f);
    EXPECT_EQ(cursor.index, 2u);
    // A NaN position also yields the held last value instead of propagating NaN.
    EXPECT_EQ(evaluate_curve_at(cursor, std::numeric_limits<float>::quiet_NaN()), 8.0f);
}

TEST(AutomationCurve, NormalisingClampsAndSortsStably) {
    // An empty list becomes one point at position 0 with value 1.
    EXPECT_EQ(positions_of(normalize_automation_points({})), (std::vector<float>{0.0f}));
    EXPECT_EQ(values_of(normalize_automation_points({})), (std::vector<float>{1.0f}));

    // Positions clamp into [0, 1] (1.5 to 1, −0.2 to 0) before sorting, and each shape stays with
    // its own point.
    const Points sorted = normalize_automation_points({{1.5f, 1.0f, CurveShape::Sine},
                                                       {-0.2f, 2.0f, CurveShape::Logistic},
                                                       {0.5f, 3.0f, CurveShape::Linear}});
    EXPECT_EQ(positions_of(sorted), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(values_of(sorted), (std::vector<float>{2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(sorted[0].shape, CurveShape::Logistic);
    EXPECT_EQ(sorted[2].shape, CurveShape::Sine);

    // Total order: -0 before +0, NaN last; equal positions keep their order.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Points ordered = normalize_automation_points({{nan, 1.0f, CurveShape::Linear},
                                                        {0.5f, 2.0f, CurveShape::Linear},
                                                        {0.0f, 3.0f, CurveShape::Linear},
                                                        {-0.0f, 4.0f, CurveShape::Linear},
                                                        {0.5f, 5.0f, CurveShape::Linear}});
    // Trace: −0 (4), +0 (3), the first 0.5 (2), the second 0.5 (5), then NaN (1). NaN is neither
    // clamped nor dropped.
    EXPECT_EQ(values_of(ordered), (std::vector<float>{4.0f, 3.0f, 2.0f, 5.0f, 1.0f}));
    EXPECT_TRUE(std::signbit(ordered[0].position));
    EXPECT_TRUE(std::isnan(ordered[4].position));
}

TEST(AutomationCurve, TheLaterOfTwoEqualPositionsGoverns) {
    // After sorting: (0,0), (0.5,10), (0.5,20), (1,40).
    const Points points = normalize_automation_points({{0.5f, 10.0f, CurveShape::Linear},
                                                       {0.0f, 0.0f, CurveShape::Linear},
                                                       {0.5f, 20.0f, CurveShape::Linear},
                                                       {1.0f, 40.0f, CurveShape::Linear}});
    CurveCursor cursor{points};
    // At 0.25 the span is 0→10, so the value is 5.
    EXPECT_EQ(evaluate_curve_at(cursor, 0.25f), 5.0f);
    // Exactly at 0.5 the second of the duplicate points wins, so the value is 20 and not 10.
    EXPECT_EQ(evaluate_curve_at(cursor, 0.5f), 20.0f);
    EXPECT_EQ(cursor.index, 2u);
    // Between 0.5 and 1 the span runs from 20 to 40, giving 30 at 0.75.
    EXPECT_EQ(evaluate_curve_at(cursor, 0.75f), 30.0f);
}

TEST(AutomationCurve, SweepCurves) {
    // A sweep that starts at 0 still gets a hold point there, then ramps to 0.6 and holds the end
    // value to 1.
    const Points blend_in = build_sweep_curve(CurveShape::Exponential, 180.0f, 20.0f, 0.0f, 0.6f);
    EXPECT_EQ(positions_of(blend_in), (std::vector<float>{0.0f, 0.0f, 0.6f, 1.0f}));
    EXPECT_EQ(values_of(blend_in), (std::vector<float>{180.0f, 180.0f, 20.0f, 20.0f}));

    // Ending at 1 leaves no trailing hold point, so there are only three points; the sweep's shape
    // sits on the point where it starts.
    const Points to_end = build_sweep_curve(CurveShape::Logistic, 18000.0f, 400.0f, 0.3f, 1.0f);
    EXPECT_EQ(positions_of(to_end), (std::vector<float>{0.0f, 0.3f, 1.0f}));
    EXPECT_EQ(to_end[1].shape, CurveShape::Logistic);

    // An end before the beginning is raised to it.
    const Points inverted = build_sweep_curve(CurveShape::Linear, 1.0f, 2.0f, 0.7f, 0.2f);
    // The sweep collapses to a step at 0.7.
    EXPECT_EQ(positions_of(inverted), (std::vector<float>{0.0f, 0.7f, 0.7f, 1.0f}));
}

TEST(AutomationEnvelopes, FilterStagesPerStrategy) {
    struct Case {
        TransitionStrategy strategy;
        std::size_t stages;
        FilterKind outgoing_kind;
        std::vector<float> outgoing_positions;
        std::vector<float> outgoing_values;
        std::vector<float> incoming_positions;
        std::vector<float> incoming_values;
    };
    // Only BassSwap and FilteredBlend filter, one stage per side. Bass swap mirrors 20↔180 Hz
    // high-passes across 0.45–0.55. Filtered blend pairs the 0.3→1 low-pass sweep with the 0→0.6
    // high-pass sweep seen above.
    const Case cases[] = {
        {TransitionStrategy::BassSwap,
         1,
         FilterKind::HighPass,
         {0.0f, 0.45f, 0.55f, 1.0f},
         {20.0f, 20.0f, 180.0f, 180.0f},
         {0.0f, 0.45f, 0.55f, 1.0f},
         {180.0f, 180.0f, 20.0f, 20.0f}},
        {TransitionStrategy::FilteredBlend,
         1,
         FilterKind::LowPass,
         {0.0f, 0.3f, 1.0f},
         {18000.0f, 18000.0f, 400.0f},
         {0.0f, 0.0f, 0.6f, 1.0f},
         {180.0f, 180.0f, 20.0f, 20.0f}},
        {TransitionStrategy::EqualPowerCrossfade, 0, {}, {}, {}, {}, {}},
        {TransitionStrategy::BeatmatchedCrossfade, 0, {}, {}, {}, {}, {}},
        {TransitionStrategy::ShortFade, 0, {}, {}, {}, {}, {}},
    };
    const EngineConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.strategy));
        const SideFilterStages stages = build_filter_stages(c.strategy, config);
        ASSERT_EQ(stages.outgoing.size(), c.stages);
        ASSERT_EQ(stages.incoming.size(), c.stages);
        if (c.stages == 0) {
            continue;
        }
        const FilterStage& out = stages.outgoing[0];
        const FilterStage& in = stages.incoming[0];
        EXPECT_EQ(out.kind, c.outgoing_kind);
        EXPECT_EQ(in.kind, FilterKind::HighPass);
        EXPECT_EQ(positions_of(out.frequency_automation), c.outgoing_positions);
        EXPECT_EQ(values_of(out.frequency_automation), c.outgoing_values);
        EXPECT_EQ(positions_of(in.frequency_automation), c.incoming_positions);
        EXPECT_EQ(values_of(in.frequency_automation), c.incoming_values);
        for (const FilterStage* stage : {&out, &in}) {
            // 0.70710677 is 1/√2, the Butterworth Q, on every stage.
            EXPECT_EQ(stage->q, 0.70710677f);
            EXPECT_EQ(stage->gain_db, 0.0f);
            EXPECT_FALSE(stage->progress_automation.has_value());
        }
    }
}

TEST(AutomationEnvelopes, GainOffsetsAndFades) {
    const GainEnvelopes matched = build_gain_automation(TransitionStrategy::BassSwap, -6.0f, 0.0f);
    EXPECT_EQ(matched.outgoing_gain[0].value, 1.0f);
    // −6 dB is 10^(−6/20) ≈ 0.50119. The outgoing side ramps from unity to its offset with a
    // smoothstep shape.
    EXPECT_NEAR(matched.outgoing_gain[1].value, 0.50119f, 1e-5f);
    EXPECT_EQ(values_of(matched.incoming_gain), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(matched.outgoing_gain[0].shape, CurveShape::Smoothstep);
    EXPECT_EQ(positions_of(matched.incoming_gain), (std::vector<float>{0.0f, 1.0f}));

    const GainEnvelopes silenced =
        build_gain_automation(TransitionStrategy::ShortFade, 0.0f, -120.0f);
    // The incoming side ramps from its offset to unity, and −120 dB is expected to come out as
    // exactly 0, not 1e-6.
    EXPECT_EQ(values_of(silenced.incoming_gain), (std::vector<float>{0.0f, 1.0f}));

    for (auto strategy : {TransitionStrategy::EqualPowerCrossfade,
                          TransitionStrategy::BeatmatchedCrossfade, TransitionStrategy::BassSwap,
                          TransitionStrategy::FilteredBlend, TransitionStrategy::ShortFade}) {
        const GainEnvelopes envelopes = build_gain_automation(strategy, 0.0f, 0.0f);
        // Every strategy fades in with equal power; only FilteredBlend fades out with smoothstep.
        EXPECT_EQ(envelopes.outgoing_fade, strategy == TransitionStrategy::FilteredBlend
                                               ? FadeShape::Smoothstep
                                               : FadeShape::EqualPower);
        EXPECT_EQ(envelopes.incoming_fade, FadeShape::EqualPower);
    }
}

TEST(AutomationFades, Ramps) {
    struct Case {
        bool fade_in;
        FadeShape shape;
        std::size_t n;
        std::vector<float> expected;
    };
    // Ramps place sample i at t = i/(n−1), so n = 3 gives 0, 0.5 and 1. Equal-power fade-out ends
    // at cos(π/2) in float, −4.37e-8, not 0. A single sample takes the end value of the ramp.
    const Case cases[] = {
        {true, FadeShape::Linear, 3, {0.0f, 0.5f, 1.0f}},
        {false, FadeShape::Linear, 3, {1.0f, 0.5f, 0.0f}},
        {true, FadeShape::EqualPower, 3, {0.0f, 0.70710677f, 1.0f}},
        {false, FadeShape::EqualPower, 3, {1.0f, 0.70710677f, -4.371139e-8f}},
        {true, FadeShape::Smoothstep, 5, {0.0f, 0.15625f, 0.5f, 0.84375f, 1.0f}},
        {false, FadeShape::Smoothstep, 5, {1.0f, 0.84375f, 0.5f, 0.15625f, 0.0f}},
        {false, static_cast<FadeShape>(9), 3, {1.0f, 0.5f, 0.0f}},  // acts as Smoothstep
        {false, FadeShape::EqualPower, 1, {-4.371139e-8f}},
        {false, FadeShape::Linear, 1, {0.0f}},
        {false, FadeShape::Smoothstep, 1, {0.0f}},
        {true, FadeShape::EqualPower, 1, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.fade_in ? "in " : "out ") << static_cast<int>(c.shape) << " n=" << c.n);
        // The buffer starts larger and filled with 7, so the fill must shrink it to n and
        // overwrite every kept sample.
        SampleVector buffer(100, 7.0f);
        const std::size_t capacity = buffer.capacity();
        if (c.fade_in) {
            fill_fade_in_curve(buffer, c.n, c.shape);
        } else {
            fill_fade_out_curve(buffer, c.n, c.shape);
        }
        ASSERT_EQ(buffer.size(), c.expected.size());
        for (std::size_t i = 0; i < c.n; ++i) {
            EXPECT_NEAR(buffer[i], c.expected[i], 1e-7f) << i;
        }
        // Shrinking must reuse the existing storage, with no reallocation.
        EXPECT_EQ(buffer.capacity(), capacity);
    }
}

TEST(AutomationGain, AppliesTheCurveToTheGainBuffer) {
    struct Case {
        Points curve;
        SampleVector expected;
    };
    const SampleVector start{2.0f, -3.0f, 0.25f, 8.0f, -1.0f};
    // The gain buffer is multiplied in place by the curve read at i/(n−1). For the 1→0 ramp over
    // five samples the factors are 1, 0.75, 0.5, 0.25 and 0, so −1 becomes −0. An empty curve
    // leaves the buffer unchanged.
    const Case cases[] = {
        {{{0.0f, 1.0f, CurveShape::Linear}, {1.0f, 1.0f, CurveShape::Linear}}, start},
        {{{0.0f, 0.5f, CurveShape::Linear}, {1.0f, 0.5f, CurveShape::Linear}},
         {1.0f, -1.5f, 0.125f, 4.0f, -0.5f}},
        {{{0.0f, 1.0f, CurveShape::Linear}, {1.0f, 0.0f, CurveShape::Linear}},
         {2.0f, -2.25f, 0.125f, 2.0f, -0.0f}},
        {{}, start},
    };
    TransitionEngine engine = default_engine();
    for (const Case& c : cases) {
        // Reset for each case because the multiplication is in place.
        engine.gain_buffer = start;
        apply_gain_automation(engine, c.curve, start.size());
        EXPECT_EQ(engine.gain_buffer, c.expected);
    }
}

TEST(AutomationGain, ConstantCurveSkipsTheAutomationBuffer) {
    TransitionEngine engine = default_engine();
    engine.gain_buffer = {1.0f, 2.0f};
    const Points half{{0.0f, 0.5f, CurveShape::Linear}, {1.0f, 0.5f, CurveShape::Linear}};
    apply_gain_automation(engine, half, 2);
    EXPECT_EQ(engine.gain_buffer, (SampleVector{0.5f, 1.0f}));
    // A constant curve is applied as one factor without filling the automation buffer.
    EXPECT_TRUE(engine.automation_buffer.empty());

    // A single sample reads the curve at position 0.
    engine.gain_buffer = {4.0f};
    const Points ramp{{0.0f, 0.25f, CurveShape::Linear}, {1.0f, 1.0f, CurveShape::Linear}};
    apply_gain_automation(engine, ramp, 1);
    // 4 × 0.25, the ramp's value at position 0.
    EXPECT_EQ(engine.gain_buffer, (SampleVector{1.0f}));
}

}  // namespace
}  // namespace cadral
