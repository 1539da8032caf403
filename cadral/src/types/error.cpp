/*
 * Builds engine errors and turns them into display text. The factories tag each error with its
 * kind: six carry a detail text, and the two mismatch kinds carry an outgoing and an incoming
 * number with an empty detail. format_engine_error writes a fixed prefix for the kind and appends
 * the detail. For the mismatch kinds it instead builds the whole sentence from the two numbers.
 * to_string wraps it for callers that want a fresh string.
 */
#include "types/error.h"

#include <utility>

namespace cadral {

EngineError EngineError::invalid_audio(std::string detail) {
    return {EngineErrorKind::InvalidAudio, std::move(detail)};
}
EngineError EngineError::invalid_beat_analysis(std::string detail) {
    return {EngineErrorKind::InvalidBeatAnalysis, std::move(detail)};
}
EngineError EngineError::unsupported_configuration(std::string detail) {
    return {EngineErrorKind::UnsupportedConfiguration, std::move(detail)};
}
EngineError EngineError::invalid_selected_transition(std::string detail) {
    return {EngineErrorKind::InvalidSelectedTransition, std::move(detail)};
}
EngineError EngineError::no_viable_transition(std::string detail) {
    return {EngineErrorKind::NoViableTransition, std::move(detail)};
}
EngineError EngineError::dsp_failure(std::string detail) {
    return {EngineErrorKind::DspFailure, std::move(detail)};
}
// Stores no detail text, only the two rates; they widen into the same 64-bit fields the channel
// counts use.
EngineError EngineError::sample_rate_mismatch(std::uint32_t outgoing_hz,
                                              std::uint32_t incoming_hz) {
    return {EngineErrorKind::SampleRateMismatch, {}, outgoing_hz, incoming_hz};
}
EngineError EngineError::channel_count_mismatch(std::uint64_t outgoing, std::uint64_t incoming) {
    return {EngineErrorKind::ChannelCountMismatch, {}, outgoing, incoming};
}

// Appends rather than replaces, so a caller can add the error after text already in the sink.
void format_engine_error(const EngineError& error, std::string& sink) {
    switch (error.kind()) {
        case EngineErrorKind::InvalidAudio: sink += "invalid audio: "; break;
        case EngineErrorKind::InvalidBeatAnalysis: sink += "invalid beat analysis: "; break;
        case EngineErrorKind::UnsupportedConfiguration:
            sink += "unsupported configuration: ";
            break;
        case EngineErrorKind::InvalidSelectedTransition:
            sink += "invalid selected transition: ";
            break;
        case EngineErrorKind::NoViableTransition: sink += "no viable transition found: "; break;
        case EngineErrorKind::DspFailure: sink += "dsp failure: "; break;
        case EngineErrorKind::SampleRateMismatch:
            // The mismatch sentence is complete in itself, so this case returns before the detail
            // append; the detail is empty for this kind anyway.
            sink += "sample rate mismatch: outgoing is " + std::to_string(error.outgoing()) +
                    " Hz, incoming is " + std::to_string(error.incoming()) +
                    " Hz, and resampling is disabled";
            return;
        case EngineErrorKind::ChannelCountMismatch:
            sink += "channel count mismatch: outgoing has " + std::to_string(error.outgoing()) +
                    ", incoming has " + std::to_string(error.incoming()) + ", and neither is mono";
            return;
    }
    // Reached by the six text kinds only, each of which has just written its prefix ending in ":
    // ".
    sink += error.detail();
}

// Starts from an empty string, so the result is exactly the display text.
std::string to_string(const EngineError& error) {
    std::string text;
    format_engine_error(error, text);
    return text;
}

}  // namespace cadral
