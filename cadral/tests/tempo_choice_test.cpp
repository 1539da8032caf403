#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/tempo.h"

namespace cadral {
namespace {

// At 44100 Hz: 344.53125 onset frames per second, T = 20671.875 frames per
// minute, lags 103 .. 296.
constexpr double kRate = 44100.0;
constexpr double kFps = kRate / 128.0;
constexpr double kFramesPerMinute = 60.0 * kFps;
constexpr double kFrameCentre = 256.0 / kRate;

// A curve of `frames` zeros with `value` at every position listed.
std::vector<double> impulses(std::size_t frames, const std::vector<std::size_t>& positions,
                             double value = 1.0) {
    std::vector<double> curve(frames, 0.0);
    for (const std::size_t position : positions) {
        curve[position] = value;
    }
    return curve;
}

std::vector<std::size_t> every(std::size_t first, std::size_t step, std::size_t end) {
    std::vector<std::size_t> positions;
    for (std::size_t p = first; p < end; p += step) {
        positions.push_back(p);
    }
    return positions;
}

// The prior of a lag: exp(-((T / L - 118) / 75)^2).
double prior(double lag) {
    const double deviation = (kFramesPerMinute / lag - 118.0) / 75.0;
    return std::exp(-deviation * deviation);
}

// An impulse every 129 frames: ac is 1 at 129, 258 and 516 and 0 elsewhere,
// so both lags score 1.42 plus their prior, and 258 (80.1 BPM, prior 0.775)
// beats 129 (160.2 BPM, prior 0.728). Weighted towards 120 BPM, half the
// best lag (0.837 at 160.2 BPM) beats the lag itself (0.707 at 80.1 BPM).
// Every beat snaps onto its impulse, so the median period stays 129.
TEST(TempoChoiceTest, HalfTheBestLagWhenItLiesCloserTo120Bpm) {
    const std::vector<double> onset = impulses(5210, every(0, 129, 5210));
    const std::vector<double> low(onset.size(), 0.0);
    const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 15.0, 0.0);
    EXPECT_DOUBLE_EQ(grid.bpm, kFramesPerMinute / 129.0);
    EXPECT_DOUBLE_EQ(grid.beat_interval, 60.0 / grid.bpm);
    EXPECT_DOUBLE_EQ(grid.first_beat, kFrameCentre);
}

// An impulse every 412 frames: in the lag range only ac(2 x 206) is 1, so
// the best lag is 206 (0.42 + 0.08 x prior). Half of it, 103, and 206 itself
// both have ac 0: the tie keeps the earlier factor, 0.5. The lag is the
// lowest one, so there is no refinement; 7 snaps keep the first pass.
TEST(TempoChoiceTest, ATieBetweenFactorsKeepsTheEarlierFactor) {
    const std::vector<double> onset = impulses(3000, every(0, 412, 3000));
    const std::vector<double> low(onset.size(), 0.0);
    const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 8.0, 0.0);
    EXPECT_DOUBLE_EQ(grid.bpm, kFramesPerMinute / 103.0);
    // Phase 0 meets 8 impulses among its 30 positions below frame 3000;
    // s = 0.08 x prior(103); the runner-up, 206, scores more, so no margin.
    EXPECT_NEAR(grid.beat_confidence, 0.35 * 8.0 / 30.0 + 0.35 * 0.08 * prior(103.0), 1e-12);
}

// Seven impulses 175, 176, 175, ... frames apart: ac(175) = ac(176) = 3/7
// (three pairs each among seven impulses) and ac(174) = 0, so the parabola
// through lags 174 .. 176 puts the period at 175 + 0.5 x (0 - 3/7) / (0 -
// 6/7 + 3/7) = 175.5. At most 7 snaps: no second pass.
TEST(TempoChoiceTest, ParabolicRefinementOfTheLag) {
    const std::vector<double> onset = impulses(2000, {176, 351, 527, 702, 878, 1053, 1229});
    const std::vector<double> low(onset.size(), 0.0);
    const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 5.5, 0.0);
    EXPECT_DOUBLE_EQ(grid.bpm, kFramesPerMinute / 175.5);
}

