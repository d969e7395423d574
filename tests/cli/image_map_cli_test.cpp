#include "cli/mapped_plane.h"
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace orv::testing {
namespace {

// A 4 x 4 dump picture whose pixel (row, column) has red 60 x column,
// green 60 x row and blue 100.
std::string quadrant_dump() {
    std::string bytes = {4, 0, 4, 0};
    for (int row = 0; row < 4; ++row) {
        bytes += static_cast<char>(row);
        bytes += '\0';
        for (int plane = 0; plane < 3; ++plane)
            for (int column = 0; column < 4; ++column)
                bytes += static_cast<char>(plane == 0 ? 60 * column : plane == 1 ? 60 * row : 100);
    }
    return bytes;
}

// The eye at (1, 1, -4) looks along +z at the plane z = 0: pixel (x, y) of a
// 40 x 40 picture sees the point ((x - 10) / 10, (29 - y) / 10).
const char* const PLANE_SCENE =
    "VIEW_POINT LOCATION <1 1 -4> END_VIEW_POINT\n"
    "OBJECT PLANE <0 0 1> 0 END_PLANE TEXTURE IMAGEMAP DUMP \"quad.dis\" %s AMBIENT 1 DIFFUSE 0 "
    "END_TEXTURE END_OBJECT\n";

std::string scene_with(const std::string& extra) {
    char text[512];
    std::snprintf(text, sizeof text, PLANE_SCENE, extra.c_str());
    return text;
}

int byte_at(const std::string& tga, int x, int y, int channel, int width = 40) { // channel 0 red
    return static_cast<unsigned char>(tga[18 + (y * width + x) * 3 + (2 - channel)]);
}

TEST(ImageMapCli, OrientationRepetitionAndOnce) {
    for (bool once : {false, true}) {
        Trace_Run run;
        run.file("quad.dis", quadrant_dump());
        run.file("object.dat", scene_with(once ? "ONCE" : ""));
        ASSERT_EQ(run.run({"+ft", "-w40", "-h40"}), 0) << run.err();
        const std::string tga = run.read("data.tga");
        int checked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const double u = (x - 10) / 10.0, v = (29 - y) / 10.0;
                // Keep clear of the strip edges, where rounding decides.
                if (std::fabs(u * 4 - std::round(u * 4)) < 0.01 || std::fabs(v * 4 - std::round(v * 4)) < 0.01)
                    continue;
                int column = static_cast<int>(std::fmod(u * 4, 4.0));
                int row = 4 - static_cast<int>(std::fmod(v * 4, 4.0));
                if (column < 0) column += 4;
                if (row < 0) row += 4;
                if (row >= 4) row -= 4;
                const bool outside = u < 0 || u > 1 || v < 0 || v > 1;
                const int red = once && outside ? 0 : 60 * column;
                const int green = once && outside ? 0 : 60 * row;
                EXPECT_NEAR(byte_at(tga, x, y, 0), red, 1) << x << "," << y << (once ? " once" : "");
                EXPECT_NEAR(byte_at(tga, x, y, 1), green, 1) << x << "," << y << (once ? " once" : "");
                ++checked;
            }
        EXPECT_GT(checked, 1000);
    }
}

// The reference decoding of a fixture, as a PPM of width x height.
std::vector<unsigned char> ppm_pixels(const std::string& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> std::ws;
    while (in.peek() == '#') in.ignore(1 << 20, '\n'); // a comment line
    in >> width >> height >> max;
    in.get();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return pixels;
}

// A GIF and an IFF picture, each mapped once over the whole view: every
// pixel of the render shows the picture's pixel the Part's mapping names.
TEST(ImageMapCli, GifAndIffPicturesOnAPlane) {
    struct Case {
        std::string kind, folder, name;
    };
    // Scene strings hold at most 39 characters: the folder is a library path.
    const Case cases[] = {
        {"GIF", FIXTURES_DIR "/gif", "magick_sixteen"},
        {"IFF", FIXTURES_DIR "/iff", "palette32"},
        {"IFF", FIXTURES_DIR "/iff", "deep24"},
    };
    for (const Case& c : cases) {
        int width = 0, height = 0;
        const std::string file = c.name + (c.kind == "GIF" ? ".gif" : ".iff");
        const std::vector<unsigned char> reference = ppm_pixels(c.folder + "/" + c.name + ".ppm", width, height);
        Trace_Run run;
        run.file("object.dat", mapped_plane_scene(c.kind, file));
        const int size = MAPPED_PLANE_SIZE;
        ASSERT_EQ(run.run({"+ft", "-w37", "-h37", "+l" + c.folder}), 0) << run.err();
        const std::string tga = run.read("data.tga");
        int checked = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const auto shown = mapped_plane_pixel(x, y, width, height);
                if (!shown) continue;
                const auto [column, row] = *shown;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(byte_at(tga, x, y, ch, size), reference[(static_cast<std::size_t>(row) * width + column) * 3 + ch], 1)
                        << file << " at " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 700) << file;
    }
}

// ALPHA passes over every token before its register: the only place where a
// scene can hold 500 different names.
TEST(ImageMapCli, AlphaPassesOverNamesUpToTheSymbolLimit) {
    std::string names;
    for (int i = 1; i <= 500; ++i) names += " n" + std::to_string(i);
    Trace_Run run;
    run.file("object.dat", "OBJECT PLANE <0 0 1> 0 END_PLANE TEXTURE IMAGEMAP GIF \"magick_sixteen.gif\" "
                           "ALPHA" + names + " 3 0.5 END_TEXTURE END_OBJECT\n");
    EXPECT_EQ(run.run({"+l" FIXTURES_DIR "/gif", "-w2", "-h2"}), 1);
    EXPECT_EQ(run.err(), "\nToo many symbols\n");
}

} // namespace
} // namespace orv::testing
