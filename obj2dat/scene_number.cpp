#include "obj2dat/scene_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv {

namespace {

constexpr int SIGNIFICANT_DIGITS = 15;

// "d.ddde+N" written out: the point moves N places to the right, zeros
// filling the places past the last digit.
std::string without_exponent(const std::string& text) {
    const std::size_t e = text.find('e');
    const std::size_t whole = static_cast<std::size_t>(std::atoi(text.c_str() + e + 1)) + 1;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    if (digits.size() <= whole) return digits.append(whole - digits.size(), '0');
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

// The significant digits of a number's text, up to its exponent.
int significant_digits(const char* first, const char* last) {
    int count = 0;
    bool leading = true;
    for (const char* c = first; c != last && *c != 'e'; ++c) {
        if (*c == '.' || (leading && *c == '0')) continue;
        leading = false;
        ++count;
    }
    return count;
}

} // namespace

std::optional<Scene_Number> scene_number(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // Zero of either sign is written "0".
    const double magnitude = std::fabs(value);
    char buffer[64];
    // The shortest text that reads back as the value: when it needs no more
    // than 15 digits, it is also the value rounded to 15, and the value is
    // what the scene reads. Most numbers of a file are so.
    std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general);
    double read = magnitude;
    if (significant_digits(buffer, r.ptr) > SIGNIFICANT_DIGITS) {
        r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general,
                          SIGNIFICANT_DIGITS);
        std::from_chars(buffer, r.ptr, read);
    }
    std::string digits(buffer, r.ptr);
    if (digits.find("e+") != std::string::npos) digits = without_exponent(digits);
    if (digits.size() > MAX_SCENE_NUMBER_TEXT) return std::nullopt;

    // The scene reads the digits as a number and a minus before them as a
    // sign that negates it.
    if (value < 0.0 && read != 0.0) return Scene_Number{"-" + digits, -read};
    return Scene_Number{digits, read};
}

} // namespace orv