// Impulses of 0.2 every 175 frames: s = ac(175) + 0.42 ac(350) + 0.08 x
// prior(175) = 1.42 + 0.08 x prior(175); every other lag has ac 0, so the
// runner-up more than two lags away is 0.08 x prior of lag 172 or 178; the
// final phase meets 0.2 at each of its beats.
TEST(TempoChoiceTest, ConfidenceOfAClearPeriod) {
    const std::vector<double> onset = impulses(7100, every(0, 175, 7100), 0.2);
    const std::vector<double> low(onset.size(), 0.0);
    const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 20.0, 0.0);
    EXPECT_EQ(grid.bpm, 118.125);
    const double s = 1.42 + 0.08 * prior(175.0);
    const double e = 0.08 * std::max(prior(172.0), prior(178.0));
    EXPECT_NEAR(grid.beat_confidence, 0.35 * 0.2 + 0.35 * s + 0.3 * (s - e) / s, 1e-12);
}

// Early impulses every 175 frames from frame 0, then from frame 10587 (past
// the first 30 s) impulses at phase 87 of the same period, which the beats
// of phase 0 never reach (87 frames is beyond a quarter period). Nine early
// impulses give 8 snaps and a second pass, whose phase over the whole curve
// is 87; eight give 7 snaps and keep phase 0.
TEST(TempoChoiceTest, MoreThanSevenSnapsTriggerTheSecondPass) {
    struct Case {
        std::size_t early;
        double first_beat;
    };
    const Case cases[] = {{8, kFrameCentre}, {9, 87.0 / kFps + kFrameCentre}};
    for (const Case& c : cases) {
        std::vector<std::size_t> positions = every(0, 175, 175 * c.early);
        for (const std::size_t late : every(175 * 60 + 87, 175, 20671)) {
            positions.push_back(late);
        }
        const std::vector<double> onset = impulses(20672, positions);
        const std::vector<double> low(onset.size(), 0.0);
        const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 60.0, 0.0);
        EXPECT_EQ(grid.bpm, 118.125) << c.early;
        EXPECT_NEAR(grid.first_beat, c.first_beat, 1e-12) << c.early;
    }
}

// 60 BPM is lag 6 at 768 Hz (T = 360, lags 2 .. 6) and 220 BPM lag 3 at
// 1408 Hz (T = 660, lags 3 .. 10). At 768 Hz an impulse every 6 frames;
// at 1408 Hz pairs of impulses 3 frames apart every 30 frames, so that
// ac(3) = 1/2 while ac(6) = 0 and doubling the lag does not win. The same
// curves a billionth off those rates fall outside 60 .. 220 BPM.
TEST(TempoChoiceTest, SixtyAndTwoHundredTwentyBpmAreAccepted) {
    std::vector<std::size_t> pairs;
    for (std::size_t k = 0; k < 8; ++k) {
        pairs.push_back(30 * k + 3);
        pairs.push_back(30 * k + 6);
    }
    const std::vector<double> every_sixth = impulses(120, every(0, 6, 120));
    const std::vector<double> paired = impulses(220, pairs);
    struct Case {
        const std::vector<double>* onset;
        double rate;
        double bpm;
    };
    const Case cases[] = {
        {&every_sixth, 768.0, 60.0},
        {&every_sixth, 768.0 * (1.0 - 1e-9), 0.0},
        {&paired, 1408.0, 220.0},
        {&paired, 1408.0 * (1.0 + 1e-9), 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> low(c.onset->size(), 0.0);
        const BeatGrid grid = estimate_beat_grid(*c.onset, low, c.rate, 20.0, 0.0);
        EXPECT_EQ(grid.bpm, c.bpm) << c.rate;
        EXPECT_EQ(grid.beats.empty(), c.bpm == 0.0) << c.rate;
    }
}

// 300 beats every 175 frames. The low-band curve accents beats 1, 5, 9, ...
// up to beat 253 (phase 1, score 1 + 0.4), beat 255 strongly (it lifts
// phase 3 to (63 x 0.4 + 100.4) / 64 = 1.96) and beat 256 far more. Only
// the first 256 beats count, so phase 3 wins and beat 256 does not; the
// downbeats still run to the last beat.
TEST(TempoChoiceTest, DownbeatPhaseFromTheFirst256Beats) {
    const std::vector<double> onset = impulses(52600, every(0, 175, 52600));
    std::vector<double> low(onset.size(), 0.0);
    for (std::size_t beat = 1; beat < 256; beat += 4) {
        low[175 * beat] = 1.0;
    }
    low[175 * 255] = 100.0;
    low[175 * 256] = 1000.0;
    const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 152.0, 0.0);
    ASSERT_EQ(grid.beats.size(), 300u);
    ASSERT_EQ(grid.downbeats.size(), 75u);
    for (std::size_t i = 0; i < grid.downbeats.size(); ++i) {
        EXPECT_EQ(grid.downbeats[i], grid.beats[3 + 4 * i]) << i;
    }
}

