// The spectral windows that a searched transition analyses: each side's
// default search region united with what its region constraint allows, cut
// to the track.
#pragma once

#include "planner/config.h"
#include "planner/region.h"

struct SpectralSpan {
    double start = 0.0;
    double end = 0.0;
};

// `track` is the side's length in seconds, `ratio` its tempo ratio.
SpectralSpan outgoing_spectral_span(const cadral::EngineConfig& config, double track,
                                    const cadral::RegionConstraint& constraint, double ratio);
SpectralSpan incoming_spectral_span(const cadral::EngineConfig& config, double track,
                                    const cadral::RegionConstraint& constraint, double ratio);
