#include "analysis/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_support.h"

namespace cadral {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ComputeQuantileTest, IndexOfSortedCopyInTotalOrder) {
    struct Case {
        std::vector<double> values;
        double q;
        double expected;
    };
    const Case cases[] =
        {
            {{}, 0.5, 0.0},          {{3, 1, 2}, 0.85, 2}, {{3, 1, 2}, 1.0, 3},
            {{3, 1, 2}, 7.0, 3},     {{3, 1, 2}, -1.0, 1}, {{3, 1, 2}, kNaN, 1},
            {{kNaN, 5, 1}, 0.5, 5},   // a positive NaN sorts last
            {{-kNaN, 5, 1}, 0.5, 1},  // a negative NaN sorts first
        };
    for (const Case& c : cases) {
        EXPECT_EQ(compute_quantile(c.values, c.q), c.expected) << c.q;
    }
    EXPECT_TRUE(std::isnan(compute_quantile(std::vector<double>{kNaN, 5, 1}, 1.0)));
    EXPECT_TRUE(std::signbit(compute_quantile(std::vector<double>{0.0, -0.0}, 0.0)));
}

TEST(RmsEnvelopeTest, LastBlockHoldsTheRemainder) {
    const std::vector<float> samples{3, 4, 3, 4, 2};
    EXPECT_EQ(compute_rms_envelope(samples, 2),
              (std::vector<double>{std::sqrt(12.5), std::sqrt(12.5), 2.0}));
    EXPECT_TRUE(compute_rms_envelope({}, 4).empty());
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(compute_rms_envelope(samples, huge), (std::vector<double>{std::sqrt(54.0 / 5)}));
}

// A level profile straight from block levels, as measure_levels derives it.
LevelProfile profile_of(std::vector<double> envelope, double p05, double p85, double silence,
                        double quiet) {
    return {std::move(envelope), p05, p85, silence, quiet};
}

TEST(LevelThresholdTest, FloorsAndRatios) {
    struct Case {
        float amplitude;
        double silence;
        double quiet;
    };
    // A constant level L gives p05 = p85 = L, silence max(0.1 L, max(0.0025, 0.28 L)).
    const Case cases[] = {
        {0.0f, 0.0025, 0.0015},
        {0.5f, 0.14, 0.02},
        {0.005f, 0.0025, 0.0015},
    };
    for (const Case& c : cases) {
        const LevelProfile levels = measure_levels(std::vector<float>(44100, c.amplitude), 44100);
        EXPECT_EQ(levels.envelope.size(), 4u);
        EXPECT_NEAR(levels.silence_threshold, c.silence, 1e-9) << c.amplitude;
        EXPECT_NEAR(levels.quiet_threshold, c.quiet, 1e-9) << c.amplitude;
    }
}

TEST(AudibleStartTest, FirstQualifyingWindow) {
    // Silence for 2 s, then a steady level of 0.5: the first window with four
    // audible blocks starts at block 6.
    std::vector<double> envelope(8, 0.0);
    envelope.resize(40, 0.5);
    const LevelProfile levels = profile_of(envelope, 0.0, 0.5, 0.14, 0.02);
    const AudibleStart start = find_audible_start(levels);
    EXPECT_DOUBLE_EQ(start.time, 6 * 0.25 - 0.1);
    EXPECT_DOUBLE_EQ(start.pickup_confidence, (4 * 0.5 / 6) / 0.5);
}

TEST(AudibleStartTest, FewerThanSixBlocksKeepTheDefaults) {
    for (std::size_t n = 1; n < 6; ++n) {
        const LevelProfile levels = profile_of(std::vector<double>(n, 1.0), 1.0, 1.0, 0.28, 0.04);
        const AudibleStart start = find_audible_start(levels);
        EXPECT_EQ(start.time, 0.0);
        EXPECT_EQ(start.pickup_confidence, 0.0);
    }
}

TEST(ContentEndTest, QuietTailOrBackwardWindow) {
    std::vector<double> loud_then_quiet(20, 0.5);
    loud_then_quiet.resize(40, 0.0);
    struct Case {
        std::vector<double> envelope;
        double duration;
        double expected;
    };
    const Case cases[] = {
        {loud_then_quiet, 10.0, 5.0},
        {std::vector<double>(40, 0.5), 10.0, 10.0},
        {std::vector<double>(40, 0.5), 9.0, 9.0},
        {std::vector<double>(5, 0.5), 1.25, 1.25},
        {std::vector<double>(40, 0.0), 10.0, 0.0},
        // Quiet but not silent to the end: the last window with half its
        // blocks loud is [17, 23), ending at 5.75 s.
        {[&] {
             auto e = loud_then_quiet;
             std::fill(e.begin() + 20, e.end(), 0.03);
             return e;
         }(),
         10.0, 5.75},
    };
    for (const Case& c : cases) {
        const LevelProfile levels = profile_of(c.envelope, 0.0, 0.5, 0.14, 0.02);
        EXPECT_DOUBLE_EQ(find_content_end(levels, c.duration, find_audible_start(levels)),
                         c.expected);
    }
}

