#include "types/number_form.h"

#include <charconv>
#include <cmath>

namespace cadral {
namespace {

template <typename Float>
std::string shortest(Float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Fixed notation of the smallest subnormal double needs about 330 characters.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, end);
}

}  // namespace

std::string format_f64(double value) { return shortest(value); }
std::string format_f32(float value) { return shortest(value); }

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, end);
}

std::string format_signed_fixed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (text.front() != '-' && text != "NaN") {
        text.insert(text.begin(), '+');
    }
    return text;
}

}  // namespace cadral
