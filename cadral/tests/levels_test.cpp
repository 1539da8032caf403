#include "analysis/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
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

// How often the resume check of the exhaustive scan found the music back.
struct ResumeChecks {
    std::size_t returned = 0;
    std::size_t not_returned = 0;
};

// The energy cliff as the level stage first scanned for it: every window
// after a gap is tested again for each gap. The scan of the engine must
// answer exactly as this one does.
double exhaustive_energy_cliff(std::span<const double> f, double quiet, double p85, double duration,
                               double content_end, ResumeChecks& checks) {
    const std::size_t m = f.size();
    const auto s0 = static_cast<std::size_t>(0.55 * duration / 0.05);
    if (s0 >= m) {
        return content_end;
    }
    const auto max_of = [](std::span<const double> levels) {
        double largest = 0.0;
        for (const double level : levels) {
            largest = std::max(largest, level);
        }
        return largest;
    };
    const auto mean_of = [](std::span<const double> values) {
        double sum = 0.0;
        for (const double value : values) {
            sum += value;
        }
        return sum / static_cast<double>(std::max<std::size_t>(values.size(), 1));
    };
    const std::size_t tail_start = m > 60 ? m - 60 : 0;
    const std::size_t tail_end = std::min(tail_start + 60, m);
    const auto returns = [&](std::size_t gap_end, double resume) {
        for (std::size_t s = gap_end; s < tail_start; ++s) {
            if (mean_of(f.subspan(s, std::min(s + 60, m) - s)) >= resume) {
                return true;
            }
        }
        return mean_of(f.subspan(tail_start, tail_end - tail_start)) >= resume;
    };
    const auto comes_back = [&](std::size_t gap_end, double resume) {
        const bool back = returns(gap_end, resume);
        ++(back ? checks.returned : checks.not_returned);
        return back;
    };
    double best_gap = 0.0;
    std::size_t best_start = 0;
    bool found = false;
    for (std::size_t i = s0; i < m;) {
        if (f[i] >= quiet) {
            ++i;
            continue;
        }
        const std::size_t qs = i;
        std::size_t qe = qs + 1;
        while (qe < m && !(f[qe] >= quiet)) {
            ++qe;
        }
        i = qe;
        const double gap = static_cast<double>(qe - qs) * 0.05;
        if (gap < 0.3 || !(duration - 4.0 >= static_cast<double>(qe) * 0.05)) {
            continue;
        }
        const std::size_t before_start = qs > 40 ? qs - 40 : 0;
        const double before = max_of(f.subspan(before_start, qs - before_start));
        const double after = max_of(f.subspan(qe, std::min(qe + 40, m) - qe));
        if (!(before >= 2.0 * quiet && after >= 2.0 * quiet)) {
            continue;
        }
        const double mean_gap = mean_of(f.subspan(qs, qe - qs));
        const bool candidate = 0.8 * content_end <= static_cast<double>(qs) * 0.05 || p85 <= 0.0 ||
                               mean_gap >= 0.38 * p85 || qe - 1 >= tail_start ||
                               !comes_back(qe, std::fmax(0.72 * p85, 1.8 * mean_gap));
        if (candidate && gap > best_gap) {
            best_gap = gap;
            best_start = qs;
            found = true;
        }
    }
    if (!found) {
        return content_end;
    }
    const double level2 = std::fmax(2.0 * quiet, 0.65 * p85);
    auto j = static_cast<std::int64_t>(best_start) - 1;
    for (int walked = 0; walked < 80 && j >= static_cast<std::int64_t>(s0) &&
                         f[static_cast<std::size_t>(j)] < level2;
         ++walked) {
        --j;
    }
    return static_cast<double>(j + 1) * 0.05;
}

