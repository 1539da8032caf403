// The mean the analysis stages take of levels and frame values.
#pragma once

#include <functional>
#include <ranges>

namespace cadral {

// The mean of the projected values, summed in order; 0 for none.
template <std::ranges::sized_range Values, typename Projection = std::identity>
double mean_of(const Values& values, Projection project = {}) {
    double sum = 0.0;
    for (const auto& value : values) {
        sum += std::invoke(project, value);
    }
    return std::ranges::empty(values) ? 0.0 : sum / static_cast<double>(std::ranges::size(values));
}

}  // namespace cadral
