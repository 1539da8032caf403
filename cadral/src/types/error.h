// The engine's one error type, and the result type of every fallible step.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace cadral {

enum class EngineErrorKind : std::uint8_t {
    InvalidAudio = 0,
    InvalidBeatAnalysis = 1,
    UnsupportedConfiguration = 2,
    InvalidSelectedTransition = 3,
    SampleRateMismatch = 4,
    ChannelCountMismatch = 5,
    NoViableTransition = 6,
    DspFailure = 7,
};

// Holds the detail text without its prefix; the prefix is added on display.
class EngineError {
public:
    static EngineError invalid_audio(std::string detail);
    static EngineError invalid_beat_analysis(std::string detail);
    static EngineError unsupported_configuration(std::string detail);
    static EngineError invalid_selected_transition(std::string detail);
    static EngineError no_viable_transition(std::string detail);
    static EngineError dsp_failure(std::string detail);
    static EngineError sample_rate_mismatch(std::uint32_t outgoing_hz, std::uint32_t incoming_hz);
    static EngineError channel_count_mismatch(std::uint64_t outgoing, std::uint64_t incoming);

    EngineErrorKind kind() const { return kind_; }
    // Detail text of the six text kinds; empty for the two mismatch kinds.
    const std::string& detail() const { return detail_; }
    std::uint64_t outgoing() const { return outgoing_; }
    std::uint64_t incoming() const { return incoming_; }

    bool operator==(const EngineError&) const = default;

private:
    EngineError(EngineErrorKind kind, std::string detail, std::uint64_t outgoing = 0,
                std::uint64_t incoming = 0)
        : kind_(kind), detail_(std::move(detail)), outgoing_(outgoing), incoming_(incoming) {}

    EngineErrorKind kind_;
    std::string detail_;
    std::uint64_t outgoing_;
    std::uint64_t incoming_;
};

// Appends the display text ("invalid audio: ...") to the sink.
void format_engine_error(const EngineError& error, std::string& sink);
std::string to_string(const EngineError& error);

template <typename T>
using Result = std::expected<T, EngineError>;

inline std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected<EngineError>(std::move(error));
}

}  // namespace cadral
