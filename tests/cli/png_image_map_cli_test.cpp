// PNG pictures as image maps, end to end: every fixture's pixels on the
// screen, the same renders as the other kinds of picture with every option
// of the IMAGEMAP statement, the search for the file, and PNG as a name.

#include "cli/mapped_plane.h"
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::testing {
namespace {

const std::filesystem::path source_dir = SOURCE_DIR;
const std::string PNG_DIR = FIXTURES_DIR "/png";

std::string source_file(const std::string& name) { return read_file((source_dir / name).string()); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A reference decoding (PAM, RGB_ALPHA) as 8-bit samples, four a pixel.
std::vector<int> reference_pixels(const std::string& path, int& width, int& height) {
    const std::string bytes = read_file(path);
    const std::size_t end = bytes.find("ENDHDR\n");
    auto field = [&](const std::string& key) { return std::stoi(bytes.substr(bytes.find("\n" + key + " ") + key.size() + 2)); };
    width = field("WIDTH");
    height = field("HEIGHT");
    const bool wide = field("MAXVAL") > 255;
    std::vector<int> samples;
    for (std::size_t at = end + 7; at < bytes.size(); at += wide ? 2 : 1) {
        const unsigned v = wide ? static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1])
                                : static_cast<unsigned char>(bytes[at]);
        samples.push_back(wide ? static_cast<int>(std::lround(v * 255.0 / 65535.0)) : static_cast<int>(v));
    }
    return samples;
}

int byte_at(const std::string& tga, int x, int y, int channel, int width) { // channel 0 red
    return static_cast<unsigned char>(tga[18 + (y * width + x) * 3 + (2 - channel)]);
}

// Every fixture mapped once over the view, on a plane with nothing behind
// it: each pixel of the render shows the picture's pixel the mapping names,
// its colour darkened by its alpha, as the black behind shows through.
TEST(PngImageMapCli, EveryFixtureShowsItsPixels) {
    int fixtures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PNG_DIR)) {
        if (entry.path().extension() != ".png") continue;
        ++fixtures;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        const std::vector<int> reference = reference_pixels(PNG_DIR + "/" + name + ".pam", width, height);
        Trace_Run run;
        run.file("object.dat", mapped_plane_scene("PNG", name + ".png"));
        const int size = MAPPED_PLANE_SIZE;
        ASSERT_EQ(run.run({"+ft", "-w37", "-h37", "+l" + PNG_DIR}), 0) << run.err();
        EXPECT_EQ(run.err(), "");
        const std::string tga = run.read("data.tga");
        int checked = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const auto shown = mapped_plane_pixel(x, y, width, height);
                if (!shown) continue;
                const auto [column, row] = *shown;
                const int* pixel = &reference[(static_cast<std::size_t>(row) * width + column) * 4];
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(byte_at(tga, x, y, ch, size), pixel[ch] * pixel[3] / 255.0, 1.0)
                        << "at " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 500);
    }
    EXPECT_GE(fixtures, 35);
}

// The same scene with its pictures as PNG files renders the same bytes.
void expect_same_render(const std::string& scene, const std::string& png_scene,
                        const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const std::vector<std::string> args = {"+ft", "-w96", "-h72", "+l" + (source_dir / "examples/pictures").string()};
    Trace_Run original, png;
    for (const auto& [name, bytes] : files) {
        original.file(name, bytes);
        png.file(name, bytes);
    }
    original.file("object.dat", scene);
    png.file("object.dat", png_scene);
    ASSERT_EQ(original.run(args), 0) << original.err();
    ASSERT_EQ(png.run(args), 0) << png.err();
    EXPECT_EQ(png.err(), "");
    EXPECT_TRUE(same_bytes(png.read("data.tga"), original.read("data.tga")));
}

// letter.png is letter.gif's picture with the same palette in the same
// order, and the dump and IFF pictures hold the same colours: the example
// scene of image maps, with PNG for all three, is the same picture. It
// takes the repeated map, ONCE over a layer, ALPHA ALL, texture moves, and
// files found beside the scene from another folder.
TEST(PngImageMapCli, ImageMapsExampleIsTheSameWithPngPictures) {
    const std::string scene = source_file("examples/image_maps.dat");
    std::string png_scene = scene;
    for (const char* kind : {"GIF \"pictures/letter.gif\"", "IFF \"pictures/letter.iff\"", "DUMP \"pictures/letter.dis\""})
        png_scene = replaced(png_scene, kind, "PNG \"pictures/letter.png\"");
    ASSERT_EQ(png_scene.find("GIF \""), std::string::npos);
    // Each scene in a folder of its own with the example pictures, found
    // beside it from the run's folder.
    Trace_Run original, png;
    for (const char* picture : {"letter.gif", "letter.iff", "letter.dis", "letter.png"}) {
        const std::string bytes = source_file(std::string("examples/pictures/") + picture);
        original.file(std::string("scene/pictures/") + picture, bytes);
        png.file(std::string("scene/pictures/") + picture, bytes);
    }
    original.file("scene/image_maps.dat", scene);
    png.file("scene/image_maps.dat", png_scene);
    const std::vector<std::string> args = {"+ft", "-w96", "-h72", "+iscene/image_maps.dat"};
    ASSERT_EQ(original.run(args), 0) << original.err();
    ASSERT_EQ(png.run(args), 0) << png.err();
    EXPECT_EQ(png.err(), "");
    EXPECT_TRUE(same_bytes(png.read("data.tga"), original.read("data.tga")));
}

