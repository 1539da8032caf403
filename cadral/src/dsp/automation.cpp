/*
 * Evaluates and samples automation curves and builds the gain envelopes, filter sweeps and fade
 * ramps that each transition strategy uses. A curve is a sorted point list in which each segment
 * takes the shape of its starting point. evaluate_curve_segment interpolates one segment, and
 * evaluate_curve_at walks a forward-only cursor across the segments for evenly spaced sampling.
 * normalize_automation_points produces the clamped, sorted order they expect.
 * apply_gain_automation samples a curve into the engine's automation buffer and multiplies it into
 * the engine's gain buffer, so it scales whatever fade ramp that buffer already holds.
 */
#include "dsp/automation.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "planner/config.h"
#include "planner/engine.h"

namespace cadral {
namespace {

// Segments no longer than this float epsilon are treated as steps to their end value.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// Fraction of the way through a segment, bent by the segment's shape.
float shape_progress(CurveShape shape, float f) {
    switch (shape) {
        // Eases both ends: f = 0.25 gives 0.15625.
        case CurveShape::Smoothstep: return f * f * (3.0f - 2.0f * f);
        case CurveShape::Sine: return std::sin(f * kHalfPi);
        case CurveShape::InverseCosine: return 1.0f - std::cos(f * kHalfPi);
        case CurveShape::Logistic:
            // On 0..1 the raw logistic spans only about 0.047..0.953. The offset and scale stretch
            // it to exactly 0..1 and leave f = 0.5 at 0.5.
            return (1.0f / (1.0f + std::exp(-6.0f * (f - 0.5f))) - kLogisticOffset) /
                   kLogisticScale;
        case CurveShape::Linear:
        // Exponential stays linear here, because its curvature comes from the geometric
        // interpolation in evaluate_curve_segment.
        case CurveShape::Exponential: break;
    }
    return f;
}

// These shapes interpolate by ratio rather than by difference when both ends are positive.
bool is_geometric(CurveShape shape) {
    return shape == CurveShape::Exponential || shape == CurveShape::Logistic;
}

// Key that orders floats as the IEEE 754 total order does: -NaN < -inf < ...
// < -0 < +0 < ... < inf < NaN.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // For a negative value, the arithmetic shift gives all ones, and the unsigned shift by one
    // turns that into all bits but the sign. The XOR then flips the magnitude so that larger
    // negatives sort lower. Positive values pass unchanged.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

template <typename Ramp>
void fill_ramp(SampleVector& buffer, std::size_t n, Ramp ramp) {
    // resize keeps the capacity, so repeated fills of the same or a smaller n do not reallocate.
    buffer.resize(n);
    if (n == 0) {
        return;
    }
    if (n == 1) {
        // A single sample takes the ramp's end value.
        buffer[0] = ramp(1.0f);
        return;
    }
    // Positions run from 0 to 1 inclusive, and n = 5 gives 0, 0.25, 0.5, 0.75, 1; the min holds
    // back any rounding above 1.
    const float step = 1.0f / static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = ramp(std::min(1.0f, static_cast<float>(i) * step));
    }
}

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// At or below -120 dB the gain is exactly 0; -6 dB gives about 0.501.
float decibels_to_gain(float db) { return db <= -120.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

FilterStage sweep_stage(FilterKind kind, CurveShape shape, float from_hz, float to_hz, float begin,
                        float end, float q) {
    // A plain sweep carries no progress curve and no shelf gain.
    return FilterStage{
        .frequency_automation = build_sweep_curve(shape, from_hz, to_hz, begin, end),
        .progress_automation = std::nullopt,
        .q = q,
        .gain_db = 0.0f,
        .kind = kind,
    };
}

}  // namespace

float evaluate_curve_segment(std::span<const AutomationPoint> points, std::size_t index, float t) {
    // The last point holds its value for every t.
    if (index + 1 >= points.size()) {
        return points[index].value;
    }
    const AutomationPoint& from = points[index];
    const AutomationPoint& to = points[index + 1];
    const float span = to.position - from.position;
    // A segment too short to divide by acts as a step.
    if (span <= kFloatEpsilon) {
        return to.value;
    }
    // Clamping holds a t outside the segment at the segment's nearer end.
    const float f = std::clamp((t - from.position) / span, 0.0f, 1.0f);
    const float w = shape_progress(from.shape, f);
    // From 100 to 1000 Hz at w = 0.5 this gives about 316 Hz; with an end at zero or below it
    // falls back to the linear form.
    if (is_geometric(from.shape) && from.value > 0.0f && to.value > 0.0f) {
        return from.value * std::pow(to.value / from.value, w);
    }
    return from.value + (to.value - from.value) * w;
}

float evaluate_curve_at(CurveCursor& cursor, float t) {
    // The cursor advances while t has reached the next point, so a point sitting exactly at t
    // starts the segment used. Earlier segments are never revisited.
    while (cursor.index + 1 < cursor.points.size() &&
           t >= cursor.points[cursor.index + 1].position) {
        ++cursor.index;
    }
    return evaluate_curve_segment(cursor.points, cursor.index, t);
}

float evaluate_curve_start(std::span<const AutomationPoint> points) {
    std::size_t index = 0;
    // Takes the last point at or before 0 in list order; when none qualifies, index stays 0 and t
    // = 0 clamps to that first point's value.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].position <= 0.0f) {
            index = i;
        }
    }
    return evaluate_curve_segment(points, index, 0.0f);
}

