/*
 * Turns the engine's TrackAnalysis into the object an analysis resolves with. to_js_track_analysis
 * rounds, in place, every double it names to four decimals: scalars, number lists, and the numbers
 * inside phrases, energy points, mix candidates, feature frames and boundary candidates. It then
 * stamps the result with track_analysis_version. write_track_analysis builds the object with one
 * write helper per field and moves each list into its writer. Rounding must come first, because
 * the writers emit values as they are; strings and beats_per_bar are never rounded.
 */
#include "track_analysis_object.h"

#include <utility>
#include <vector>

#include "binding/write.h"
#include "decimal_rounding.h"

using binding::BindingResult;
using binding::ObjectWriter;
using binding::write_f64;
using binding::write_string;
using binding::write_u32;

namespace {

// Every rounding step goes through this helper, so all fields share the same rule from
// decimal_rounding.h; 0.123456, for example, becomes 0.1235.
void round_value(double& value) { value = round_to_4_decimals(value); }

// Rounds each element in place; an empty list is left unchanged.
void round_values(std::vector<double>& values) {
    for (double& value : values) {
        round_value(value);
    }
}

// Only the numeric members are rounded in these element loops; type strings stay as they are.
void round_points(std::vector<cadral::EnergyPoint>& points) {
    for (cadral::EnergyPoint& point : points) {
        round_value(point.time);
        round_value(point.energy);
    }
}

void round_candidates(std::vector<cadral::MixCandidate>& candidates) {
    for (cadral::MixCandidate& candidate : candidates) {
        round_value(candidate.time);
        round_value(candidate.score);
    }
}

void round_phrases(std::vector<cadral::Phrase>& phrases) {
    for (cadral::Phrase& phrase : phrases) {
        round_value(phrase.start);
        round_value(phrase.end);
        round_value(phrase.confidence);
    }
}

// This list names the same nine doubles that write_transition_feature_frame emits. A number added
// to the writer but not here would go out unrounded.
void round_feature_frames(std::vector<cadral::FeatureFrame>& frames) {
    for (cadral::FeatureFrame& frame : frames) {
        for (double* value :
             {&frame.time, &frame.energy, &frame.low, &frame.mid, &frame.high, &frame.vocal,
              &frame.novelty, &frame.transient_density, &frame.stability}) {
            round_value(*value);
        }
    }
}

// These are the ten doubles that write_boundary_candidate emits; source is a string and is
// skipped.
void round_boundary_candidates(std::vector<cadral::StructuralCandidate>& candidates) {
    for (cadral::StructuralCandidate& candidate : candidates) {
        for (double* value :
             {&candidate.time, &candidate.observed_time, &candidate.confidence,
              &candidate.novelty_peak, &candidate.energy_delta, &candidate.low_delta,
              &candidate.vocal_delta, &candidate.stability_before, &candidate.stability_after,
              &candidate.downbeat_distance}) {
            round_value(*value);
        }
    }
}

// Takes the vector by value so callers can move it in, and writes each element with write_f64.
BindingResult<napi_value> write_numbers(napi_env env, std::vector<double> values) {
    return binding::write_list(env, std::move(values), write_f64);
}

// Element writers take their item by value, which matches how write_list hands over moved
// elements.
BindingResult<napi_value> write_phrase(napi_env env, cadral::Phrase phrase) {
    return ObjectWriter(env)
        .field("start", write_f64, phrase.start)
        .field("end", write_f64, phrase.end)
        .field("type", write_string, phrase.type)
        .field("confidence", write_f64, phrase.confidence)
        .finish();
}

BindingResult<napi_value> write_energy_point(napi_env env, cadral::EnergyPoint point) {
    return ObjectWriter(env)
        .field("time", write_f64, point.time)
        .field("energy", write_f64, point.energy)
        .finish();
}

BindingResult<napi_value> write_mix_candidate(napi_env env, cadral::MixCandidate candidate) {
    return ObjectWriter(env)
        .field("time", write_f64, candidate.time)
        .field("score", write_f64, candidate.score)
        .field("type", write_string, candidate.type)
        .finish();
}

BindingResult<napi_value> write_transition_feature_frame(napi_env env, cadral::FeatureFrame frame) {
    return ObjectWriter(env)
        .field("time", write_f64, frame.time)
        .field("energy", write_f64, frame.energy)
        .field("low", write_f64, frame.low)
        .field("mid", write_f64, frame.mid)
        .field("high", write_f64, frame.high)
        .field("vocal", write_f64, frame.vocal)
        .field("novelty", write_f64, frame.novelty)
        .field("transientDensity", write_f64, frame.transient_density)
        .field("stability", write_f64, frame.stability)
        .finish();
}

BindingResult<napi_value> write_boundary_candidate(napi_env env,
                                                   cadral::StructuralCandidate candidate) {
    return ObjectWriter(env)
        .field("time", write_f64, candidate.time)
        .field("observedTime", write_f64, candidate.observed_time)
        .field("confidence", write_f64, candidate.confidence)
        .field("source", write_string, candidate.source)
        .field("noveltyPeak", write_f64, candidate.novelty_peak)
        .field("energyDelta", write_f64, candidate.energy_delta)
        .field("lowDelta", write_f64, candidate.low_delta)
        .field("vocalDelta", write_f64, candidate.vocal_delta)
        .field("stabilityBefore", write_f64, candidate.stability_before)
        .field("stabilityAfter", write_f64, candidate.stability_after)
        .field("downbeatDistance", write_f64, candidate.downbeat_distance)
        .finish();
}

// Each list writer passes its moved vector to write_list together with the element writer above.
BindingResult<napi_value> write_phrases(napi_env env, std::vector<cadral::Phrase> phrases) {
    return binding::write_list(env, std::move(phrases), write_phrase);
}

BindingResult<napi_value> write_energy_curve(napi_env env, std::vector<cadral::EnergyPoint> curve) {
    return binding::write_list(env, std::move(curve), write_energy_point);
}

BindingResult<napi_value> write_mix_candidates(napi_env env,
                                               std::vector<cadral::MixCandidate> candidates) {
    return binding::write_list(env, std::move(candidates), write_mix_candidate);
}

BindingResult<napi_value> write_transition_feature_frames(
    napi_env env, std::vector<cadral::FeatureFrame> frames) {
    return binding::write_list(env, std::move(frames), write_transition_feature_frame);
}

BindingResult<napi_value> write_boundary_candidates(
    napi_env env, std::vector<cadral::StructuralCandidate> candidates) {
    return binding::write_list(env, std::move(candidates), write_boundary_candidate);
}

// Taken by const reference because write_track_analysis passes the meter without moving it. Its
// confidence is rounded in to_js_track_analysis.
BindingResult<napi_value> write_meter(napi_env env, const cadral::MeterEstimate& meter) {
    return ObjectWriter(env)
        .field("beatsPerBar", write_u32, meter.beats_per_bar)
        .field("confidence", write_f64, meter.confidence)
        .field("source", write_string, meter.source)
        .finish();
}

}  // namespace

