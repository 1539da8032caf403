/*
 * Derives a track's vocal probability from summed spectral band totals through a logistic score.
 * It also builds a per-energy-point mask that follows the nearest vocal frame.
 */
#include "analysis/vocal.h"

#include <algorithm>
#include <cmath>

#include "analysis/nearest_point.h"

namespace cadral {

VocalEstimate estimate_vocal_probability(const SpectralTotals& totals) {
    // The 1e-12 floor keeps the band shares finite for silent totals, and the frame floor of 1
    // averages flatness without dividing by zero.
    const double total = std::max(totals.low + totals.mid + totals.high, 1e-12);
    const double frames = static_cast<double>(std::max<std::size_t>(totals.frame_count, 1));
    const double z =
        5.2 * totals.mid / total - 2.4 - 0.8 * totals.low / total + 0.6 * totals.flatness / frames;
    // Take a mid share of 0.5, a low share of 0.2 and a mean flatness of 0.5: z = 2.6 - 2.4 - 0.16
    // + 0.3 = 0.34, so vocal is about 0.58.
    const double vocal = std::min(1.0, 1.0 / (1.0 + std::exp(-z)));
    return {vocal, std::clamp(1.0 - vocal, 0.0, 1.0)};
}

std::vector<double> build_vocal_activity_mask(std::span<const EnergyPoint> energy_curve,
                                              std::span<const EnergyPoint> vocal_series,
                                              double vocal_probability) {
    std::vector<double> mask;
    mask.reserve(energy_curve.size());
    std::size_t cursor = 0;
    for (const EnergyPoint& point : energy_curve) {
        double vocal = vocal_probability;
        if (!vocal_series.empty()) {
            cursor = advance_to_nearest(vocal_series, cursor, point.time);
            vocal = vocal_series[cursor].energy;
        }
        // Points at energy 0.25 or below keep 30% of their vocal value.
        const double gain = point.energy > 0.25 ? 1.0 : 0.3;
        mask.push_back(std::clamp(vocal * gain, 0.0, 1.0));
    }
    return mask;
}

}  // namespace cadral
