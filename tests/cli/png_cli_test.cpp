#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace orv::testing {
namespace {

// Mode, size and RGB bytes (in hexadecimal) of a picture as Pillow reads it.
std::string pillow_pixels(const std::string& path) {
    return command_output("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                       "im = Image.open(sys.argv[1]); "
                       "print(im.mode, im.size, im.convert('RGB').tobytes().hex())\" " +
                       path);
}

// The RGB bytes of a picture as ImageMagick converts it to a binary PPM
// (after its three header lines); empty when it does not read the picture.
std::string magick_pixels(const std::string& path, int width, int height) {
    const std::string ppm = command_output("/usr/bin/convert " + path + " ppm:- 2>/dev/null");
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (ppm.compare(0, header.size(), header) != 0) return "";
    return ppm.substr(header.size());
}

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The end of the n-th image data chunk of a PNG file (n from 1), or 0.
std::size_t end_of_idat(const std::string& bytes, int n) {
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t end = at + 12 + get32(bytes, at);
        if (bytes.compare(at + 4, 4, "IDAT") == 0 && --n == 0) return end;
        at = end;
    }
    return 0;
}

// The lines an unfinished picture holds, from its lines-done chunk; -1 for
// a finished picture or one that is not whole.
long lines_done(const std::string& bytes) {
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t end = at + 12 + get32(bytes, at);
        if (end > bytes.size()) return -1;
        if (bytes.compare(at + 4, 4, "orDN") == 0 && end - at == 16) return get32(bytes, at + 8);
        at = end;
    }
    return -1;
}

const char* const SCENE =
    "VIEW_POINT LOCATION <0 0 0> LOOK_AT <0 0 5> END_VIEW_POINT\n"
    "OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE COLOUR RED 1 GREEN 0.5 END_TEXTURE END_OBJECT\n"
    "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE TRANSLATE <5 5 -10> LIGHT_SOURCE END_OBJECT\n";

TEST(PngCli, PixelsEqualThoseOfTheTargaRender) {
    for (const char* antialias : {"-a", "+a"}) {
        Trace_Run run;
        run.file("object.dat", SCENE);
        ASSERT_EQ(run.run({"+fp", "-w64", "-h48", antialias}), 0) << run.err();
        EXPECT_EQ(run.err(), "");
        ASSERT_EQ(run.run({"+ft", "-w64", "-h48", antialias}), 0) << run.err();

        const std::string png = pillow_pixels(run.path("data.png"));
        const std::string targa = pillow_pixels(run.path("data.tga"));
        EXPECT_EQ(png.substr(0, 13), "RGB (64, 48) ");
        EXPECT_EQ(png, targa) << antialias;
        // The scene is not uniform: the lit sphere on black.
        const std::string hex = png.substr(png.rfind(' ') + 1);
        int unlike_the_first = 0;
        for (std::size_t at = 6; at + 6 <= hex.size(); at += 6)
            if (hex.compare(at, 6, hex, 0, 6) != 0) ++unlike_the_first;
        EXPECT_GT(unlike_the_first, 64 * 48 / 20) << antialias;
        EXPECT_EQ(command_output("/usr/bin/identify -format '%m %w %h %z\\n' " + run.path("data.png")),
                  "PNG 64 48 8\n");
    }
}

// A killed run leaves a whole picture that ImageMagick reads: the lines
// finished, black below them. Continued, it gives the bytes of an
// uninterrupted run.
TEST(PngCli, AKilledRunOpensInViewersAndContinues) {
    constexpr int W = 600, H = 400;
    const std::vector<std::string> args = {"+fp", "-w600", "-h400", "+a0.0"};
    Trace_Run whole;
    whole.file("object.dat", SLOW_SCENE);
    ASSERT_EQ(whole.run(args), 0) << whole.err();
    const std::string picture = whole.read("data.png");
    const std::string pixels = magick_pixels(whole.path("data.png"), W, H);
    ASSERT_EQ(pixels.size(), std::size_t{W} * H * 3);
    const std::size_t row = W * 3;

    for (long lines_before_kill : {1, 150}) {
        Trace_Run killed;
        killed.file("object.dat", SLOW_SCENE);
        killed.start(args);
        // Polls until the lines are on disk; a run that never gets there
        // ends by its alarm, and the test with it.
        for (long polls = 0;
             polls < 1500000 && lines_done(killed.read("data.png")) < lines_before_kill; ++polls)
            usleep(200);
        killed.finish(true);
        const std::string cut = killed.read("data.png");
        const long done = lines_done(cut);
        ASSERT_GE(done, lines_before_kill) << "the run ended before it was killed";

        const std::string shown = magick_pixels(killed.path("data.png"), W, H);
        ASSERT_EQ(shown.size(), pixels.size()) << "killed after " << done << " lines";
        EXPECT_TRUE(same_bytes(shown.substr(0, done * row), pixels.substr(0, done * row)));
        EXPECT_EQ(shown.find_first_not_of('\0', done * row), std::string::npos);

        ASSERT_EQ(killed.run({"+fp", "+c", "+a0.0"}), 0) << killed.err();
        EXPECT_EQ(killed.err(), "");
        EXPECT_TRUE(same_bytes(killed.read("data.png"), picture)) << "killed after " << done;
    }
}

