/*
 * Runs trace from the command line and checks the Targa file, the statistics and the messages it
 * leaves. Expected file sizes follow from an 18-byte header and three bytes a pixel. Two of the
 * tests cut or interrupt a picture, continue it with +c and require the bytes of an uninterrupted
 * render. Output that fails or a scene file that cannot be found must give status 1 and an exact
 * message.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace orv::testing {
namespace {

TEST(RenderCli, EmptySceneGivesABlackTargaThatOtherProgramsRead) {
    Trace_Run run;
    ASSERT_EQ(run.run({"+ft", "-w64", "-h48"}), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    const std::string picture = run.read("data.tga");
    ASSERT_EQ(picture.size(), 18u + 64 * 48 * 3);
    EXPECT_TRUE(same_bytes(picture.substr(18), std::string(64 * 48 * 3, '\0')));

    const std::string file = run.path("data.tga");
    EXPECT_EQ(command_output("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + file +
                          "'); print(im.size, im.mode, im.getextrema())\""),
              "(64, 48) RGB ((0, 0), (0, 0), (0, 0))\n");
    EXPECT_EQ(command_output("tgatoppm " + file + " 2>/dev/null | pnmfile"),
              "stdin:\tPPM raw, 64 by 48  maxval 255\n");
    EXPECT_EQ(command_output("/usr/bin/identify -format '%w %h %[fx:maxima]\\n' " + file),
              "64 48 0\n");
}

TEST(RenderCli, StatisticsCountEveryPixelAndRay) {
    Trace_Run run;
    ASSERT_EQ(run.run({"-w10", "-h4", "+a"}), 0);
    EXPECT_NE(run.out().find("Rendering...\n                  Statistics\n"), std::string::npos);
    // The extra line above the first one counts too.
    EXPECT_NE(run.out().find("# Rays:          50    # Pixels:          50  # Pixels supersampled:          0\n"),
              std::string::npos);
    EXPECT_FALSE(run.exists("data.tga"));
}

TEST(RenderCli, HeaderOfAPictureStartedLater) {
    Trace_Run run;
    ASSERT_EQ(run.run({"+ft", "+s50", "-w100", "-h100", "+opic.tga"}), 0);
    const std::string picture = run.read("pic.tga");
    ASSERT_EQ(picture.size(), 18u + 50 * 300);
    EXPECT_EQ(picture[10], 50);
    EXPECT_EQ(picture[11], 0);
    Trace_Run whole;
    ASSERT_EQ(whole.run({"+ft"}), 0);
    EXPECT_EQ(whole.read("data.tga").size(), 30018u);
}

TEST(RenderCli, VerboseLinesAndTheContinueOfAnAbortedPicture) {
    Trace_Run full;
    ASSERT_EQ(full.run({"+ft", "-w20", "-h6", "+v"}), 0);
    EXPECT_NE(full.out().find("Rendering...\nLine   0\nLine   1\nLine   2\nLine   3\nLine   4\nLine   5\n"),
              std::string::npos);
    const std::string picture = full.read("data.tga");

    struct Case {
        std::size_t cut;
        std::string err;
        std::string lines;
    };
    const Case cases[] = {
        {18 + 60 * 2, "", "Line   2\nLine   3\n"},
        {18 + 60 * 2 + 31, "Error reading aborted data file\ndata.tga: the last line was only "
                           "partly written; rendering resumes at line 2\n",
         "Line   2\n"},
    };
    for (const Case& c : cases) {
        Trace_Run cont;
        cont.file("data.tga", picture.substr(0, c.cut));
        // The width of 20 has to come from the header of the partial file: if -w999 took effect,
        // the bytes could not match the picture.
        ASSERT_EQ(cont.run({"+ft", "+c", "+v", "-w999"}), 0) << cont.err();
        EXPECT_EQ(cont.err(), c.err);
        EXPECT_TRUE(same_bytes(cont.read("data.tga"), picture));
        EXPECT_NE(cont.out().find("-w999"), std::string::npos);
        EXPECT_NE(cont.out().find("Rendering...\n" + c.lines), std::string::npos) << cont.out();
    }
}

TEST(RenderCli, AKilledRunContinuedEqualsAnUninterruptedOne) {
    const std::vector<std::string> args = {"+ft", "-w600", "-h400"};
    Trace_Run whole;
    whole.file("object.dat", SLOW_SCENE);
    ASSERT_EQ(whole.run(args), 0) << whole.err();
    const std::string picture = whole.read("data.tga");
    ASSERT_EQ(picture.size(), 18u + 600 * 400 * 3);

    for (std::size_t lines_before_kill : {1, 150}) {
        Trace_Run killed;
        killed.file("object.dat", SLOW_SCENE);
        killed.start(args);
        // For 1 and 150 lines the wait ends at 1818 and 270018 bytes, well below the 720018 of the
        // whole picture.
        const std::size_t enough = 18 + lines_before_kill * 600 * 3;
        auto written = [&] {
            std::error_code none;
            // The overload with an error code does not throw while data.tga does not exist yet;
            // that counts as 0 bytes and the loop goes on waiting.
            const auto size = std::filesystem::file_size(killed.path("data.tga"), none);
            return none ? std::uintmax_t{0} : size;
        };
        while (written() < enough) usleep(200);
        killed.finish(true);
        const std::size_t cut = killed.read("data.tga").size();
        EXPECT_LT(cut, picture.size()) << "the run ended before it was killed";
        ASSERT_EQ(killed.run({"+ft", "+c"}), 0) << killed.err();
        EXPECT_TRUE(same_bytes(killed.read("data.tga"), picture)) << "killed at " << cut << " bytes";
    }
}

TEST(RenderCli, OutputFailuresStopTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Opening /dev/full succeeds and writing to it fails for lack of space, so its rows reach the
    // write error and the others the open error. Together with +ft, +c needs an existing picture,
    // and a missing one is an error.
    const Case cases[] = {
        {{"+ft", "+o/dev/full"}, "Error writing output file /dev/full\n"},
        {{"+ft", "+b64", "+o/dev/full"}, "Error writing output file /dev/full\n"},
        {{"+ft", "+ono/such/dir/pic.tga"},
         "Error opening output file\nno/such/dir/pic.tga: No such file or directory\n"},
        {{"+ft", "+c", "+omissing.tga"},
         "Error opening output file\nmissing.tga: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        EXPECT_EQ(run.run(c.args), 1) << c.args.back();
        EXPECT_EQ(run.err(), c.err) << c.args.back();
        EXPECT_EQ(run.out().find("Statistics"), std::string::npos);
    }
}

TEST(RenderCli, SceneFileFoundDirectlyOrThroughTheLibraryPaths) {
    Trace_Run missing;
    missing.remove("object.dat");
    EXPECT_EQ(missing.run({"-w2", "-h2"}), 1);
    EXPECT_EQ(missing.err(), "Cannot open input file\nobject.dat: No such file or directory\n");

    Trace_Run library;
    library.file("scenes/lib/room.dat", "");
    EXPECT_EQ(library.run({"-w2", "-h2", "+lnowhere", "+lscenes/lib", "+iroom.dat"}), 0)
        << library.err();
}

TEST(RenderCli, ContinueWithoutFileRendersTheWholePicture) {
    Trace_Run run;
    ASSERT_EQ(run.run({"+c", "-w3", "-h2"}), 0);
    // Without +ft, +c is no error even though there is nothing to continue, and all 3 * 2 = 6
    // pixels are counted.
    EXPECT_NE(run.out().find("# Pixels:           6"), std::string::npos);
}

} // namespace
} // namespace orv::testing
