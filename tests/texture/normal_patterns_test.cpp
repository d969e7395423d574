/*
 * Checks the five patterns that bend a surface normal: waves, ripples, wrinkles, bumps and dents.
 * Most tests build a layer with layer_of, call the pattern directly on a start normal, and examine
 * the normal, the captured debug text or the noise call counts; the last goes through
 * perturb_normal, which finds the pattern by its code and applies the layer's transform. The
 * fixture resets options and statistics once per test and starts with an empty capture, so loops
 * that look at output or counts clear them again on each pass.
 */
#include "core/messages.h"
#include "core/options.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "pattern_fixture.h"
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/texture.h"
#include "texture/texture_eval.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class NormalPatterns : public Pattern_Test {};

using Normal_Pattern_Fn = void (*)(Vec3, const Texture&, Vec3&);

// Pairs the function, for direct calls, with the code that selects the same pattern through a
// Texture; the name labels failures.
struct Kind {
    const char* name;
    Normal_Pattern_Fn pattern;
    int code;
};

// The order matters: tests pick entries by position, taking 0 and 1 as the two patterns driven by
// the wave sources and 2 to 4 as those driven by noise.
const Kind kinds[] = {
    {"waves", waves, WAVES_PATTERN},         {"ripples", ripples, RIPPLES_PATTERN},
    {"wrinkles", wrinkles, WRINKLES_PATTERN}, {"bumps", bumps, BUMPS_PATTERN},
    {"dents", dents, DENTS_PATTERN},
};

// Fields not set here keep the defaults of Texture, among them a frequency of 1, which the index
// check on ripples relies on.
Texture layer_of(int code, double amount) {
    Texture t;
    t.shared = false;
    t.normal_pattern = code;
    t.bump_amount = amount;
    return t;
}

// Equality alone treats 0.0 and -0.0 as the same, so the signs are compared too. A NaN component
// makes the result false, even against itself.
bool same_bits(Vec3 a, Vec3 b) {
    return std::signbit(a.x) == std::signbit(b.x) && std::signbit(a.y) == std::signbit(b.y) &&
           std::signbit(a.z) == std::signbit(b.z) && a == b;
}

const Vec3 sample_points[] = {
    {0.5, 0.25, 2.0}, {-3.3, 7.1, 0.05}, {12.75, -0.6, -4.2}, {0.01, 0.02, 0.03}, {-1.5, 3.0, 5.5},
};

TEST_F(NormalPatterns, ZeroAmountLeavesTheNormalAloneOrOnlyRenormalisesIt) {
    debug_on();
    // The length of 2 tells the two outcomes apart: an untouched normal keeps y = 2, while a
    // renormalised one comes back with y = 1.
    const Vec3 start{0.0, 2.0, 0.0};
    struct Case {
        const Kind& kind;
        bool shortcut;
    };
    const Case cases[] = {
        {kinds[0], false}, {kinds[1], false}, {kinds[2], true}, {kinds[3], true}, {kinds[4], true},
    };
    for (const Case& c : cases)
        for (const Vec3& p : sample_points) {
            Texture layer = layer_of(c.kind.code, 0.0);
            // A phase other than zero shows that the shortcut depends on the amount alone.
            layer.phase = 0.3;
            Vec3 normal = start;
            capture_.out.clear();
            statistics() = Statistics{};
            c.kind.pattern(p, layer, normal);
            if (c.shortcut) {
                // Bit for bit, without a line printed or a noise call made.
                EXPECT_TRUE(same_bits(normal, start)) << c.kind.name;
                EXPECT_EQ(capture_.out, "") << c.kind.name;
                EXPECT_EQ(statistics().noise_calls + statistics().dnoise_calls, 0) << c.kind.name;
            } else {
                EXPECT_TRUE(same_bits(normal, (Vec3{0.0, 1.0, 0.0}))) << c.kind.name;
                EXPECT_NE(capture_.out, "") << c.kind.name;
            }
        }
}

