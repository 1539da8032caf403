#include "types/number_form.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace cadral {
namespace {

// Decimal exponents written out in full, as JavaScript writes numbers: from
// 1e-6 up to below 1e21. Beyond them the exponent form keeps every text
// short where a fixed form would run to hundreds of digits.
constexpr int min_fixed_exponent = -6;
constexpr int max_fixed_exponent = 20;

template <typename Float>
std::string shortest(Float value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, end - buffer);
    const std::size_t e = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e + 2, end, exponent);
    if (scientific[e + 1] == '-') {
        exponent = -exponent;
    }
    if (value == 0 || (exponent >= min_fixed_exponent && exponent <= max_fixed_exponent)) {
        auto [fixed_end, fixed_ec] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        return std::string(buffer, fixed_end);
    }
    // "1e+300", "5e-324": the exponent with its sign and without leading zeros.
    std::string text(scientific.substr(0, e + 2));
    return text + std::to_string(std::abs(exponent));
}

}  // namespace

std::string format_f64(double value) { return shortest(value); }
std::string format_f32(float value) { return shortest(value); }

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value) || std::isinf(value) || std::fabs(value) >= 1e21) {
        return shortest(value);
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