TEST(PngImageMapCli, EveryOptionActsAsOnAGif) {
    // {K} is the kind and its file.
    const std::string scenes[] = {
        // the axes vector: the picture flat on a floor
        "VIEW_POINT LOCATION <0.5 2 -1> LOOK_AT <0.5 0 0.5> END_VIEW_POINT\n"
        "OBJECT PLANE <0 1 0> 0 END_PLANE TEXTURE IMAGEMAP <1 0 -1> {K} AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT\n",
        // once, over a layer below, moved, turned and scaled, with turbulence
        "OBJECT SPHERE <0 0 4> 1.5 END_SPHERE TEXTURE COLOUR RED 0.2 GREEN 0.6 END_TEXTURE\n"
        "  TEXTURE IMAGEMAP {K} ONCE TURBULENCE 0.3 SCALE <2 2 2> ROTATE <0 0 20> TRANSLATE <-1 -1 0> END_TEXTURE\n"
        "END_OBJECT OBJECT SPHERE <0 0 0> 0 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n",
        // ALPHA for single colours (6 the ground, 0 the letter) over a layer
        // below, and for all
        "OBJECT SPHERE <0 0 4> 1.5 END_SPHERE TEXTURE COLOUR BLUE 0.8 END_TEXTURE\n"
        "  TEXTURE IMAGEMAP {K} ALPHA 6 1.0 ALPHA 0 0.4 SCALE <3 3 3> TRANSLATE <-1.5 -1.5 0> END_TEXTURE\n"
        "END_OBJECT OBJECT SPHERE <0 0 0> 0 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n",
        "OBJECT PLANE <0 0 1> 3 END_PLANE TEXTURE IMAGEMAP {K} ALPHA ALL 200 PHONG 0.5 END_TEXTURE END_OBJECT\n"
        "OBJECT SPHERE <0 0 0> 0 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n",
    };
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        expect_same_render(replaced(scene, "{K}", "GIF \"letter.gif\""), replaced(scene, "{K}", "PNG \"letter.png\""));
    }
}

// A dump picture made from a fixture's reference decoding: header, then each
// line's number and its red, green and blue planes, all little-endian.
std::string dump_of(const std::vector<int>& rgba, int width, int height) {
    auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    std::string dump = le16(width) + le16(height);
    for (int row = 0; row < height; ++row) {
        dump += le16(row);
        for (int plane = 0; plane < 3; ++plane)
            for (int column = 0; column < width; ++column)
                dump += static_cast<char>(rgba[(static_cast<std::size_t>(row) * width + column) * 4 + plane]);
    }
    return dump;
}

