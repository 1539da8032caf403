// The five ways of mixing two tracks.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace cadral {

enum class TransitionStrategy : std::uint8_t {
    EqualPowerCrossfade = 0,
    BeatmatchedCrossfade = 1,
    BassSwap = 2,
    FilteredBlend = 3,
    ShortFade = 4,
};

// Exact byte comparison; the failure is a plain message for the caller to report.
std::expected<TransitionStrategy, std::string> parse_transition_strategy(std::string_view text);
std::string_view strategy_display_name(TransitionStrategy strategy);
std::string_view strategy_text(TransitionStrategy strategy);

}  // namespace cadral
