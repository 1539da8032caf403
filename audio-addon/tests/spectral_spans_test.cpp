#include "spectral_spans.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using cadral::EngineConfig;
using cadral::RegionConstraint;
using cadral::TimeWindow;

RegionConstraint region(std::optional<TimeWindow> start, std::optional<TimeWindow> end) {
    return {.start_window = start, .end_window = end};
}

// With the defaults: search windows of 45 s, durations 1.5 .. 16 s, no
// incoming offset.
TEST(SpectralSpansTest, OutgoingWindowReachesBackToTheSearchRegionOrTheConstraint) {
    struct Case {
        const char* name;
        double track;
        RegionConstraint constraint;
        double ratio;
        double start;
    };
    const Case cases[] = {
        {"60 s slice: the last 45 s", 60.0, {}, 1.0, 15.0},
        {"30 s slice: all of it", 30.0, {}, 1.0, 0.0},
        // End window 20 .. 30 s at ratio 1.05: it may start from 20 - 1.05 x 16.
        {"end window", 60.0, region(std::nullopt, TimeWindow{20.0, 30.0}), 1.05,
         20.0 - 1.05 * 16.0},
        // End window 50 .. 55 s: 50 - 16 = 34 lies inside the default region.
        {"late end window", 60.0, region(std::nullopt, TimeWindow{50.0, 55.0}), 1.0, 15.0},
        {"start window", 60.0, region(TimeWindow{5.0, 10.0}, std::nullopt), 1.0, 5.0},
        // Both: max(20 - 16, 10) = 10.
        {"start and end windows", 60.0, region(TimeWindow{10.0, 12.0}, TimeWindow{20.0, 30.0}), 1.0,
         10.0},
    };
    for (const Case& c : cases) {
        const SpectralSpan span =
            outgoing_spectral_span(EngineConfig{}, c.track, c.constraint, c.ratio);
        EXPECT_DOUBLE_EQ(span.start, c.start) << c.name;
        EXPECT_EQ(span.end, c.track) << c.name;
    }
}

TEST(SpectralSpansTest, IncomingWindowReachesPastTheSearchRegionByTheLongestTransition) {
    struct Case {
        const char* name;
        double track;
        RegionConstraint constraint;
        double ratio;
        double end;
    };
    const Case cases[] = {
        {"40 s slice: all of it", 40.0, {}, 1.0, 40.0},
        {"90 s slice: 45 + 16 s", 90.0, {}, 1.0, 61.0},
        // Start window 50 .. 70 s: it may reach 70 + 16 s.
        {"start window", 90.0, region(TimeWindow{50.0, 70.0}, std::nullopt), 1.0, 86.0},
        // End window 55 .. 65 s at ratio 0.96: the latest start is 65 - 0.96
        // x 1.5, and the span reaches 0.96 x 16 beyond it.
        {"end window", 90.0, region(std::nullopt, TimeWindow{55.0, 65.0}), 0.96,
         65.0 - 0.96 * 1.5 + 0.96 * 16.0},
        {"end window beyond the slice", 70.0, region(std::nullopt, TimeWindow{55.0, 65.0}), 0.96,
         70.0},
    };
    for (const Case& c : cases) {
        const SpectralSpan span =
            incoming_spectral_span(EngineConfig{}, c.track, c.constraint, c.ratio);
        EXPECT_EQ(span.start, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(span.end, c.end) << c.name;
    }
}

TEST(SpectralSpansTest, IncomingOffsetMovesTheDefaultWindow) {
    EngineConfig config;
    config.incoming_start_offset = 10.0;
    const SpectralSpan plain = incoming_spectral_span(config, 90.0, {}, 1.0);
    EXPECT_EQ(plain.start, 10.0);
    EXPECT_EQ(plain.end, 71.0);
    // A start window before the offset widens the window back to it.
    const SpectralSpan early =
        incoming_spectral_span(config, 90.0, region(TimeWindow{4.0, 8.0}, std::nullopt), 1.0);
    EXPECT_EQ(early.start, 4.0);
    EXPECT_EQ(early.end, 71.0);
}

}  // namespace