// 40 beats every 175 frames. Beats 1, 5, 9, ... carry a low-band onset of 1
// (score 1 + 0.4 x 1 = 1.4); beats 2, 6, 10, ... a full-band onset of A
// and no low band (score 0.4 A): 1.36 for A = 3.4, 1.44 for A = 3.6.
TEST(TempoChoiceTest, DownbeatScoreWeighsTheFullBandOnsetByFourTenths) {
    struct Case {
        double accent;
        std::size_t phase;
    };
    for (const Case c : {Case{3.4, 1}, Case{3.6, 2}}) {
        std::vector<double> onset = impulses(7100, every(0, 175, 7100));
        std::vector<double> low(onset.size(), 0.0);
        for (std::size_t beat = 1; beat < 40; beat += 4) {
            low[175 * beat] = 1.0;
            onset[175 * (beat + 1)] = c.accent;
        }
        const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 20.0, 0.0);
        ASSERT_EQ(grid.beats.size(), 40u) << c.accent;
        ASSERT_FALSE(grid.downbeats.empty());
        EXPECT_EQ(grid.downbeats.front(), grid.beats[c.phase]) << c.accent;
    }
}

// Period 100 at one frame per second from frame 0: the beat after the
// first is expected at frame 100 and searched within a quarter period.
TEST(TempoChoiceTest, TrackerSnapRadiusThresholdAndPeriodLimits) {
    struct Case {
        const char* name;
        std::size_t peak;
        double value;
        double second_beat;
    };
    const Case cases[] = {
        // A snap moves the beat by a fifth of the error.
        {"24 frames late", 124, 1.0, 100.0 + 0.2 * 24.0},
        {"26 frames late", 126, 1.0, 100.0},
        {"peak of 0.16", 110, 0.16, 100.0 + 0.2 * 10.0},
        {"peak of 0.15", 110, 0.15, 100.0},
    };
    for (const Case& c : cases) {
        const BeatTrack track =
            track_beats(impulses(400, {c.peak}, c.value), 300.0, 1.0, 100.0, 0.0);
        ASSERT_GE(track.positions.size(), 2u) << c.name;
        EXPECT_NEAR(track.positions[1], c.second_beat, 1e-12) << c.name;
    }
    // On a steady ramp the highest value of every search lies at its late
    // (or early) end, about 25 frames off: the period moves by about 0.25
    // per beat until it meets 1.03 (0.97) times the first period.
    std::vector<double> rising(3000);
    std::vector<double> falling(3000);
    for (std::size_t i = 0; i < rising.size(); ++i) {
        rising[i] = 0.5 + 1e-4 * static_cast<double>(i);
        falling[i] = 0.8 - 1e-4 * static_cast<double>(i);
    }
    const BeatTrack slower = track_beats(rising, 2500.0, 1.0, 100.0, 0.0);
    const BeatTrack faster = track_beats(falling, 2500.0, 1.0, 100.0, 0.0);
    EXPECT_EQ(*std::ranges::max_element(slower.periods), 103.0);
    EXPECT_EQ(slower.periods.back(), 103.0);
    EXPECT_EQ(*std::ranges::min_element(faster.periods), 97.0);
    EXPECT_EQ(faster.periods.back(), 97.0);
}

// Impulses every 175 frames from frame 0 (0.508 s apart): the first beat
// moves by whole periods while the audible start lies more than 0.15 s
// beyond the next one. With the audible start at 2.16 s it stops at 3
// periods (1.524 s), since 2.16 - 0.15 is below 4 periods (2.032 s); at
// 2.2 s it goes on to 4.
TEST(TempoChoiceTest, FirstBeatMovesToJustBeforeTheAudibleStart) {
    const std::vector<double> onset = impulses(7100, every(0, 175, 7100));
    const std::vector<double> low(onset.size(), 0.0);
    struct Case {
        double audible_start;
        double periods;
    };
    for (const Case c : {Case{2.16, 3.0}, Case{2.2, 4.0}}) {
        const BeatGrid grid = estimate_beat_grid(onset, low, kRate, 20.0, c.audible_start);
        EXPECT_NEAR(grid.first_beat, c.periods * 175.0 / kFps + kFrameCentre, 1e-12)
            << c.audible_start;
        EXPECT_EQ(grid.beats.front(), grid.first_beat);
    }
}

}  // namespace
}  // namespace cadral
