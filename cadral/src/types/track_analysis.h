// The result of whole-track analysis and its nested records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cadral {

// One sample of a curve: a level at a time.
struct EnergyPoint {
    double time = 0.0;
    double energy = 0.0;
};

struct MeterEstimate {
    // Until a meter is estimated the record claims four beats per bar, marked as assumed with a
    // low confidence of 0.15.
    std::string source = "assumed-4-4";
    double confidence = 0.15;
    std::uint32_t beats_per_bar = 4;
};

struct Phrase {
    std::string type;
    double start = 0.0;
    double end = 0.0;
    double confidence = 0.0;
};

struct MixCandidate {
    std::string type;
    double time = 0.0;
    double score = 0.0;
};

struct FeatureFrame {
    double time = 0.0;
    double energy = 0.0;
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double vocal = 0.0;
    double novelty = 0.0;
    double transient_density = 0.0;
    double stability = 0.0;
};

struct StructuralCandidate {
    // Defaults to marking the candidate as a detected change; other sources overwrite this text.
    std::string source = "detected-change";
    double time = 0.0;
    // Kept beside time, which may hold an adjusted position while this one keeps where the change
    // was seen.
    double observed_time = 0.0;
    double confidence = 0.0;
    double novelty_peak = 0.0;
    double energy_delta = 0.0;
    double low_delta = 0.0;
    double vocal_delta = 0.0;
    double stability_before = 0.0;
    double stability_after = 0.0;
    double downbeat_distance = 0.0;
};

// Fields follow the key order of the JavaScript analysis object; each holds
// its initial value until the stage that computes it writes it.
struct TrackAnalysis {
    double duration = 0.0;
    double bpm = 0.0;
    double beat_interval = 0.0;
    double first_beat = 0.0;
    double beat_confidence = 0.0;
    std::vector<double> beats;
    std::vector<double> downbeats;
    std::vector<double> phrase_boundaries;
    std::vector<Phrase> phrases;
    std::string key;
    double key_confidence = 0.0;
    std::vector<double> chroma;
    double audible_start_time = 0.0;
    double pickup_time = 0.0;
    double pickup_confidence = 0.0;
    double mix_in_time = 0.0;
    double mix_in_confidence = 0.0;
    double intro_end_time = 0.0;
    double outro_start_time = 0.0;
    double content_end_time = 0.0;
    double mix_out_time = 0.0;
    // Loudness and peak start at -70, a low floor, rather than 0, which would read as full level.
    double loudness_lufs = -70.0;
    double peak_dbfs = -70.0;
    double dynamic_range_db = 0.0;
    std::vector<EnergyPoint> energy_curve;
    std::vector<EnergyPoint> low_energy_curve;
    std::vector<EnergyPoint> mid_energy_curve;
    std::vector<EnergyPoint> high_energy_curve;
    std::vector<double> vocal_activity_mask;
    double vocal_probability = 0.0;
    // Starts fully instrumental, the complement of vocal_probability's initial 0.
    double instrumental_probability = 1.0;
    std::vector<MixCandidate> mix_in_candidates;
    std::vector<MixCandidate> mix_out_candidates;
    MeterEstimate meter;
    // Per-frame band levels and novelty that structural candidates are compared against.
    std::vector<FeatureFrame> transition_feature_frames;
    std::vector<StructuralCandidate> structural_boundary_candidates;
};

}  // namespace cadral
