#include "cli/trace_run.h"
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace orv::testing {
namespace {

// The plane z = 5 fills the picture of the eye at the origin. With ambient 1
// and no diffuse light a SPOTTED layer shows the noise field itself: every
// pixel is floor(255 x noise) of the point the eye ray meets.
const char* const SPOTTED_SCENE =
    "OBJECT PLANE <0 0 1> 5 END_PLANE\n"
    "  TEXTURE SPOTTED AMBIENT 1 DIFFUSE 0 END_TEXTURE\n"
    "END_OBJECT\n";

// The unit direction of the eye ray through picture position (x, y), for the
// default view point: right along x, up along y, looking along z.
Vec3 eye_direction(int width, int height, int x, int y) {
    const double u = (x - width / 2.0) / width;
    const double v = ((height - 1.0) - y - height / 2.0) / height;
    const Vec3 d{u, v, 1.0};
    return d / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST(PatternsCli, SpottedSurfaceShowsTheNoiseField) {
    const int width = 40, height = 30;
    Trace_Run run;
    run.file("object.dat", SPOTTED_SCENE);
    ASSERT_EQ(run.run({"+ft", "-w40", "-h30"}), 0) << run.err();
    const std::string picture = run.read("data.tga");
    ASSERT_EQ(picture.size(), 18u + width * height * 3);

    // The field as a run computes it, with the run's rounding toward zero.
    orv::initialize_noise();
    int checked = 0, differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Vec3 d = eye_direction(width, height, x, y);
            const Vec3 hit = d * (5.0 / d.z);
            const double scaled = orv::noise(hit) * 255.0;
            // A point found by another route may differ in its last bits;
            // only pixels clear of a byte boundary are compared.
            if (scaled - std::floor(scaled) < 1e-6 || std::ceil(scaled) - scaled < 1e-6) continue;
            const int expected = static_cast<int>(scaled);
            const std::size_t at = 18 + 3 * (static_cast<std::size_t>(y) * width + x);
            for (int c = 0; c < 3; ++c)
                if (static_cast<unsigned char>(picture[at + c]) != expected) ++differing;
            ++checked;
        }
    std::fesetround(FE_TONEAREST);
    EXPECT_GT(checked, width * height * 9 / 10);
    EXPECT_EQ(differing, 0);

    // One noise per pixel, and no vector noise beyond the wave sources.
    EXPECT_NE(run.out().find("  Calls to Noise:         1200\n  Calls to DNoise:          10\n"),
              std::string::npos)
        << run.out();
}

TEST(PatternsCli, DebugLinesFollowTheHitLine) {
    // The middle ray of a 2 x 2 picture meets the plane at (0, 0, 5).
    struct Case {
        const char* texture;
        std::string expected;
    };
    const Case cases[] = {
        {"CHECKER COLOUR RED 1 COLOUR BLUE 1", "Colour NIL checker 0 0 5\nSurface 1\n"},
        {"SPOTTED", "Colour NIL spotted 0 0 5\nSurface 1\n"},
        {"WOOD", "Colour NIL wood 0 0 5noise 0\nSurface 1\n"},
        {"COLOUR RED 1 BUMPS 0.5", "Colour NIL bumps 0 0 5\nSurface 1\n"},
        // No line for a bump of nothing.
        {"COLOUR RED 1 WRINKLES 0", "Colour NIL Surface 1\n"},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        run.file("object.dat", std::string("OBJECT PLANE <0 0 1> 5 END_PLANE TEXTURE ") +
                                   c.texture + " AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT\n");
        ASSERT_EQ(run.run({"-w2", "-h2", "-s0", "-e1", "+z"}), 0) << run.err();
        EXPECT_NE(run.out().find("Depth: 5.000000 Object 3 " + c.expected), std::string::npos)
            << c.texture << "\n"
            << run.out();
    }
}

} // namespace
} // namespace orv::testing