// Takes the analysis by value so a caller can move it in; the rounded lists then move into the
// result without a copy. The scalar list holds the 20 numeric top-level fields that are written,
// plus meter.confidence.
JsTrackAnalysis to_js_track_analysis(cadral::TrackAnalysis analysis) {
    for (double* value : {&analysis.duration,           &analysis.bpm,
                          &analysis.beat_interval,      &analysis.first_beat,
                          &analysis.beat_confidence,    &analysis.key_confidence,
                          &analysis.audible_start_time, &analysis.pickup_time,
                          &analysis.pickup_confidence,  &analysis.mix_in_time,
                          &analysis.mix_in_confidence,  &analysis.intro_end_time,
                          &analysis.outro_start_time,   &analysis.content_end_time,
                          &analysis.mix_out_time,       &analysis.loudness_lufs,
                          &analysis.peak_dbfs,          &analysis.dynamic_range_db,
                          &analysis.vocal_probability,  &analysis.instrumental_probability,
                          &analysis.meter.confidence}) {
        round_value(*value);
    }
    // These five lists are the ones written through write_numbers.
    for (std::vector<double>* values :
         {&analysis.beats, &analysis.downbeats, &analysis.phrase_boundaries, &analysis.chroma,
          &analysis.vocal_activity_mask}) {
        round_values(*values);
    }
    round_phrases(analysis.phrases);
    for (std::vector<cadral::EnergyPoint>* curve :
         {&analysis.energy_curve, &analysis.low_energy_curve, &analysis.mid_energy_curve,
          &analysis.high_energy_curve}) {
        round_points(*curve);
    }
    round_candidates(analysis.mix_in_candidates);
    round_candidates(analysis.mix_out_candidates);
    round_feature_frames(analysis.transition_feature_frames);
    round_boundary_candidates(analysis.structural_boundary_candidates);
    // The version is stamped here and nowhere else.
    return JsTrackAnalysis{track_analysis_version, std::move(analysis)};
}