std::vector<AutomationPoint> normalize_automation_points(std::vector<AutomationPoint> points) {
    if (points.empty()) {
        // An empty curve becomes a single point of gain 1.
        points.push_back({0.0f, 1.0f, CurveShape::Linear});
        return points;
    }
    for (AutomationPoint& point : points) {
        // std::clamp keeps NaN and -0.0 as they are.
        point.position = std::clamp(point.position, 0.0f, 1.0f);
    }
    // A stable sort keeps points at equal positions in their given order, so the values on both
    // sides of a step stay predictable. The total-order key gives NaN positions a definite place
    // in the ordering.
    std::ranges::stable_sort(
        points, {}, [](const AutomationPoint& point) { return total_order_key(point.position); });
    return points;
}

std::vector<AutomationPoint> build_sweep_curve(CurveShape shape, float from_hz, float to_hz,
                                               float begin, float end) {
    const float b = std::clamp(begin, 0.0f, 1.0f);
    // end is clamped to at least begin, so a reversed range becomes an instant jump at begin.
    const float e = std::clamp(end, b, 1.0f);
    // The holds are Exponential segments between equal values: constant.
    std::vector<AutomationPoint> points{
        {0.0f, from_hz, CurveShape::Exponential},
        {b, from_hz, shape},
        {e, to_hz, CurveShape::Exponential},
    };
    // The trailing hold is skipped when the sweep already ends at 1, which avoids a duplicate
    // point.
    if (e < 1.0f) {
        points.push_back({1.0f, to_hz, CurveShape::Exponential});
    }
    return normalize_automation_points(std::move(points));
}

GainEnvelopes build_gain_automation(TransitionStrategy strategy, float outgoing_gain_db,
                                    float incoming_gain_db) {
    // The outgoing side moves from unity to its target gain and the incoming side from its start
    // gain to unity, both along smoothstep segments. Only FilteredBlend changes the outgoing fade
    // to Smoothstep.
    return GainEnvelopes{
        .outgoing_gain = {{0.0f, 1.0f, CurveShape::Smoothstep},
                          {1.0f, decibels_to_gain(outgoing_gain_db), CurveShape::Smoothstep}},
        .incoming_gain = {{0.0f, decibels_to_gain(incoming_gain_db), CurveShape::Smoothstep},
                          {1.0f, 1.0f, CurveShape::Smoothstep}},
        .outgoing_fade = strategy == TransitionStrategy::FilteredBlend ? FadeShape::Smoothstep
                                                                       : FadeShape::EqualPower,
        .incoming_fade = FadeShape::EqualPower,
    };
}

