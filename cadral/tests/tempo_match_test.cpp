/*
 * Checks that match_tempo folds a pair of BPMs by half or double time, chooses a target BPM, and
 * derives per-side stretch ratios from the EngineConfig it is given. Each test builds its own
 * config and compares every field of the returned TempoMatch.
 */
#include <gtest/gtest.h>

#include "planner/tempo_match.h"

namespace cadral {
namespace {

// In the expected results, 64 doubles to 128 and 180 halves to 90 when folding is on. 100/140 has
// no fold and stays unmatched. The Outgoing target leaves 125 with ratio 120/125 = 0.96. The
// Unmatched target still folds 64 to 128 but reports tempo_matched false.
TEST(TempoMatchTest, FoldsAndMatchesTheExamples) {
    struct Case {
        float outgoing, incoming;
        bool fold;
        TempoTarget target;
        TempoMatch expected;
    };
    const Case cases[] = {
        {128, 64, true, TempoTarget::Incoming, {128, 128, 128, 1.0f, 1.0f, true}},
        {90, 180, true, TempoTarget::Incoming, {90, 90, 90, 1.0f, 1.0f, true}},
        {100, 140, true, TempoTarget::Incoming, {100, 140, 100, 1.0f, 1.0f, false}},
        {128, 64, false, TempoTarget::Incoming, {128, 64, 128, 1.0f, 1.0f, false}},
        {120, 125, true, TempoTarget::Outgoing, {120, 125, 120, 1.0f, 0.96f, true}},
        {128, 64, true, TempoTarget::Unmatched, {128, 128, 128, 1.0f, 1.0f, false}},
    };
    for (const Case& c : cases) {
        EngineConfig config;
        config.allow_half_double_time = c.fold;
        config.tempo_target = c.target;
        const TempoMatch match = match_tempo(config, c.outgoing, c.incoming);
        const std::string name = std::to_string(c.outgoing) + "/" + std::to_string(c.incoming);
        EXPECT_EQ(match.outgoing_bpm, c.expected.outgoing_bpm) << name;
        EXPECT_EQ(match.incoming_bpm, c.expected.incoming_bpm) << name;
        EXPECT_EQ(match.target_bpm, c.expected.target_bpm) << name;
        EXPECT_FLOAT_EQ(match.outgoing_tempo_ratio, c.expected.outgoing_tempo_ratio) << name;
        EXPECT_FLOAT_EQ(match.incoming_tempo_ratio, c.expected.incoming_tempo_ratio) << name;
        EXPECT_EQ(match.tempo_matched, c.expected.tempo_matched) << name;
    }
}

// The target is sqrt(120 x 125) = sqrt(15000) = 122.474487. Each ratio is that target over its own
// BPM: 122.474487/120 = 1.0206207 and 122.474487/125 = 0.9797959.
TEST(TempoMatchTest, GeometricMeanSplitsTheChange) {
    EngineConfig config;
    config.tempo_target = TempoTarget::GeometricMean;
    const TempoMatch match = match_tempo(config, 120, 125);
    EXPECT_TRUE(match.tempo_matched);
    EXPECT_NEAR(match.target_bpm, 122.474487f, 1e-4f);
    EXPECT_NEAR(match.outgoing_tempo_ratio, 1.0206207f, 1e-6f);
    EXPECT_NEAR(match.incoming_tempo_ratio, 0.9797959f, 1e-6f);
}

// 120/160 = 0.75, a deviation of 0.25 from 1. The deviation is accepted at a limit of exactly
// 0.25, so the limit check is inclusive, and rejected at 0.24.
TEST(TempoMatchTest, DeviationEqualToTheLimitIsAccepted) {
    EngineConfig config;
    config.tempo_target = TempoTarget::Outgoing;
    // Ratio 0.75 deviates by exactly 0.25 in 32 bits.
    config.max_ratio_deviation = 0.25f;
    EXPECT_TRUE(match_tempo(config, 120, 160).tempo_matched);
    config.max_ratio_deviation = 0.24f;
    EXPECT_FALSE(match_tempo(config, 120, 160).tempo_matched);
}

}  // namespace
}  // namespace cadral
