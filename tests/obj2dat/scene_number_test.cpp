#include "obj2dat/scene_number.h"

#include "geometry/quadric.h"
#include "scene/parser_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orv::testing {
namespace {

// A number of a file as obj2dat reads it from the text the file gave.
double from_file(const char* text) {
    return std::strtod(text, nullptr);
}

TEST(SceneNumber, FileNumbersAreWrittenAsTheFileWroteThem) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {from_file("3.450000"), "3.45"},
        {from_file("-0.034187"), "-0.034187"},
        {from_file("0.1"), "0.1"},
        {from_file("1e-05"), "1e-05"},
        {from_file("0.000001"), "1e-06"},
        {from_file("1.5e-300"), "1.5e-300"},
        {from_file("123456789012345"), "123456789012345"},
        {from_file("1e20"), "100000000000000000000"},
        {from_file("73773140524.409103"), "73773140524.4091"},
        {from_file("3405119.30510577"), "3405119.30510577"},
        {from_file("-2.5e16"), "-25000000000000000"},
        {from_file("12345678901234567890"), "12345678901234600000"},
        {0.0, "0"},
        {-0.0, "0"},
        {1.0 / 3.0, "0.333333333333333"},
        {from_file("9.99999999999999e38"), "999999999999999000000000000000000000000"},
    };
    for (const Case& c : cases) {
        const std::optional<Scene_Number> n = scene_number(c.value);
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(n->text, c.text);
    }
}

TEST(SceneNumber, ValuesTheSceneCannotHoldAreRefused) {
    for (double v :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(), 1e39, -1e39, 1e300})
        EXPECT_FALSE(scene_number(v)) << v;
}

// The values obj2dat expects the scene to read are the ones its parser reads,
// bit for bit: every number goes through the tokenizer and the number reader
// of a real parse, four per QUADRIC, with its sign as the scene reads signs.
class SceneNumberRoundTrip : public Parser_Test {};

TEST_F(SceneNumberRoundTrip, TheParserReadsEveryWrittenNumberExactly) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  1e-300,
                                  -4.9e-324,
                                  2.2250738585072014e-308,
                                  123456789.123456789,
                                  9.99999999999999e38,
                                  -9.99999999999999e38,
                                  1e15,
                                  1e16,
                                  999999999999999.9,
                                  0.000123456789012345678};
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-320, 38);
    for (int i = 0; i < 2000; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random));
        if (std::isfinite(v) && std::fabs(v) < 1e39) values.push_back(i % 2 ? -v : v);
    }
    // Numbers as files give them, with six decimals.
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    for (int i = 0; i < 500; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", coordinate(random));
        values.push_back(from_file(text));
    }
    while (values.size() % 10 != 0)
        values.push_back(0.5);

    std::vector<Scene_Number> written;
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<Scene_Number> n = scene_number(values[i]);
        ASSERT_TRUE(n) << values[i];
        // One word of at most 39 characters after its sign, and no form the
        // tokenizer splits: no exponent with "+", no leading point.
        const std::string word = n->text[0] == '-' ? n->text.substr(1) : n->text;
        EXPECT_LE(word.size(), MAX_SCENE_NUMBER_TEXT) << n->text;
        EXPECT_EQ(word.find('+'), std::string::npos) << n->text;
        EXPECT_NE(word[0], '.') << n->text;
        // At most a rounding of the 15th significant digit away.
        EXPECT_LE(std::fabs(n->value - values[i]), std::fabs(values[i]) * 5e-15) << n->text;
        written.push_back(*n);
        const char* before[] = {
            "OBJECT QUADRIC <", " ", " ", "> <", " ", " ", "> <", " ", " ", "> "};
        text += before[i % 10] + n->text;
        if (i % 10 == 9) text += " END_QUADRIC END_OBJECT\n";
    }

    const std::vector<Scene_Object*> objects = objects_of(parse(text));
    ASSERT_EQ(objects.size(), values.size() / 10);
    for (std::size_t o = 0; o < objects.size(); ++o) {
        // The list holds the objects in the reverse of the order written.
        const Quadric& q = *static_cast<const Quadric*>(
            static_cast<const Object*>(objects[objects.size() - 1 - o])->shape);
        const double read[] = {q.squared_terms.x, q.squared_terms.y, q.squared_terms.z,
                               q.mixed_terms.x,   q.mixed_terms.y,   q.mixed_terms.z,
                               q.linear_terms.x,  q.linear_terms.y,  q.linear_terms.z,
                               q.constant};
        for (std::size_t k = 0; k < 10; ++k) {
            const Scene_Number& n = written[o * 10 + k];
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read[k]), std::bit_cast<std::uint64_t>(n.value))
                << n.text;
        }
    }
}

} // namespace
} // namespace orv::testing
