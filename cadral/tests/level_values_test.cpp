#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "analysis/levels.h"

namespace cadral {
namespace {

// Samples at `rate` made of runs of constant level, each run `blocks` long
// in blocks of `block_samples` samples.
std::vector<float> runs(std::initializer_list<std::pair<std::size_t, float>> parts,
                        std::size_t block_samples) {
    std::vector<float> samples;
    for (const auto& [blocks, level] : parts) {
        samples.insert(samples.end(), blocks * block_samples, level);
    }
    return samples;
}

// Twenty 0.25 s blocks at 1000 Hz: the 0.05 quantile is the lowest block
// (index floor(19 x 0.05) = 0), the 0.85 quantile the 17th (index 16).
TEST(LevelValuesTest, SilenceAndQuietThresholdsFromBothQuantiles) {
    struct Case {
        float low;
        float high;
        double silence;
        double quiet;
    };
    const Case cases[] = {
        // max(0.1 x 0.5, max(0.0025, min(2.6 x 0.01, 0.28 x 0.5))) = 0.05;
        // max(0.0015, min(0.25 x 0.05, 0.04 x 0.5)) = 0.0125.
        {0.01f, 0.5f, 0.05, 0.0125},
        // min(2.6 x 0.04, 0.14) = 0.104 is above 0.05; quiet 0.04 x 0.5.
        {0.04f, 0.5f, 2.6 * double{0.04f}, 0.02},
        // min(2.6 x 0.1, 0.14) = 0.14; quiet min(0.035, 0.02).
        {0.1f, 0.5f, 0.14, 0.02},
        // min(0.0026, 0.0056) = 0.0026 above the floor 0.0025; quiet floor.
        {0.001f, 0.02f, 2.6 * double{0.001f}, 0.0015},
    };
    for (const Case& c : cases) {
        const LevelProfile levels = measure_levels(runs({{3, c.low}, {17, c.high}}, 250), 1000.0);
        ASSERT_EQ(levels.envelope.size(), 20u);
        EXPECT_NEAR(levels.p05, c.low, 1e-12);
        EXPECT_NEAR(levels.p85, c.high, 1e-12);
        EXPECT_NEAR(levels.silence_threshold, c.silence, 1e-12) << c.low;
        EXPECT_NEAR(levels.quiet_threshold, c.quiet, 1e-12) << c.low;
    }
}

LevelProfile thresholds(std::vector<double> envelope, double silence, double quiet) {
    LevelProfile levels;
    levels.envelope = std::move(envelope);
    levels.p85 = 1.0;
    levels.silence_threshold = silence;
    levels.quiet_threshold = quiet;
    return levels;
}

// Eight silent blocks, then 32 at `level`, with a silence threshold of 0.1:
// the first window of six blocks with four at the threshold starts at block
// 6, and its loudest block must reach 1.45 x 0.1.
TEST(LevelValuesTest, AudibleStartNeedsFourBlocksAndAPeakOf145Percent) {
    struct Case {
        double level;
        double start;
    };
    for (const Case c : {Case{0.146, 6 * 0.25 - 0.1}, Case{0.144, 0.0}}) {
        std::vector<double> envelope(8, 0.0);
        envelope.resize(40, c.level);
        const AudibleStart start = find_audible_start(thresholds(envelope, 0.1, 0.02));
        EXPECT_DOUBLE_EQ(start.time, c.start) << c.level;
    }
}

// Ten loud blocks, then blocks alternating between the silence threshold
// (0.1) and z up to the end: every window of six blocks in the tail holds
// three audible blocks and a mean of (0.1 + z) / 2, which qualifies when
// it reaches 0.85 x 0.1, that is z >= 0.07. Otherwise the last window that
// qualifies is [9, 15), which still holds a loud block.
TEST(LevelValuesTest, ContentEndWindowNeedsAMeanOf85Percent) {
    struct Case {
        double z;
        double end;
    };
    for (const Case c : {Case{0.071, 10.0}, Case{0.069, 3.75}}) {
        std::vector<double> envelope(10, 1.0);
        for (std::size_t i = 10; i < 40; ++i) {
            envelope.push_back(i % 2 == 0 ? 0.1 : c.z);
        }
        const LevelProfile levels = thresholds(envelope, 0.1, 0.02);
        EXPECT_DOUBLE_EQ(find_content_end(levels, 10.0, find_audible_start(levels)), c.end) << c.z;
    }
}

// Level blocks 0.01, 0.02, ..., 1.00: the 0.95 quantile is the value at
// index floor(99 x 0.95) = 94, 0.95; the 0.2 quantile the one at index
// floor(99 x 0.2) = 19, 0.20. The range is 20 log10(0.95 / 0.2) dB.
TEST(LevelValuesTest, DynamicRangeBetweenThe95And20PercentQuantiles) {
    LevelProfile levels;
    for (int i = 100; i >= 1; --i) {
        levels.envelope.push_back(i / 100.0);
    }
    const std::vector<float> samples(1000, 0.5f);
    const LoudnessMeasure measure = measure_loudness(samples, 1000.0, levels, 0.0, 1.0);
    EXPECT_NEAR(measure.dynamic_range_db, 20.0 * std::log10(0.95 / 0.2), 1e-12);
}

// The fine envelope at 1000 Hz has blocks of 50 samples (0.05 s); a 60 s
// track has 1200 of them, the search starts at block 660 and the tail
// window is [1140, 1200). Quiet threshold 0.04 (loud 0.08), level_p85 1.
struct CliffCase {
    const char* name;
    std::vector<float> samples;
    double expected;
};

TEST(LevelValuesTest, EnergyCliffGapRuleResumeCheckAndWalkBack) {
    const auto fine = [](std::initializer_list<std::pair<std::size_t, float>> parts) {
        return runs(parts, 50);
    };
    const CliffCase cases[] = {
        // A gap of 6 blocks (0.3 s) after which the level stays at 0.71,
        // below 0.72 x P: the cliff is the end of the last block at 0.65 x
        // P before it, block 800.
        {"gap of 0.3 s", fine({{800, 1.0f}, {6, 0.0f}, {394, 0.71f}}), 40.0},
        {"gap of 0.25 s", fine({{800, 1.0f}, {5, 0.0f}, {395, 0.71f}}), 60.0},
        {"music comes back to 0.73", fine({{800, 1.0f}, {6, 0.0f}, {394, 0.73f}}), 60.0},
        // A burst of B blocks at 1 among blocks at 0.1 lifts a 60-block
        // window to 0.1 + 0.9 B / 60: 0.625 for 35 blocks, 0.76 for 44.
        {"a short burst after the gap",
         fine({{800, 1.0f}, {6, 0.0f}, {100, 0.1f}, {35, 1.0f}, {259, 0.1f}}), 40.0},
        {"a burst long enough to come back",
         fine({{800, 1.0f}, {6, 0.0f}, {100, 0.1f}, {44, 1.0f}, {250, 0.1f}}), 60.0},
        // The walk back passes 30 blocks below 0.65 x P, not one at 0.66.
        {"walk back over 0.64", fine({{770, 1.0f}, {30, 0.64f}, {6, 0.0f}, {394, 0.71f}}),
         770 * 0.05},
        {"walk back stops at 0.66", fine({{770, 1.0f}, {30, 0.66f}, {6, 0.0f}, {394, 0.71f}}),
         40.0},
        // 100 blocks below 0.65 x P: the walk stops after 80 (block 720).
        {"walk back of at most 80 blocks",
         fine({{700, 1.0f}, {100, 0.64f}, {6, 0.0f}, {394, 0.71f}}), 36.0},
        // A gap ending at block 1119 (55.95 s) ends 4 s before the end; one
        // ending at block 1121 does not. Both start in the last fifth.
        {"gap ending 4.05 s before the end", fine({{1110, 1.0f}, {9, 0.0f}, {81, 1.0f}}), 55.5},
        {"gap ending 3.95 s before the end", fine({{1112, 1.0f}, {9, 0.0f}, {79, 1.0f}}), 60.0},
        // From 0.8 x 60 = 48 s on a gap counts even though the music returns.
        {"gap at 48.1 s", fine({{962, 1.0f}, {6, 0.0f}, {232, 1.0f}}), 48.1},
        {"gap at 47.9 s", fine({{958, 1.0f}, {6, 0.0f}, {236, 1.0f}}), 60.0},
        // The longer gap wins; of two equal gaps the earlier one.
        {"longer later gap", fine({{800, 1.0f}, {6, 0.0f}, {94, 0.71f}, {8, 0.0f}, {292, 0.71f}}),
         45.0},
        {"equal gaps", fine({{800, 1.0f}, {8, 0.0f}, {92, 0.71f}, {8, 0.0f}, {292, 0.71f}}), 40.0},
        // Loud level (2 x 0.04) must lie within 40 blocks (2 s) before the
        // gap: here 41 blocks of 0.06 separate them, then 39.
        {"no loud block within 2 s", fine({{759, 1.0f}, {41, 0.06f}, {6, 0.0f}, {394, 0.71f}}),
         60.0},
        {"a loud block 2 s before", fine({{761, 1.0f}, {39, 0.06f}, {6, 0.0f}, {394, 0.71f}}),
         761 * 0.05},
    };
    LevelProfile levels;
    levels.p85 = 1.0;
    levels.quiet_threshold = 0.04;
    for (const CliffCase& c : cases) {
        ASSERT_EQ(c.samples.size(), 60000u) << c.name;
        EXPECT_NEAR(find_energy_cliff(c.samples, 1000.0, levels, 60.0, 60.0), c.expected, 1e-9)
            << c.name;
    }
}

}  // namespace
}  // namespace cadral