TEST(EnergyCliffTest, SameAnswerAsTheExhaustiveScanOnRandomEnvelopes) {
    // At 20 Hz a fine block is one sample, so each sample is a block level.
    const double rate = 20.0;
    std::mt19937 random(1105);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto count = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    const double quiet = 0.05;
    ResumeChecks checks;
    for (int trial = 0; trial < 400; ++trial) {
        // Loud stretches around the resume level 0.72 x p85, softer after a
        // point in the searched part, quiet gaps of up to 2 s, some of them
        // not quite silent, and now and then a NaN.
        const double p85 = trial % 7 == 0 ? 0.0 : uniform(0.5, 1.2);
        const std::size_t blocks = count(60, 3000);
        const auto softer_from =
            static_cast<std::size_t>(static_cast<double>(blocks) * uniform(0.5, 1.0));
        const double softer = uniform(0.2, 0.9);
        std::vector<float> samples;
        while (samples.size() < blocks) {
            const double loud = uniform(0.3, 1.3) * std::max(p85, 0.2) *
                                (samples.size() >= softer_from ? softer : 1.0);
            for (std::size_t k = count(1, 80); k > 0; --k) {
                samples.push_back(static_cast<float>(loud * uniform(0.8, 1.2)));
            }
            const double hum = count(0, 3) == 0 ? uniform(0.0, quiet) : 0.0;
            for (std::size_t k = count(1, 40); k > 0; --k) {
                samples.push_back(static_cast<float>(hum));
            }
            if (count(0, 50) == 0) {
                samples.push_back(std::numeric_limits<float>::quiet_NaN());
            }
        }
        samples.resize(blocks);
        const std::vector<double> f(samples.begin(), samples.end());
        const double duration = static_cast<double>(blocks) * 0.05 * uniform(0.9, 1.1);
        const double content_end = trial % 3 == 0 ? duration * uniform(0.5, 1.0) : duration;
        LevelProfile levels;
        levels.p85 = p85;
        levels.quiet_threshold = quiet;
        const double expected =
            exhaustive_energy_cliff(f, quiet, p85, duration, content_end, checks);
        const double cliff = find_energy_cliff(samples, rate, levels, duration, content_end);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(cliff), std::bit_cast<std::uint64_t>(expected))
            << "trial " << trial << ": " << cliff << " against " << expected;
    }
    // The resume check decided often, both ways.
    EXPECT_GT(checks.returned, 300u);
    EXPECT_GT(checks.not_returned, 300u);
}

TEST(EnergyCliffTest, ResumeCheckAtItsEdges) {
    // 50 s of 0.05 s blocks (one sample each at 20 Hz): loud, a 0.5 s gap at
    // 30 s, then the rest. With the gap silent the resume level is 0.72 x p85.
    const double rate = 20.0;
    const auto blocks = [](std::initializer_list<std::pair<std::size_t, float>> parts) {
        std::vector<float> samples;
        for (const auto& [count, level] : parts) {
            samples.insert(samples.end(), count, level);
        }
        return samples;
    };
    struct Case {
        const char* name;
        double p85;
        std::vector<float> samples;
        double expected;
    };
    const Case cases[] = {
        {"only the window at the gap's end comes back", 1.0,
         blocks({{600, 1.0f}, {10, 0.0f}, {60, 0.73f}, {330, 0.06f}}), 50.0},
        {"a window mean equal to the resume level comes back", 0.75 / 0.72,
         blocks({{600, 1.0f}, {10, 0.0f}, {60, 0.75f}, {330, 0.06f}}), 50.0},
        {"only the last window before the tail comes back", 1.0,
         blocks({{600, 1.0f}, {10, 0.0f}, {40, 0.12f}, {289, 0.06f}, {60, 0.73f}, {1, 0.0f}}),
         50.0},
        {"nothing comes back", 1.0, blocks({{600, 1.0f}, {10, 0.0f}, {60, 0.7f}, {330, 0.06f}}),
         30.0},
    };
    for (const Case& c : cases) {
        LevelProfile levels;
        levels.p85 = c.p85;
        levels.quiet_threshold = 0.05;
        const std::vector<double> f(c.samples.begin(), c.samples.end());
        ResumeChecks checks;
        EXPECT_EQ(exhaustive_energy_cliff(f, 0.05, c.p85, 50.0, 50.0, checks), c.expected)
            << c.name;
        EXPECT_EQ(find_energy_cliff(c.samples, rate, levels, 50.0, 50.0), c.expected) << c.name;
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
