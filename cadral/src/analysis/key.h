// Musical key from a 12-class chroma, by correlation with the
// Krumhansl-Kessler major and minor probe-tone profiles.
#pragma once

#include <array>
#include <string>

namespace cadral {

using Chroma = std::array<double, 12>;  // index 0 is C, 11 is B

struct KeyCandidate {
    double score = 0.0;
    std::string name;  // e.g. "F♯ minor"
};

struct KeyEstimate {
    std::string key;  // empty when no frame was analysed
    double confidence = 0.0;
};

// Divides every value by the sum when the sum is greater than 0.
void normalize_chroma(Chroma& chroma);

// All 24 keys, best first; equal scores put the byte-wise greater name first.
std::array<KeyCandidate, 24> rank_key_candidates(const Chroma& chroma);

// `chroma` is already normalised; `chroma_weight` is 0 when no frame was
// analysed, which leaves the key empty.
KeyEstimate estimate_key(const Chroma& chroma, double chroma_weight);

}  // namespace cadral
