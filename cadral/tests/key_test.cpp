/*
 * Tests key estimation from a 12-bin chroma: how candidates rank, which key estimate_key picks and
 * with what confidence, when the key is left empty, and how normalize_chroma scales bins.
 * rank_key_candidates returns every candidate in order, and estimate_key reports its first name
 * unless its second argument is 0.0.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "analysis/key.h"

namespace cadral {
namespace {

TEST(KeyEstimateTest, EqualScoresPutTheByteWiseGreaterNameFirst) {
    // An all-zero chroma scores every candidate the same, so only the name comparison orders them,
    // from the byte-wise greatest name down to "A major" last.
    const auto ranked = rank_key_candidates(Chroma{});
    const std::array<std::string, 8> expected = {"G minor", "G major", "F♯ minor", "F♯ major",
                                                 "F minor", "F major", "E♭ minor", "E♭ major"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ranked[i].name, expected[i]);
    }
    EXPECT_EQ(ranked.back().name, "A major");

    // Even a flat chroma yields a key here, and the full tie gives confidence 0.0.
    const KeyEstimate tied = estimate_key(Chroma{}, 1.0);
    EXPECT_EQ(tied.key, "G minor");
    EXPECT_EQ(tied.confidence, 0.0);
}

TEST(KeyEstimateTest, NoAnalysedFrameLeavesTheKeyEmpty) {
    Chroma chroma{};
    chroma[0] = 1.0;
    // Bin 0 has energy, yet a second argument of 0.0 still leaves both fields empty.
    const KeyEstimate estimate = estimate_key(chroma, 0.0);
    EXPECT_EQ(estimate.key, "");
    EXPECT_EQ(estimate.confidence, 0.0);
}

TEST(KeyEstimateTest, NamesUseTheSharpAndFlatSigns) {
    EXPECT_EQ(rank_key_candidates(Chroma{})[2].name, "F\xE2\x99\xAF minor");
    EXPECT_EQ(rank_key_candidates(Chroma{})[6].name, "E\xE2\x99\xAD minor");
}

// A triad alone already correlates best with its own key.
TEST(KeyEstimateTest, TriadsNameTheirKey) {
    const std::array<const char*, 12> notes = {"C",  "C♯", "D",  "E♭", "E",  "F",
                                               "F♯", "G",  "A♭", "A",  "B♭", "B"};
    for (std::size_t root = 0; root < 12; ++root) {
        for (const bool minor : {false, true}) {
            Chroma chroma{};
            chroma[root] = 1.0;
            // A minor third lies 3 semitones above the root and a major third 4, with the fifth at
            // 7; the modulo wraps, so root 9 major sets bins 9, 1 and 4.
            chroma[(root + (minor ? 3 : 4)) % 12] = 1.0;
            chroma[(root + 7) % 12] = 1.0;
            normalize_chroma(chroma);
            const KeyEstimate estimate = estimate_key(chroma, 1.0);
            EXPECT_EQ(estimate.key, std::string(notes[root]) + (minor ? " minor" : " major"));
            EXPECT_GT(estimate.confidence, 0.0);
        }
    }
}

TEST(KeyEstimateTest, NormalisingLeavesAZeroChromaAlone) {
    Chroma chroma{};
    normalize_chroma(chroma);
    EXPECT_EQ(chroma, Chroma{});
    // Bins are divided by their sum, here 8, giving 0.25 and 0.75; a zero sum leaves every bin at
    // zero.
    chroma = {2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 6.0, 0.0, 0.0, 0.0, 0.0};
    normalize_chroma(chroma);
    EXPECT_EQ(chroma[0], 0.25);
    EXPECT_EQ(chroma[7], 0.75);
}

}  // namespace
}  // namespace cadral
