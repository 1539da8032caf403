// The number form on any bit pattern: the shortest forms read back to the
// same value of their width, use an exponent only beyond 1e-6 to 1e21 and
// stay short; the fixed forms agree with the C library's own rounding below
// 1e21 and are the shortest form from there on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "types/number_form.h"

namespace {

void expect(bool condition, const char* what, const std::string& text) {
    if (condition) {
        return;
    }
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

// Beyond these magnitudes the shortest form has an exponent.
constexpr double min_fixed_magnitude = 1e-6;
constexpr double max_fixed_magnitude = 1e21;

template <typename Float>
void check_shortest(Float value, const std::string& text) {
    expect(text.size() <= 25, "long shortest form", text);
    if (std::isnan(value)) {
        return expect(text == "NaN", "NaN form", text);
    }
    if (std::isinf(value)) {
        return expect(text == (value < 0 ? "-inf" : "inf"), "infinity form", text);
    }
    const Float back = sizeof(Float) == 8 ? Float(std::strtod(text.c_str(), nullptr))
                                          : Float(std::strtof(text.c_str(), nullptr));
    expect(std::memcmp(&back, &value, sizeof value) == 0, "shortest form does not read back", text);
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool exponent = text.find('e') != std::string::npos;
    // A value that rounds to 1e-6 or 1e21 in its shortest digits may take
    // either form; no other may.
    if (magnitude != 0 &&
        (magnitude < min_fixed_magnitude * 0.999999 || magnitude >= max_fixed_magnitude)) {
        expect(exponent, "no exponent beyond the fixed range", text);
    }
    if (magnitude == 0 || (magnitude >= min_fixed_magnitude && magnitude < max_fixed_magnitude)) {
        expect(!exponent, "exponent within the fixed range", text);
        expect(value != std::trunc(value) || text.find('.') == std::string::npos,
               "point in a whole value", text);
    }
}

void check_fixed(double value, int decimals, const std::string& text) {
    if (std::isnan(value)) {
        return expect(text == "NaN", "fixed NaN form", text);
    }
    if (std::isinf(value) || std::fabs(value) >= max_fixed_magnitude) {
        return expect(text == cadral::format_f64(value), "fixed form beyond 1e21", text);
    }
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
    expect(text == expected, "fixed form differs from printf", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const double wide = fuzz::raw_number<double>(data);
    const float narrow = fuzz::raw_number<float>(data);
    // The decimals that messages and texts use.
    const int decimals = data.ConsumeIntegralInRange<int>(0, 6);

    check_shortest(wide, cadral::format_f64(wide));
    check_shortest(narrow, cadral::format_f32(narrow));
    check_fixed(wide, decimals, cadral::format_fixed(wide, decimals));
    const std::string sign = cadral::format_signed_fixed(wide, decimals);
    if (!std::isnan(wide)) {
        expect(sign[0] == '+' || sign[0] == '-', "signed form without sign", sign);
    }
    return 0;
}
