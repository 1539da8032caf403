/*
 * Lays each spectral band series onto the energy curve's points: each point takes the band value
 * nearest its time, divided by the band's 0.85 quantile and held to 0..1.5. assign_band_curves
 * does this for the low, mid and high series and stores the three curves on the track.
 */
#include "analysis/band_curves.h"

#include <algorithm>

#include "analysis/levels.h"
#include "analysis/nearest_point.h"

namespace cadral {

std::vector<EnergyPoint> align_band_curve(std::span<const EnergyPoint> points,
                                          std::span<const EnergyPoint> curve) {
    std::vector<double> values;
    values.reserve(curve.size());
    for (const EnergyPoint& entry : curve) {
        values.push_back(entry.energy);
    }
    // The scale comes from the whole band series, so a band value twice this reference clamps to
    // 1.5.
    const double reference = compute_quantile(values, 0.85);

    std::vector<EnergyPoint> aligned;
    aligned.reserve(points.size());
    std::size_t cursor = 0;
    for (const EnergyPoint& point : points) {
        double value = 0.0;
        if (!curve.empty()) {
            // The cursor carries over from one point to the next, so each search resumes where the
            // previous point left it.
            cursor = advance_to_nearest(curve, cursor, point.time);
            // A reference near zero, as an all-silent band gives, leaves every value at 0 rather
            // than dividing by it.
            if (point.energy > 0.1 && reference > 1e-9) {
                value = std::clamp(curve[cursor].energy / reference, 0.0, 1.5);
            }
        }
        aligned.push_back({point.time, value});
    }
    return aligned;
}

void assign_band_curves(TrackAnalysis& track, const SpectralPass& pass) {
    track.low_energy_curve = align_band_curve(track.energy_curve, pass.low_band_series);
    track.mid_energy_curve = align_band_curve(track.energy_curve, pass.mid_band_series);
    track.high_energy_curve = align_band_curve(track.energy_curve, pass.high_band_series);
}

}  // namespace cadral
