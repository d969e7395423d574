#include "obj2dat/scene_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv {

namespace {

constexpr int SIGNIFICANT_DIGITS = 15;

// "d.ddde+N" as plain digits: the mantissa's digits, then zeros up to the
// point. With 15 significant digits an exponent form has N >= 15, so the
// point always falls past the last digit.
std::string without_exponent(const std::string& text) {
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    const std::size_t length = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() < length) digits.append(length - digits.size(), '0');
    return digits;
}

} // namespace

std::optional<Scene_Number> scene_number(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // Zero of either sign is written "0".
    const double magnitude = std::fabs(value);
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                                 std::chars_format::general, SIGNIFICANT_DIGITS);
    std::string digits(buffer, r.ptr);
    if (digits.find("e+") != std::string::npos) digits = without_exponent(digits);
    if (digits.size() > MAX_SCENE_NUMBER_TEXT) return std::nullopt;

    // The scene reads the digits as a number and a minus before them as a
    // sign that negates it.
    double read = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), read);
    if (value < 0.0 && read != 0.0) return Scene_Number{"-" + digits, -read};
    return Scene_Number{digits, read};
}

} // namespace orv
