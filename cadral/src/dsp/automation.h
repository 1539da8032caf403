// Automation curves, fade ramps and the envelopes and filter stages a
// transition strategy gives each side. Curve positions are fractions of the
// transition: 0 is its first output frame, 1 its last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/sample_memory.h"
#include "types/strategy.h"

namespace cadral {

struct EngineConfig;
struct TransitionEngine;

// Shape of the segment that begins at a point.
enum class CurveShape : std::uint8_t {
    Linear = 0,
    Smoothstep = 1,
    Sine = 2,
    InverseCosine = 3,
    Exponential = 4,  // geometric between positive values, so equal steps are equal ratios
    Logistic = 5,     // geometric between positive values
};

// The logistic's offset and scale: 1/(1+e^3) and 1/(1+e^-3) - 1/(1+e^3), so
// that it maps 0 to 0 and 1 to 1.
inline constexpr float kLogisticOffset = 0.047425874f;
inline constexpr float kLogisticScale = 0.90514827f;
inline constexpr float kHalfPi = 1.5707964f;

struct AutomationPoint {
    float position = 0.0f;
    // A linear gain factor on gain curves, hertz on frequency curves.
    float value = 0.0f;
    CurveShape shape = CurveShape::Linear;  // ignored on the last point
};

// The crossfade ramp of a side; any other code acts as Smoothstep.
enum class FadeShape : std::uint8_t {
    Linear = 0,
    EqualPower = 1,
    Smoothstep = 2,
};

enum class FilterKind : std::uint8_t {
    LowPass = 0,
    HighPass = 1,
    LowShelf = 2,
    HighShelf = 3,
    Peaking = 4,
};

// One second-order filter of one side whose frequency follows a curve.
struct FilterStage {
    std::vector<AutomationPoint> frequency_automation;
    // Bends the movement along the frequency curve; set only by the duck curve.
    std::optional<std::vector<AutomationPoint>> progress_automation;
    float q = 0.0f;
    float gain_db = 0.0f;  // shelves and peaking only
    FilterKind kind = FilterKind::LowPass;
};

struct GainEnvelopes {
    std::vector<AutomationPoint> outgoing_gain;
    std::vector<AutomationPoint> incoming_gain;
    FadeShape outgoing_fade = FadeShape::EqualPower;
    FadeShape incoming_fade = FadeShape::EqualPower;
};

struct SideFilterStages {
    std::vector<FilterStage> outgoing;
    std::vector<FilterStage> incoming;
};

// Forward-only reader of one curve, so sampling m points at n positions
// costs O(n + m).
struct CurveCursor {
    std::span<const AutomationPoint> points;
    std::size_t index = 0;  // first point of the current segment
};

// Value at t of the segment that begins at `index` (a valid point index).
float evaluate_curve_segment(std::span<const AutomationPoint> points, std::size_t index, float t);

// Moves the cursor to the segment holding t (callers pass non-decreasing t).
float evaluate_curve_at(CurveCursor& cursor, float t);

// Value at position 0, in the segment of the last point at or before 0 (the
// first point when none is). `points` must not be empty.
float evaluate_curve_start(std::span<const AutomationPoint> points);

// Positions clamped to 0..1 and stably sorted under the IEEE total order;
// an empty list becomes the constant curve 1.
std::vector<AutomationPoint> normalize_automation_points(std::vector<AutomationPoint> points);

// Holds from_hz, moves to to_hz between begin and end, then holds to_hz.
std::vector<AutomationPoint> build_sweep_curve(CurveShape shape, float from_hz, float to_hz,
                                               float begin, float end);

GainEnvelopes build_gain_automation(TransitionStrategy strategy, float outgoing_gain_db,
                                    float incoming_gain_db);

SideFilterStages build_filter_stages(TransitionStrategy strategy, const EngineConfig& config);

// Replace the buffer's contents by n ramp values (keeping its capacity).
void fill_fade_out_curve(SampleVector& gain_buffer, std::size_t n, FadeShape shape);
void fill_fade_in_curve(SampleVector& gain_buffer, std::size_t n, FadeShape shape);

// Multiplies the engine's gain buffer by the curve sampled at n evenly spaced
// positions, through the engine's automation buffer.
void apply_gain_automation(TransitionEngine& engine, std::span<const AutomationPoint> points,
                           std::size_t n);

}  // namespace cadral
