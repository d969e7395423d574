#include "scene/number_text.h"

#include "number_texts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

// Texts where conversions commonly go wrong: halfway cases, the ends of the
// double range, the limits of exact whole numbers and powers of ten.
const char* const EDGE_TEXTS[] = {
    "0",
    "0.",
    ".0",
    "0e-5",
    "00000000000000000000000000000000000001",
    "1e",
    "1e-",
    "1e--3",
    "1e-3-",
    "1e3-3",
    "1e-0003",
    "1.e1",
    ".5e-",
    "9007199254740992",
    "9007199254740993",
    "9007199254740994",
    "9007199254740995",
    "18014398509481985",
    "4503599627370497.5",
    "1e22",
    "1e23",
    "9e22",
    "1e-22",
    "1e-23",
    "123456789012345678901234567890",
    "0.1",
    "0.2",
    "0.3",
    "3.14159265358979323846264338327950288",
    "2.2250738585072011e-308",
    "2.2250738585072014e-308",
    "4.9406564584124654e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "1e-324",
    "1e-400",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "1e308",
    "1e309",
    "1e99999999999999999",
    "1e-99999999999999999",
    "0e99999999999999999",
    "7.038531e-26",
    "8.589973e9",
    "9999999999999999",
    "99999999999999999999",
    "0.000000000000000000000000000000000001",
    "1"
    "000000000000000000000",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.0000000000000001110223024625156540423631668090820312500001",
    // Texts the tokenizer never makes: other ways into the scan.
    "1e+5",
    "1E+",
    " 2.5",
    "-3.5",
    "+4",
    "0x1p3",
    "0X10",
    ".",
    "e5",
    "-",
    "x",
};

std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// The conversion of the text and whether it found a number, from a value
// that no text gives.
struct Conversion {
    bool found;
    std::uint64_t value;
    bool operator==(const Conversion&) const = default;
};

Conversion scanned(const std::string& text) {
    double v = -7.25;
    const bool found = std::sscanf(text.c_str(), "%lf", &v) == 1;
    return {found, bits(v)};
}

Conversion converted(const std::string& text) {
    double v = -7.25;
    const bool found = number_value(text.c_str(), text.size(), v);
    return {found, bits(v)};
}

TEST(NumberText, EqualsTheScanBitForBitInEveryRoundingMode) {
    std::vector<std::string> texts(std::begin(EDGE_TEXTS), std::end(EDGE_TEXTS));
    std::mt19937 random(20240611);
    for (int i = 0; i < 200000; ++i)
        texts.push_back(number_text(random));
    // Exact whole numbers times exact powers of ten, and their neighbours.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t whole = (std::uint64_t{1} << 53) - random() % 4 + random() % 4;
        texts.push_back(std::to_string(whole >> (random() % 54)) + "e" + (random() % 2 ? "-" : "") +
                        std::to_string(random() % 26));
    }
    for (const Rounding_Mode& mode : ROUNDING_MODES) {
        const Rounding rounding(mode.mode);
        int wrong = 0;
        for (const std::string& text : texts) {
            if (converted(text) == scanned(text)) continue;
            ADD_FAILURE() << "\"" << text << "\" rounding " << mode.name << ": " << std::hex
                          << converted(text).value << " instead of " << scanned(text).value;
            if (++wrong == 10) break;
        }
    }
}

} // namespace
} // namespace orv
