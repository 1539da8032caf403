/*
 * Tests the engine's basic types: the display texts of each EngineError kind, exact parsing and
 * display names of transition strategies, and the shortest round-trip and fixed-point number
 * forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/error.h"
#include "types/number_form.h"
#include "types/strategy.h"

namespace cadral {
namespace {

TEST(EngineErrorTest, DisplayTextsCarryTheKindPrefix) {
    struct Case {
        EngineError error;
        const char* text;
    };
    // Each factory puts the kind's text in front of its detail; the two mismatch kinds build their
    // whole message from the numbers given.
    const Case cases[] = {
        {EngineError::invalid_audio("x"), "invalid audio: x"},
        {EngineError::invalid_beat_analysis("x"), "invalid beat analysis: x"},
        {EngineError::unsupported_configuration("x"), "unsupported configuration: x"},
        {EngineError::invalid_selected_transition("x"), "invalid selected transition: x"},
        {EngineError::no_viable_transition("x"), "no viable transition found: x"},
        {EngineError::dsp_failure("loudness meter: NoMem"), "dsp failure: loudness meter: NoMem"},
        {EngineError::sample_rate_mismatch(44100, 48000),
         "sample rate mismatch: outgoing is 44100 Hz, incoming is 48000 Hz, and resampling is "
         "disabled"},
        {EngineError::channel_count_mismatch(2, 6),
         "channel count mismatch: outgoing has 2, incoming has 6, and neither is mono"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.error), c.text);
    }
    // detail() returns the text without the prefix.
    EXPECT_EQ(EngineError::invalid_audio("x").detail(), "x");
}

TEST(TransitionStrategyTest, ParsesExactBytesOnly) {
    EXPECT_EQ(parse_transition_strategy("equal_power_crossfade"),
              TransitionStrategy::EqualPowerCrossfade);
    EXPECT_EQ(parse_transition_strategy("beatmatched_crossfade"),
              TransitionStrategy::BeatmatchedCrossfade);
    EXPECT_EQ(parse_transition_strategy("bass_swap"), TransitionStrategy::BassSwap);
    EXPECT_EQ(parse_transition_strategy("filtered_blend"), TransitionStrategy::FilteredBlend);
    EXPECT_EQ(parse_transition_strategy("short_fade"), TransitionStrategy::ShortFade);
    // A change of case, a trailing space, a hyphen, the empty string and a one-letter change are
    // all rejected, and the error quotes the input as given.
    for (const char* bad : {"Bass_Swap", "bass_swap ", "bass-swap", "", "beatmatched_crossfadX"}) {
        auto parsed = parse_transition_strategy(bad);
        ASSERT_FALSE(parsed.has_value()) << bad;
        EXPECT_EQ(parsed.error(), std::string("unknown transition strategy '") + bad + "'");
    }
    // A 10-byte string_view ending in NUL is refused, so the parse compares the full length rather
    // than stopping at a terminator.
    EXPECT_FALSE(parse_transition_strategy(std::string_view("bass_swap\0", 10)).has_value());
}

TEST(TransitionStrategyTest, DisplayNames) {
    EXPECT_EQ(strategy_display_name(TransitionStrategy::EqualPowerCrossfade),
              "equal-power crossfade");
    EXPECT_EQ(strategy_display_name(TransitionStrategy::BeatmatchedCrossfade),
              "beatmatched crossfade");
    EXPECT_EQ(strategy_display_name(TransitionStrategy::BassSwap), "bass swap");
    EXPECT_EQ(strategy_display_name(TransitionStrategy::FilteredBlend), "filtered blend");
    EXPECT_EQ(strategy_display_name(TransitionStrategy::ShortFade), "short fade");
}

TEST(NumberFormTest, ShortestRoundTrip) {
    const double inf = std::numeric_limits<double>::infinity();
    // Integral values print without a decimal point, negative zero keeps its sign, and NaN and the
    // infinities have fixed texts.
    EXPECT_EQ(format_f64(2.0), "2");
    EXPECT_EQ(format_f64(120.0), "120");
    EXPECT_EQ(format_f64(10.5), "10.5");
    EXPECT_EQ(format_f64(44100.9), "44100.9");
    EXPECT_EQ(format_f64(-0.0), "-0");
    EXPECT_EQ(format_f64(std::nan("")), "NaN");
    EXPECT_EQ(format_f64(inf), "inf");
    EXPECT_EQ(format_f64(-inf), "-inf");
    // format_f32 finds the shortest text for the float, so 0.1f prints as 0.1, while the same
    // value widened to double needs 17 digits.
    EXPECT_EQ(format_f32(0.1f), "0.1");
    EXPECT_EQ(format_f32(0.04000011831521988f), "0.04000012");
    EXPECT_EQ(format_f64(static_cast<double>(0.1f)), "0.10000000149011612");
}

// Written out in full where JavaScript writes a number so, in its exponent
// form beyond: no number makes a text of hundreds of digits.
TEST(NumberFormTest, ExtremeMagnitudesInExponentForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5e-324, "5e-324"},
        {-5e-324, "-5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {123456789012345680000.0, "123456789012345683968"},
        {1e21, "1e+21"},
        {1e300, "1e+300"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text);
    }
    EXPECT_EQ(format_f32(std::numeric_limits<float>::denorm_min()), "1e-45");
    EXPECT_EQ(format_f32(std::numeric_limits<float>::max()), "3.4028235e+38");
    // format_fixed falls back to exponent form for magnitudes of 1e21 and up, and a tiny value
    // rounds to zeros at the given precision.
    EXPECT_EQ(format_fixed(1e300, 6), "1e+300");
    EXPECT_EQ(format_fixed(-1e21, 1), "-1e+21");
    EXPECT_EQ(format_fixed(5e-324, 3), "0.000");
    EXPECT_EQ(format_signed_fixed(1e300, 1), "+1e+300");
}

TEST(NumberFormTest, FixedPointForms) {
    // format_fixed rounds and pads to the requested number of digits; format_signed_fixed adds a
    // plus sign to positive values and to zero.
    EXPECT_EQ(format_fixed(10.0, 2), "10.00");
    EXPECT_EQ(format_fixed(20.5, 2), "20.50");
    EXPECT_EQ(format_fixed(95.238, 1), "95.2");
    EXPECT_EQ(format_fixed(0.05, 4), "0.0500");
    EXPECT_EQ(format_signed_fixed(1.6, 1), "+1.6");
    EXPECT_EQ(format_signed_fixed(-2.4, 1), "-2.4");
    EXPECT_EQ(format_signed_fixed(0.0, 1), "+0.0");
}

}  // namespace
}  // namespace cadral
