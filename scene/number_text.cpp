#include "scene/number_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orv {

namespace {

// The powers of ten that a double holds exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MAX_EXACT_POWER = 22;
// Every whole number up to this one is a double.
constexpr std::uint64_t MAX_EXACT_INTEGER = std::uint64_t{1} << 53;
// Significant digits that surely fit in 64 bits.
constexpr int MAX_GATHERED_DIGITS = 19;
// Beyond this an exponent only says overflow or underflow; it is not counted
// further, so that a long run of digits cannot overflow the count.
constexpr int EXPONENT_CAP = 100000;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool number_value(const char* text, std::size_t length, double& value) {
    // The digits as one whole number and the power of ten that scales it.
    std::uint64_t digits = 0;
    int significant = 0;
    int scale = 0;
    bool any_digit = false;
    std::size_t i = 0;
    for (; i < length && is_digit(text[i]); ++i) {
        any_digit = true;
        digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
        if (digits != 0) ++significant;
        if (significant > MAX_GATHERED_DIGITS) break;
    }
    if (i < length && text[i] == '.' && significant <= MAX_GATHERED_DIGITS) {
        for (++i; i < length && is_digit(text[i]); ++i) {
            any_digit = true;
            digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
            --scale;
            if (digits != 0) ++significant;
            if (significant > MAX_GATHERED_DIGITS) break;
        }
    }
    const bool hexadecimal = length > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!any_digit || hexadecimal) {
        // Not a plain decimal number (white space or a sign first, a word):
        // the scan itself, which also leaves the value alone when it finds none.
        return std::sscanf(text, "%lf", &value) == 1;
    }
    if (significant <= MAX_GATHERED_DIGITS && i < length && (text[i] == 'e' || text[i] == 'E')) {
        // An exponent counts only with a digit, after at most one sign.
        std::size_t j = i + 1;
        const bool negative = j < length && text[j] == '-';
        if (negative || (j < length && text[j] == '+')) ++j;
        if (j < length && is_digit(text[j])) {
            int exponent = 0;
            for (; j < length && is_digit(text[j]); ++j)
                if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (text[j] - '0');
            scale += negative ? -exponent : exponent;
        }
    }

    // A whole number and a power of ten that are both exact give the value in
    // one operation, which rounds as the full conversion does, in every mode.
    if (significant <= MAX_GATHERED_DIGITS && digits <= MAX_EXACT_INTEGER) {
        if (digits == 0) {
            value = 0.0;
            return true;
        }
        if (scale >= -MAX_EXACT_POWER && scale <= MAX_EXACT_POWER) {
            const double whole = static_cast<double>(digits);
            value = scale >= 0 ? whole * EXACT_POWERS_OF_TEN[scale]
                               : whole / EXACT_POWERS_OF_TEN[-scale];
            return true;
        }
    }
    // Long or far from 1: the library's conversion, which the scan uses too.
    value = std::strtod(text, nullptr);
    return true;
}

} // namespace orv
