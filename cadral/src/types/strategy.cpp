/*
 * Translates between the strategy enum and its two spellings, a snake_case text and a spaced
 * display name. Both spellings are looked up by using the enum value as an index into parallel
 * arrays. Parsing is the reverse lookup, a linear scan of the text array.
 */
#include "types/strategy.h"

#include <array>

namespace cadral {
namespace {

// Position in each array is the enum value, so both orders must follow the enum's 0 to 4
// numbering.
constexpr std::array<std::string_view, 5> kTexts = {
    "equal_power_crossfade", "beatmatched_crossfade", "bass_swap", "filtered_blend", "short_fade"};
constexpr std::array<std::string_view, 5> kDisplayNames = {
    "equal-power crossfade", "beatmatched crossfade", "bass swap", "filtered blend", "short fade"};

}  // namespace

std::expected<TransitionStrategy, std::string> parse_transition_strategy(std::string_view text) {
    for (std::size_t code = 0; code < kTexts.size(); ++code) {
        if (text == kTexts[code]) {
            return static_cast<TransitionStrategy>(code);
        }
    }
    return std::unexpected("unknown transition strategy '" + std::string(text) + "'");
}

std::string_view strategy_display_name(TransitionStrategy strategy) {
    // at() throws std::out_of_range for a value outside 0..4 rather than reading past the array.
    return kDisplayNames.at(static_cast<std::size_t>(strategy));
}

std::string_view strategy_text(TransitionStrategy strategy) {
    return kTexts.at(static_cast<std::size_t>(strategy));
}

}  // namespace cadral
