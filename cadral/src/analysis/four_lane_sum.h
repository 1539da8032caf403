// A sum kept in four partial sums: the additions stay independent of each
// other, so the loop pipelines and vectorises where one running sum cannot.
#pragma once

#include <cstddef>

namespace cadral {

// term(i) for i in [0, count): term i goes to partial sum i % 4 (the
// remainder after the last whole group to the first), and the result is
// (s0 + s1) + (s2 + s3).
template <typename Term>
double four_lane_sum(std::size_t count, Term term) {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += term(i);
        s1 += term(i + 1);
        s2 += term(i + 2);
        s3 += term(i + 3);
    }
    for (; i < count; ++i) {
        s0 += term(i);
    }
    return (s0 + s1) + (s2 + s3);
}

}  // namespace cadral