// Blips near the 0.0025 threshold (15 s at 0.25 s per block): an audible
// window at block 18, and before it an earlier window that passes the
// content-end test, which no window after the audible start passes.
std::vector<double> near_threshold_blips() {
    std::vector<double> envelope(60, 0.0);
    for (const std::size_t b : {1, 2, 3}) {
        envelope[b] = 0.0026;
    }
    for (const std::size_t b : {4, 5, 6}) {
        envelope[b] = 0.0018;
    }
    for (const std::size_t b : {20, 21, 22}) {
        envelope[b] = 0.0025;
    }
    envelope[23] = 0.0037;
    envelope[59] = 0.0016;  // sound within 0.35 s of the end
    return envelope;
}

TEST(ContentEndTest, NeverBeforeTheWindowOfTheAudibleStart) {
    const LevelProfile levels = profile_of(near_threshold_blips(), 0.0, 0.0018, 0.0025, 0.0015);
    const AudibleStart start = find_audible_start(levels);
    EXPECT_DOUBLE_EQ(start.time, 18 * 0.25 - 0.1);
    EXPECT_EQ(start.window_end, 24u);
    // The window [1, 7) alone would end the content at 1.75 s.
    EXPECT_DOUBLE_EQ(find_content_end(levels, 15.0, AudibleStart{}), 1.75);
    EXPECT_DOUBLE_EQ(find_content_end(levels, 15.0, start), 15.0);
}

std::vector<float> blocks_of(std::initializer_list<std::pair<double, float>> parts, double rate) {
    std::vector<float> samples;
    for (const auto& [seconds, level] : parts) {
        samples.insert(samples.end(), static_cast<std::size_t>(seconds * rate), level);
    }
    return samples;
}

TEST(EnergyCliffTest, LateGapWithoutReturnBecomesTheCliff) {
    const double rate = 1000.0;
    struct Case {
        const char* name;
        std::vector<float> samples;
        double expected;
    };
    const Case cases[] = {
        // Music stops at 50 s for 2 s, comes back quietly, and never regains level.
        {"late gap", blocks_of({{50, 0.5f}, {2, 0.0f}, {8, 0.1f}}, rate), 50.0},
        // The music comes back at full level: no cliff, the content end stays.
        {"music returns", blocks_of({{40, 0.5f}, {2, 0.0f}, {18, 0.5f}}, rate), 60.0},
        // A gap ending within 4 s of the end is not examined.
        {"too late", blocks_of({{55, 0.5f}, {2, 0.0f}, {3, 0.5f}}, rate), 60.0},
        {"steady", blocks_of({{60, 0.5f}}, rate), 60.0},
    };
    for (const Case& c : cases) {
        const LevelProfile levels = measure_levels(c.samples, rate);
        const double content_end = find_content_end(levels, 60.0, find_audible_start(levels));
        EXPECT_NEAR(find_energy_cliff(c.samples, rate, levels, 60.0, content_end), c.expected, 1e-9)
            << c.name;
    }
}

TEST(TrackLoudnessTest, FullScaleSineAndEmptyRanges) {
    const double rate = 44100.0;
    const std::vector<float> tone = sine(441000, 441.0, rate);
    const LevelProfile levels = measure_levels(tone, rate);
    const LoudnessMeasure full = measure_loudness(tone, rate, levels, 0.0, 10.0);
    EXPECT_NEAR(full.loudness_lufs, 20.0 * std::log10(1.0 / std::sqrt(2.0)) - 0.691, 1e-3);
    EXPECT_NEAR(full.peak_dbfs, 0.0, 1e-4);
    EXPECT_NEAR(full.dynamic_range_db, 0.0, 1e-3);
    // A content end before the audible start measures nothing.
    for (const auto& [start, end] :
         {std::pair{5.0, 2.0}, std::pair{12.0, 10.0}, std::pair{0.0, 0.0}}) {
        const LoudnessMeasure empty = measure_loudness(tone, rate, levels, start, end);
        EXPECT_EQ(empty.loudness_lufs, -70.0);
        EXPECT_EQ(empty.peak_dbfs, -70.0);
    }
}

TEST(EnergyCurveTest, AtMost240PointsRelativeToP85) {
    struct Case {
        std::size_t blocks;
        std::size_t points;
        double second_time;
    };
    const Case cases[] = {{240, 240, 0.25}, {241, 121, 0.5}, {40, 40, 0.25}, {960, 240, 1.0}};
    for (const Case& c : cases) {
        const LevelProfile levels =
            profile_of(std::vector<double>(c.blocks, 0.2), 0.2, 0.1, 0.028, 0.004);
        const auto curve = build_energy_curve(levels);
        ASSERT_EQ(curve.size(), c.points) << c.blocks;
        EXPECT_EQ(curve[1].time, c.second_time);
        EXPECT_EQ(curve[0].energy, 1.5);
    }
    const auto silent = build_energy_curve(profile_of({0.0, 1e-7}, 0, 0, 0.0025, 0.0015));
    EXPECT_EQ(silent[0].energy, 0.0);
    EXPECT_DOUBLE_EQ(silent[1].energy, 0.1);
}

}  // namespace
}  // namespace cadral