// `a` aliases result.values. Its lists are moved out one after another, so the JsTrackAnalysis
// must not be read after this call. Keys appear in the order of the field calls.
BindingResult<napi_value> write_track_analysis(napi_env env, JsTrackAnalysis result) {
    cadral::TrackAnalysis& a = result.values;
    return ObjectWriter(env)
        .field("analysisVersion", write_u32, result.analysis_version)
        .field("duration", write_f64, a.duration)
        .field("bpm", write_f64, a.bpm)
        .field("beatInterval", write_f64, a.beat_interval)
        .field("firstBeat", write_f64, a.first_beat)
        .field("beatConfidence", write_f64, a.beat_confidence)
        .field("beats", write_numbers, std::move(a.beats))
        .field("downbeats", write_numbers, std::move(a.downbeats))
        .field("phraseBoundaries", write_numbers, std::move(a.phrase_boundaries))
        .field("phrases", write_phrases, std::move(a.phrases))
        .field("key", write_string, a.key)
        .field("keyConfidence", write_f64, a.key_confidence)
        .field("chroma", write_numbers, std::move(a.chroma))
        .field("audibleStartTime", write_f64, a.audible_start_time)
        .field("pickupTime", write_f64, a.pickup_time)
        .field("pickupConfidence", write_f64, a.pickup_confidence)
        .field("mixInTime", write_f64, a.mix_in_time)
        .field("mixInConfidence", write_f64, a.mix_in_confidence)
        .field("introEndTime", write_f64, a.intro_end_time)
        .field("outroStartTime", write_f64, a.outro_start_time)
        .field("contentEndTime", write_f64, a.content_end_time)
        .field("mixOutTime", write_f64, a.mix_out_time)
        .field("loudnessLufs", write_f64, a.loudness_lufs)
        .field("peakDbfs", write_f64, a.peak_dbfs)
        .field("dynamicRangeDb", write_f64, a.dynamic_range_db)
        .field("energyCurve", write_energy_curve, std::move(a.energy_curve))
        .field("lowEnergyCurve", write_energy_curve, std::move(a.low_energy_curve))
        .field("midEnergyCurve", write_energy_curve, std::move(a.mid_energy_curve))
        .field("highEnergyCurve", write_energy_curve, std::move(a.high_energy_curve))
        .field("vocalActivityMask", write_numbers, std::move(a.vocal_activity_mask))
        .field("vocalProbability", write_f64, a.vocal_probability)
        .field("instrumentalProbability", write_f64, a.instrumental_probability)
        .field("mixInCandidates", write_mix_candidates, std::move(a.mix_in_candidates))
        .field("mixOutCandidates", write_mix_candidates, std::move(a.mix_out_candidates))
        .field("meter", write_meter, a.meter)
        .field("transitionFeatureFrames", write_transition_feature_frames,
               std::move(a.transition_feature_frames))
        .field("structuralBoundaryCandidates", write_boundary_candidates,
               std::move(a.structural_boundary_candidates))
        .finish();
}