// Cut files continued with +c equal the file of an uninterrupted run; the
// picture size, and for a part picture its first line, come from the file.
TEST(PngCli, ContinueOfCutFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> first_args, continue_args;
        std::size_t (*cut)(const std::string& whole);
        const char* err;   // none: not compared
        std::string lines; // in the output of the continued run
    };
    const std::string partly = "Error reading aborted data file\ndata.png: the last line was only "
                               "partly written; rendering resumes at line 2\n";
    const Case cases[] = {
        {"after a whole line",
         {"+fp", "-w20", "-h6"},
         {"+fp", "+c", "-w999"},
         [](const std::string& w) { return end_of_idat(w, 2); },
         "",
         "Rendering...\nLine   2\nLine   3\nLine   4\nLine   5\n"},
        {"inside a line",
         {"+fp", "-w20", "-h6"},
         {"+fp", "+c", "-w999"},
         [](const std::string& w) { return end_of_idat(w, 2) + 11; },
         partly.c_str(),
         "Rendering...\nLine   2\nLine   3\n"},
        {"started at line 30, after 10 lines",
         {"+fp", "-w20", "-h60", "+s30"},
         {"+fp", "+c"},
         [](const std::string& w) { return end_of_idat(w, 10); },
         "",
         "Rendering...\nLine  40\n"},
        {"lines 30 to 49, after 10 lines",
         {"+fp", "-w20", "-h60", "+s30", "+e50"},
         {"+fp", "+c", "+e50"},
         [](const std::string& w) { return end_of_idat(w, 10); },
         "",
         "Rendering...\nLine  40\n"},
        {"buffered, cut inside the data",
         {"+fp", "-w20", "-h6", "+b4"},
         {"+fp", "+c", "+b4"},
         [](const std::string& w) { return w.size() / 2; },
         nullptr,
         "Line   5\n"},
    };
    for (const Case& c : cases) {
        Trace_Run full;
        full.file("object.dat", SCENE);
        ASSERT_EQ(full.run(c.first_args), 0) << c.what << full.err();
        const std::string picture = full.read("data.png");
        Trace_Run cont;
        cont.file("object.dat", SCENE);
        cont.file("data.png", picture.substr(0, c.cut(picture)));
        std::vector<std::string> args = c.continue_args;
        args.push_back("+v");
        ASSERT_EQ(cont.run(args), 0) << c.what << cont.err();
        if (c.err) {
            EXPECT_EQ(cont.err(), c.err) << c.what;
        }
        EXPECT_TRUE(same_bytes(cont.read("data.png"), picture)) << c.what;
        EXPECT_NE(cont.out().find(c.lines), std::string::npos) << c.what << cont.out();
    }
}

TEST(PngCli, OutputFailuresStopTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"+fp", "+o/dev/full"}, "Error writing output file /dev/full\n"},
        {{"+fp", "+b64", "+o/dev/full"}, "Error writing output file /dev/full\n"},
        {{"+fp", "+c", "+omissing.png"},
         "Error opening output file\nmissing.png: No such file or directory\n"},
        {{"+fp", "+c", "+onot-a.png"},
         "Error opening output file\nnot-a.png: not a picture trace writes in the PNG format (8 "
         "bits a colour, RGB, not interlaced, in the chunks trace writes)\n"},
        {{"+fp", "-h6", "+s6"}, // a picture of no lines
         "Error opening output file\ndata.png: a PNG picture holds at least one line, and this "
         "run writes none\n"},
    };
    Trace_Run part;
    ASSERT_EQ(part.run({"+fp", "-w20", "-h60", "+s30", "+e50", "+opart.png"}), 0);
    const std::string part_picture = part.read("part.png");
    for (const Case& c : cases) {
        Trace_Run run;
        run.file("not-a.png", "P6\n1 1\n255\n\0\0\0");
        run.file("part.png", part_picture.substr(0, end_of_idat(part_picture, 10)));
        EXPECT_EQ(run.run(c.args), 1) << c.args.back();
        EXPECT_EQ(run.err(), c.err) << c.args.back();
        EXPECT_EQ(run.out().find("Statistics"), std::string::npos) << c.args.back();
    }
}

// A picture ended early with -e goes on to its full height when continued
// without it, as the other formats do.
TEST(PngCli, APartPictureContinuedToItsFullHeight) {
    Trace_Run run;
    run.file("object.dat", "OBJECT SPHERE <0 0 5> 2 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT\n");
    ASSERT_EQ(run.run({"+fp", "-w32", "-h24", "-e10", "-opart.png"}), 0) << run.err();
    ASSERT_EQ(run.run({"+fp", "+c", "-opart.png"}), 0) << run.err();
    ASSERT_EQ(run.run({"+fp", "-w32", "-h24", "-owhole.png"}), 0) << run.err();
    EXPECT_TRUE(same_bytes(run.read("part.png"), run.read("whole.png")));
}

} // namespace
} // namespace orv::testing