TEST_F(NormalPatterns, NegativeAmountReversesTheDisplacement) {
    const Vec3 up{0.0, 1.0, 0.0};
    for (const Kind& kind : kinds)
        for (const Vec3& p : sample_points) {
            // The layers differ only in the sign of the amount, so each displacement d for push is
            // -d for pull.
            Texture push = layer_of(kind.code, 0.4), pull = layer_of(kind.code, -0.4);
            push.frequency = pull.frequency = 3.0;
            Vec3 a = up, b = up;
            kind.pattern(p, push, a);
            kind.pattern(p, pull, b);
            EXPECT_NEAR(length(a), 1.0, 1e-15) << kind.name;
            EXPECT_NEAR(length(b), 1.0, 1e-15) << kind.name;
            // Across the surface the two lean in opposite directions.
            const double lean_a = std::hypot(a.x, a.z), lean_b = std::hypot(b.x, b.z);
            // Guards the divisions below, which would be meaningless for a normal that had hardly
            // moved.
            ASSERT_GT(lean_a, 1e-6) << kind.name;
            ASSERT_GT(lean_b, 1e-6) << kind.name;
            // Only directions are compared. From (0, 1, 0) the sums are (dx, 1 + dy, dz) and (-dx,
            // 1 - dy, -dz); their lengths differ, so normalising shrinks the two leans by
            // different factors.
            EXPECT_NEAR(a.x / lean_a, -b.x / lean_b, 1e-12) << kind.name;
            EXPECT_NEAR(a.z / lean_a, -b.z / lean_b, 1e-12) << kind.name;
        }
}

TEST_F(NormalPatterns, WrinklesAllLeanTheSameWayBumpsDoNot) {
    // The wrinkle octaves add up the sizes of the noise components only.
    int bumps_against = 0;
    for (double x = -4.0; x < 4.0; x += 0.37)
        for (double z = -4.0; z < 4.0; z += 0.41) {
            // Starting with x and y at zero makes their signs afterwards those of the
            // displacement.
            Vec3 wrinkled{0, 0, 1}, bumped{0, 0, 1};
            wrinkles({x, 0.5, z}, layer_of(WRINKLES_PATTERN, 0.3), wrinkled);
            bumps({x, 0.5, z}, layer_of(BUMPS_PATTERN, 0.3), bumped);
            EXPECT_GE(wrinkled.x, 0.0);
            EXPECT_GE(wrinkled.y, 0.0);
            if (bumped.x < 0.0 || bumped.y < 0.0) ++bumps_against;
        }
    // One bump leaning the other way is enough to show that the sign check on wrinkles is not met
    // by every noise pattern.
    EXPECT_GT(bumps_against, 0);
}

TEST_F(NormalPatterns, PointOnAWaveSourceAddsNothingForThatSource) {
    for (int k = 0; k < WAVE_SOURCE_COUNT; ++k) {
        const Vec3 p = wave_sources[k].position;
        for (const Kind& kind : {kinds[0], kinds[1]}) {
            Texture layer = layer_of(kind.code, 0.5);
            layer.phase = 0.25;
            Vec3 normal{0.0, 0.0, -1.0};
            kind.pattern(p, layer, normal);
            // The offset from the source is the zero vector here; dividing it by its own length
            // would give NaN and spoil the whole sum.
            EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z))
                << kind.name << " source " << k;
            EXPECT_NEAR(length(normal), 1.0, 1e-15) << kind.name << " source " << k;
        }
        // Its distance reads as 1, so the index is frequency + phase.
        debug_on();
        // The text of the previous source's ripples call is still in the capture and would shift
        // the line numbers.
        capture_.out.clear();
        Texture layer = layer_of(RIPPLES_PATTERN, 0.5);
        layer.phase = 0.25;
        Vec3 normal{0.0, 0.0, -1.0};
        ripples(p, layer, normal);
        std::vector<std::string> lines;
        std::istringstream in(capture_.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 10u);
        const std::string& own = lines[k];
        EXPECT_EQ(own.substr(own.size() - 9), " length 1") << own;
        // Distance 1 times the default frequency 1, plus the phase 0.25, gives 1.25.
        EXPECT_NE(own.find(" index 1.25 scalar "), std::string::npos) << own;
        // Switches tracing off again, so the waves and ripples calls for the next source print
        // nothing.
        options() = Options{};
    }
}

