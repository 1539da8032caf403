/*
 * Turns a caller's evenly sampled duck curve into progress automation for the low-pass filter
 * stages. apply_duck_curve does nothing unless the curve has values and some stage is a low pass.
 * Otherwise progress_points resamples the window [start, end] of the curve into points spread
 * evenly over the transition, each value clamped to [0, 1]. The same point list is then copied
 * onto every low-pass stage. A one-value curve, or a window of no positive width, becomes a single
 * point.
 */
#include "duck_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/counting.h"
#include "curve/sample_curve.h"

namespace {

using cadral::AutomationPoint;
using cadral::CurveShape;
using cadral::FilterKind;
using cadral::FilterStage;

// A progress the filter cannot use lets it follow its sweep fully.
float progress_value(double value) {
    // For example, 1.3 becomes 1, -0.2 becomes 0 and NaN becomes 1.
    return std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 1.0f;
}

AutomationPoint point(float position, double value) {
    return {position, progress_value(value), CurveShape::Linear};
}

// Clamping keeps a NaN end NaN, so the span check below catches it.
double clamp_unit(double value) { return std::isnan(value) ? value : std::clamp(value, 0.0, 1.0); }

std::vector<AutomationPoint> progress_points(std::span<const double> curve, double window_start,
                                             double window_end) {
    // A single value holds across the whole transition, so the window is ignored.
    if (curve.size() == 1) {
        return {point(0.0f, curve.front())};
    }
    const double start = clamp_unit(window_start);
    // NaN or reversed bounds give a span that is NaN or not positive, and the curve value at the
    // window start is then used alone.
    const double span = clamp_unit(window_end) - start;
    if (!(std::isfinite(span) && span > 0.0)) {
        return {point(0.0f, curve::sample_curve(curve, start))};
    }
    const std::uint64_t n = curve.size();
    // One point per curve value the window covers, with at least 2. For example, 100 values over
    // the window 0..0.5 give 50 points, while a window of width 0.001 gives 0.1, raised to 2.
    const std::uint64_t m = std::max<std::uint64_t>(
        2, std::min(cadral::ceil_to_count(static_cast<double>(n) * span), n));
    std::vector<AutomationPoint> points;
    points.reserve(m);
    for (std::uint64_t k = 0; k < m; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(m - 1);
        points.push_back(point(std::min(static_cast<float>(u), 1.0f),
                               curve::sample_curve(curve, start + span * u)));
    }
    return cadral::normalize_automation_points(std::move(points));
}

bool is_low_pass(const FilterStage& stage) { return stage.kind == FilterKind::LowPass; }

}  // namespace

void apply_duck_curve(std::vector<FilterStage>& stages, std::span<const double> curve,
                      double window_start, double window_end) {
    // With no low-pass stage there is nothing to drive, so the curve is not resampled at all.
    if (curve.empty() || std::none_of(stages.begin(), stages.end(), is_low_pass)) {
        return;
    }
    const std::vector<AutomationPoint> points = progress_points(curve, window_start, window_end);
    for (FilterStage& stage : stages) {
        if (is_low_pass(stage)) {
            // This replaces any progress automation the stage already had.
            stage.progress_automation = points;
        }
    }
}
