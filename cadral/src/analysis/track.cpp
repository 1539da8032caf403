/*
 * Runs the whole-track analysis as a fixed sequence of stages that fill one TrackAnalysis. The
 * level profile comes first, and the audible start and content end found from it bound the
 * loudness and spectral passes. The tempo stage reads duration and audible start from the
 * analysis, so both must be set before it runs. The spectral pass feeds the key, vocal, band curve
 * and transition feature steps, and the energy curve is built before the vocal mask reads it. The
 * input check, the tempo stage and the spectral pass can fail, and any failure returns its error
 * at once.
 */
#include "analysis/track.h"

#include <algorithm>
#include <cmath>

#include "analysis/band_curves.h"
#include "analysis/features.h"
#include "analysis/key.h"
#include "analysis/levels.h"
#include "analysis/spectral_frames.h"
#include "analysis/structure.h"
#include "analysis/tempo.h"
#include "analysis/vocal.h"

namespace cadral {

namespace {

// Both conditions are also checked by the JavaScript layer before it queues
// an analysis; other callers meet them here.
Result<double> check_input(std::span<const float> samples, double sample_rate, double duration) {
    // The negated comparison also rejects a NaN rate, since NaN >= 1000.0 is false; an infinite
    // rate passes it and is caught by isfinite.
    if (!(sample_rate >= 1000.0) || !std::isfinite(sample_rate) || samples.empty()) {
        return fail(EngineError::invalid_audio(
            "samples must be non-empty and sample rate must be at least 1000 Hz"));
    }
    if (!std::isfinite(duration)) {
        return fail(EngineError::invalid_audio("duration must be finite"));
    }
    // A non-positive duration falls back to the sample count over the rate: 44100 samples at 22050
    // Hz give 2 s.
    return duration > 0.0 ? duration : static_cast<double>(samples.size()) / sample_rate;
}

}  // namespace

Result<TrackAnalysis> analyze_track(AnalyzerContext& context, std::span<const float> samples,
                                    double sample_rate, double duration) {
    const Result<double> checked = check_input(samples, sample_rate, duration);
    if (!checked) {
        return fail(checked.error());
    }
    TrackAnalysis analysis;
    analysis.duration = *checked;

    // This one level profile is shared by the audible start, content end, energy cliff, loudness,
    // energy curve and structure steps.
    const LevelProfile levels = measure_levels(samples, sample_rate);
    const AudibleStart audible = find_audible_start(levels);
    // Sound after a caller's duration shorter than the audio starts, for this
    // track, at its end, where its content ends too.
    analysis.audible_start_time = std::min(audible.time, analysis.duration);
    // The pickup starts at the clamped audible start; only its confidence comes from the
    // audible-start search.
    analysis.pickup_time = analysis.audible_start_time;
    analysis.pickup_confidence = audible.pickup_confidence;

    analysis.content_end_time = find_content_end(levels, analysis.duration, audible);

    const double energy_cliff_time = find_energy_cliff(
        samples, sample_rate, levels, analysis.duration, analysis.content_end_time);
    analysis.mix_out_time = energy_cliff_time;

    if (Result<void> tempo = analyze_tempo(context, samples, sample_rate, analysis); !tempo) {
        return fail(tempo.error());
    }

    const LoudnessMeasure loudness = measure_loudness(
        samples, sample_rate, levels, analysis.audible_start_time, analysis.content_end_time);
    analysis.loudness_lufs = loudness.loudness_lufs;
    analysis.peak_dbfs = loudness.peak_dbfs;
    analysis.dynamic_range_db = loudness.dynamic_range_db;
    analysis.energy_curve = build_energy_curve(levels);

    Result<SpectralPass> spectral = analyze_spectral_frames(
        context, samples, sample_rate, analysis.audible_start_time, analysis.content_end_time);
    if (!spectral) {
        return fail(spectral.error());
    }
    // Chroma is normalised in place before it is copied out and passed to the key estimate, so
    // both see the same normalised values.
    normalize_chroma(spectral->chroma);
    analysis.chroma.assign(spectral->chroma.begin(), spectral->chroma.end());
    KeyEstimate key = estimate_key(spectral->chroma, spectral->totals.chroma_weight);
    analysis.key = std::move(key.key);
    analysis.key_confidence = key.confidence;
    const VocalEstimate vocal = estimate_vocal_probability(spectral->totals);
    analysis.vocal_probability = vocal.vocal_probability;
    analysis.instrumental_probability = vocal.instrumental_probability;

    assign_band_curves(analysis, *spectral);
    analysis.vocal_activity_mask = build_vocal_activity_mask(
        analysis.energy_curve, spectral->vocal_series, analysis.vocal_probability);

    analyze_track_structure(analysis, levels);
    analyze_transition_features(analysis, spectral->flux_series);

    return analysis;
}

}  // namespace cadral