TEST_F(NormalPatterns, RipplesDebugHeaderContinuesIntoTenIndexLines) {
    debug_on();
    Texture layer = layer_of(RIPPLES_PATTERN, 0.5);
    Vec3 normal{0, 1, 0};
    ripples({0.5, 0.25, 2}, layer, normal);
    const std::string& out = capture_.out;
    const std::string header = "ripples 0.5 0.25 2 index ";
    ASSERT_EQ(out.substr(0, header.size()), header);
    // Cutting the header off just before " index" leaves the first line in the same form as the
    // other nine.
    std::istringstream in(out.substr(std::string("ripples 0.5 0.25 2").size()));
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        double index, scalar, distance;
        char tail;
        // The final %c would make the count 4 if anything followed the length, so 3 means three
        // numbers and nothing after them.
        EXPECT_EQ(std::sscanf(line.c_str(), " index %lf scalar %lf length %lf%c", &index, &scalar,
                              &distance, &tail),
                  3)
            << line;
        // A space in a sscanf format also matches no space at all, so the exact spacing needs this
        // separate check.
        EXPECT_EQ(line.substr(0, 7), " index ") << line;
    }
    EXPECT_EQ(lines, 10);
    // getline also counts a last line without a newline, so its end is checked here.
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(NormalPatterns, DebugLinesShowThePoint) {
    debug_on();
    struct Case {
        const Kind& kind;
        std::string expected; // a line ending in "..." only has that beginning
    };
    const Case cases[] = {
        {kinds[0], "waves 0.5 0.25 2\n"},
        {kinds[2], "wrinkles 0.5 0.25 2\n"},
        {kinds[3], "bumps 0.5 0.25 2\n"},
        {kinds[4], "dents 0.5 0.25 2 noise ..."},
    };
    for (const Case& c : cases) {
        capture_.out.clear();
        Vec3 normal{0, 1, 0};
        c.kind.pattern({0.5, 0.25, 2}, layer_of(c.kind.code, 0.5), normal);
        // The position of the dots is also the length of the beginning to compare, since noise
        // values follow it.
        const std::size_t dots = c.expected.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(capture_.out, c.expected) << c.kind.name;
        } else {
            EXPECT_EQ(capture_.out.substr(0, dots), c.expected.substr(0, dots)) << c.kind.name;
            // The first newline is the last character, so the pattern wrote a single line.
            EXPECT_EQ(capture_.out.find('\n'), capture_.out.size() - 1) << c.kind.name;
        }
    }
}

TEST_F(NormalPatterns, NoiseCallsPerPerturbation) {
    struct Case {
        const Kind& kind;
        long noise_calls, dnoise_calls;
    };
    // Waves and ripples work from the wave source table and call no noise; wrinkles makes one
    // dnoise call for each of ten octaves.
    const Case cases[] = {
        {kinds[0], 0, 0}, {kinds[1], 0, 0}, {kinds[2], 0, 10}, {kinds[3], 0, 1}, {kinds[4], 1, 1},
    };
    for (const Case& c : cases) {
        statistics() = Statistics{};
        Vec3 normal{0, 1, 0};
        c.kind.pattern({1.25, -2.5, 3.75}, layer_of(c.kind.code, 0.5), normal);
        EXPECT_EQ(statistics().noise_calls, c.noise_calls) << c.kind.name;
        EXPECT_EQ(statistics().dnoise_calls, c.dnoise_calls) << c.kind.name;
    }
}

TEST_F(NormalPatterns, ScaledTextureMakesWiderNotStrongerWaves) {
    // Scaling by 8 is exact both ways: the world point 8p is the texture point p.
    Transform eight = make_scaling({8, 8, 8});
    for (const Kind& kind : kinds)
        for (const Vec3& p : sample_points) {
            Texture plain = layer_of(kind.code, 0.5);
            Texture scaled = plain;
            scaled.transform = &eight;
            Vec3 a{0.6, 0.8, 0.0}, b{0.6, 0.8, 0.0};
            perturb_normal(a, plain, p);
            // Multiplying by 8 changes only the exponent, so dividing it out gives p back bit for
            // bit and the results can be compared exactly.
            perturb_normal(b, scaled, p * 8.0);
            EXPECT_TRUE(same_bits(a, b)) << kind.name;
        }
}

} // namespace
} // namespace orv