SideFilterStages build_filter_stages(TransitionStrategy strategy, const EngineConfig& config) {
    const FilterSettings& filters = config.filters;
    SideFilterStages stages;
    switch (strategy) {
        case TransitionStrategy::BassSwap:
            // BassSwap trades the two high-pass frequencies between the sides in opposite
            // directions between 0.45 and 0.55, the middle tenth of the transition.
            stages.outgoing.push_back(sweep_stage(FilterKind::HighPass, CurveShape::Exponential,
                                                  filters.highpass_open_hz, filters.bass_cut_hz,
                                                  0.45f, 0.55f, filters.q));
            stages.incoming.push_back(sweep_stage(FilterKind::HighPass, CurveShape::Exponential,
                                                  filters.bass_cut_hz, filters.highpass_open_hz,
                                                  0.45f, 0.55f, filters.q));
            break;
        case TransitionStrategy::FilteredBlend:
            // FilteredBlend moves the outgoing low-pass along a logistic from 30% of the way to
            // the end. The incoming high-pass moves from the bass cut to open over the first 60%.
            stages.outgoing.push_back(
                sweep_stage(FilterKind::LowPass, CurveShape::Logistic, filters.lowpass_open_hz,
                            filters.lowpass_closed_hz, 0.3f, 1.0f, filters.q));
            stages.incoming.push_back(sweep_stage(FilterKind::HighPass, CurveShape::Exponential,
                                                  filters.bass_cut_hz, filters.highpass_open_hz,
                                                  0.0f, 0.6f, filters.q));
            break;
        case TransitionStrategy::EqualPowerCrossfade:
        case TransitionStrategy::BeatmatchedCrossfade:
        // These strategies have no filter stages, so both lists stay empty.
        case TransitionStrategy::ShortFade: break;
    }
    return stages;
}

void fill_fade_out_curve(SampleVector& gain_buffer, std::size_t n, FadeShape shape) {
    switch (shape) {
        case FadeShape::Linear: fill_ramp(gain_buffer, n, [](float t) { return 1.0f - t; }); return;
        case FadeShape::EqualPower:
            // For the same t, this cosine and the sine of the fade-in have squares that sum to 1,
            // keeping the summed power constant across the crossfade.
            fill_ramp(gain_buffer, n, [](float t) { return std::cos(t * kHalfPi); });
            return;
        // Any other FadeShape code, Smoothstep included, takes this branch; the clamp keeps 1 - t
        // within 0..1.
        default:
            fill_ramp(gain_buffer, n,
                      [](float t) { return smoothstep(std::clamp(1.0f - t, 0.0f, 1.0f)); });
            return;
    }
}

void fill_fade_in_curve(SampleVector& gain_buffer, std::size_t n, FadeShape shape) {
    switch (shape) {
        case FadeShape::Linear: fill_ramp(gain_buffer, n, [](float t) { return t; }); return;
        case FadeShape::EqualPower:
            fill_ramp(gain_buffer, n, [](float t) { return std::sin(t * kHalfPi); });
            return;
        default: fill_ramp(gain_buffer, n, smoothstep); return;
    }
}

void apply_gain_automation(TransitionEngine& engine, std::span<const AutomationPoint> points,
                           std::size_t n) {
    SampleVector& gain = engine.gain_buffer;
    // An empty curve is the constant 1, as normalising it would give.
    if (points.empty()) {
        // Returning leaves the gain buffer untouched, which is the same as multiplying it by 1.
        return;
    }
    const float first = points.front().value;
    // A constant curve needs no sampling: each gain sample gets one multiply, and none at all when
    // the value is 1.
    const bool constant =
        std::ranges::all_of(points, [first](const AutomationPoint& p) { return p.value == first; });
    if (constant) {
        const float value = evaluate_curve_start(points);
        if (value != 1.0f) {
            for (float& g : gain) {
                g *= value;
            }
        }
        return;
    }
    SampleVector& samples = engine.automation_buffer;
    samples.resize(n);
    // A single sample reads the curve at position 0.
    if (n == 1) {
        samples[0] = evaluate_curve_start(points);
    } else if (n > 1) {
        // Take n = 3: the samples fall at 0, 0.5 and 1. Because these positions never decrease,
        // one cursor covers the whole curve in O(n + points).
        const float step = 1.0f / static_cast<float>(n - 1);
        CurveCursor cursor{points};
        for (std::size_t k = 0; k < n; ++k) {
            samples[k] = evaluate_curve_at(cursor, static_cast<float>(k) * step);
        }
    }
    // Only the overlap of the two buffers is scaled, so gain samples past n keep their values.
    const std::size_t count = std::min(gain.size(), samples.size());
    for (std::size_t i = 0; i < count; ++i) {
        gain[i] *= samples[i];
    }
}

}  // namespace cadral