TEST(PngImageMapCli, TrueColourActsAsADumpPicture) {
    for (const char* name : {"rgb8", "rgb16_interlaced_3x2", "grey4"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        const std::vector<int> rgba = reference_pixels(PNG_DIR + "/" + name + ".pam", width, height);
        const std::string scene =
            "OBJECT SPHERE <0 0 4> 1.5 END_SPHERE TEXTURE COLOUR RED 0.2 GREEN 0.6 END_TEXTURE\n"
            "  TEXTURE IMAGEMAP {K} ONCE TURBULENCE 0.2 SCALE <2 2 2> TRANSLATE <-1 -1 0> PHONG 0.6 END_TEXTURE\n"
            "END_OBJECT OBJECT SPHERE <0 0 0> 0 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n"
            "OBJECT PLANE <0 0 1> 6 END_PLANE TEXTURE IMAGEMAP <0 -1 1> {K} END_TEXTURE END_OBJECT\n";
        expect_same_render(replaced(scene, "{K}", "DUMP \"p.dis\""), replaced(scene, "{K}", "PNG \"p.png\""),
                           {{"p.dis", dump_of(rgba, width, height)},
                            {"p.png", read_file(PNG_DIR + "/" + name + ".png")}});
    }
}

std::string picture_on_wall(const std::string& kind, const std::string& file, const std::string& extra = "") {
    return "OBJECT PLANE <0 0 1> 2 END_PLANE TEXTURE IMAGEMAP " + kind + " \"" + file + "\"" + extra +
           " END_TEXTURE END_OBJECT\n";
}

struct Row {
    const char* item;
    std::vector<std::pair<std::string, std::string>> files; // object.dat among them
    std::vector<std::string> args;                          // after -w8 -h6 +ft
    int status;
    std::string err;
};

TEST(PngImageMapCli, FoundAndRefusedLikeTheOtherPictures) {
    const std::string letter = source_file("examples/pictures/letter.png");
    const std::string badge = source_file("examples/pictures/badge.png");
    const std::string pictures = "+l" + (source_dir / "examples/pictures").string();
    const Row rows[] = {
        {"by its own name", {{"object.dat", picture_on_wall("PNG", "pics/letter.png")}, {"pics/letter.png", letter}}, {}, 0, ""},
        {"in a library directory", {{"object.dat", picture_on_wall("PNG", "letter.png")}}, {pictures}, 0, ""},
        {"beside the scene", {{"scenes/wall.dat", picture_on_wall("PNG", "letter.png")}, {"scenes/letter.png", letter}},
         {"+iscenes/wall.dat"}, 0, ""},
        {"nowhere", {{"object.dat", picture_on_wall("PNG", "letter.png")}}, {}, 1, "Cannot open PNG file letter.png\n"},
        {"a folder", {{"object.dat", picture_on_wall("PNG", "pics")}, {"pics/a.png", letter}}, {}, 1,
         "Cannot open PNG file pics\n"},
        {"a file that cannot be read", {{"object.dat", picture_on_wall("PNG", "/proc/self/mem")}}, {}, 1,
         "Error reading PNG file\n/proc/self/mem: Input/output error\n"},
        {"ALPHA on a palette PNG", {{"object.dat", picture_on_wall("PNG", "letter.png", " ALPHA 7 0.5 ALPHA ALL 9")}},
         {pictures}, 0, ""},
        {"ALPHA beyond its palette", {{"object.dat", picture_on_wall("PNG", "letter.png", " ALPHA 8 0.5")}}, {pictures},
         1, "Error in file object.dat line 0\nALPHA colour register value out of range.\n"},
        {"ALPHA on a true-colour PNG", {{"object.dat", picture_on_wall("PNG", "badge.png", " ALPHA 1 0.5")}},
         {pictures}, 1, "Error in file object.dat line 0\nCan't apply ALPHA to a non colour-mapped image\n"},
        {"an RGBA PNG", {{"object.dat", picture_on_wall("PNG", "badge.png", " ONCE")}, {"badge.png", badge}}, {}, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        Trace_Run run;
        for (const auto& [name, contents] : row.files) run.file(name, contents);
        std::vector<std::string> args = row.args;
        args.insert(args.begin(), {"-w8", "-h6", "+ft"});
        EXPECT_EQ(run.run(args), row.status);
        EXPECT_EQ(run.err(), row.err);
    }
}

// PNG is a word of the IMAGEMAP statement only: elsewhere it is a name like
// any other, and a declared PNG does not change what IMAGEMAP PNG means.
TEST(PngImageMapCli, PngStaysANameElsewhere) {
    const std::string red_ball = "OBJECT SPHERE <0 0 3> 1 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT\n";
    const std::string wall = picture_on_wall("PNG", "letter.png");
    const std::string pictures = "+l" + (source_dir / "examples/pictures").string();
    struct Case {
        const char* what;
        std::string scene, reference;
    };
    const Case cases[] = {
        {"a declared texture", "DECLARE PNG = TEXTURE COLOUR RED 1 END_TEXTURE\n" + wall +
         "OBJECT SPHERE <0 0 3> 1 END_SPHERE TEXTURE PNG END_TEXTURE END_OBJECT\n", wall + red_ball},
        {"a declared object", "DECLARE PNG = " + red_ball + wall + "OBJECT PNG END_OBJECT\n", wall + red_ball},
        {"a declared shape and number", "DECLARE PNG = SPHERE <0 0 3> 1 END_SPHERE\n" + wall +
         "OBJECT SPHERE PNG END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT\n"
         "DECLARE PNG = 0.5\nOBJECT SPHERE <2 1 4> PNG END_SPHERE END_OBJECT\n",
         wall + red_ball + "OBJECT SPHERE <2 1 4> 0.5 END_SPHERE END_OBJECT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace_Run run, reference;
        run.file("object.dat", c.scene);
        reference.file("object.dat", c.reference);
        ASSERT_EQ(run.run({"-w16", "-h12", "+ft", pictures}), 0) << run.err();
        ASSERT_EQ(reference.run({"-w16", "-h12", "+ft", pictures}), 0) << reference.err();
        EXPECT_EQ(run.err(), "");
        EXPECT_TRUE(same_bytes(run.read("data.tga"), reference.read("data.tga")));
    }

    // In the place of the picture kind, other words are refused as before.
    struct Refusal {
        std::string scene, err;
    };
    const Refusal refusals[] = {
        {picture_on_wall("png", "letter.png"), "DUMP expected but IDENTIFIER found instead\n"},
        {picture_on_wall("JPEG", "letter.png"), "DUMP expected but IDENTIFIER found instead\n"},
        {"OBJECT PLANE <0 0 1> 2 END_PLANE TEXTURE IMAGEMAP PNG PNG END_TEXTURE END_OBJECT\n",
         "STRING expected but IDENTIFIER found instead\n"},
    };
    for (const Refusal& r : refusals) {
        Trace_Run run;
        run.file("object.dat", r.scene);
        EXPECT_EQ(run.run({"-w8", "-h6", pictures}), 1) << r.scene;
        EXPECT_EQ(run.err(), "Error in file object.dat line 0\n" + r.err) << r.scene;
    }
}

} // namespace
} // namespace orv::testing
