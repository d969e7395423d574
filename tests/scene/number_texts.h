#pragma once

// Number texts for tests of the number conversion, generated from a seed.

#include <cfenv>
#include <random>
#include <string>

namespace orv {

struct Rounding_Mode {
    int mode;
    const char* name;
};

inline constexpr Rounding_Mode ROUNDING_MODES[] = {
    {FE_TONEAREST, "to nearest"},
    {FE_TOWARDZERO, "toward zero"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
};

// Sets a rounding mode for its lifetime.
class Rounding {
public:
    explicit Rounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~Rounding() { std::fesetround(saved_); }
    Rounding(const Rounding&) = delete;
    Rounding& operator=(const Rounding&) = delete;

private:
    int saved_;
};

inline std::string digits(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('0' + random() % 10);
    return text;
}

// A text as the tokenizer collects a number: digits (or a point and a
// digit), at most one point, then after an "e" or "E" digits and minus signs
// in any order; at most 39 characters.
inline std::string number_text(std::mt19937& random) {
    std::string text;
    // Most mantissas are short; some run to the limit, some carry many zeros.
    const int length = random() % 4 == 0 ? 1 + random() % 30 : 1 + random() % 8;
    const bool zeros = random() % 6 == 0;
    auto digit_run = [&](int count) {
        return zeros ? std::string(count, '0') + digits(random, random() % 3)
                     : digits(random, count);
    };
    switch (random() % 4) {
    case 0:
        text = digit_run(length);
        break;
    case 1:
        text = digit_run(length) + "." + digit_run(random() % 12);
        break;
    case 2:
        text = "." + digits(random, 1) + digit_run(random() % length);
        break;
    default:
        text = digit_run(1 + random() % 3) + ".";
        break;
    }
    if (random() % 2 == 0) {
        text += random() % 2 ? 'e' : 'E';
        // Exponents of every size, with minus signs anywhere or nowhere.
        const int count = random() % 5;
        for (int i = 0; i < count; ++i) {
            if (random() % 4 == 0)
                text += '-';
            else
                text += digits(random, 1 + random() % 3);
        }
    }
    if (text.size() > 39) text.resize(39);
    return text;
}

} // namespace orv
