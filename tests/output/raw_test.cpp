/*
 * Checks a picture format that keeps a picture in three headerless files, one byte per pixel, for
 * red, green and blue. Nothing in the files records the size or the first line, so the tests pass
 * both in again when reading. The tests of continued runs render a full set, cut its planes to
 * chosen lengths under another base name, let a second render continue them and compare the bytes
 * with the full set. That second render also leaves the resume line and the captured messages in
 * the fixture, where they must be checked before the next render.
 */
#include "output/output_test.h"
#include "output/raw.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orv {
namespace {

using Planes = std::array<std::string, 3>; // the bytes of the red, green and blue files
using Lengths = std::array<std::size_t, 3>;

constexpr int WIDTH = 6, HEIGHT = 9;

class Raw : public testing::Output_Test {
  protected:
    // Hides the read of the base fixture, which returns one file as a string. A missing file gives
    // an empty string, so this alone cannot tell it from an empty one.
    Planes read(const std::string& base) const {
        Planes planes;
        for (int p = 0; p < 3; ++p)
            planes[p] = read_file(Raw_File::plane_name(path(base), p));
        return planes;
    }

    // Writes the first bytes of each plane as the files of the base name.
    void write_cut(const std::string& base, const Planes& planes, const Lengths& lengths) const {
        // The unnamed stream is destroyed at the end of each pass, which flushes and closes the
        // file before a test opens it. Opening truncates, so a longer plane from an earlier case
        // leaves nothing behind.
        for (int p = 0; p < 3; ++p)
            std::ofstream(Raw_File::plane_name(path(base), p), std::ios::binary)
                << planes[p].substr(0, lengths[p]);
    }

    // Renders lines first_line to HEIGHT - 1 into new files, or continues the
    // aborted files of that base name, and returns the files' bytes.
    Planes render_files(const std::string& base, int first_line, bool continue_run,
                        int buffer_size = 0) {
        Raw_File file(first_line);
        // The -1 makes render_into use the picture height as the end line. The file is closed in
        // there, so buffered bytes are on disk before they are read.
        render_into(file, base, WIDTH, HEIGHT, first_line, -1, continue_run, buffer_size);
        return read(base);
    }
};

TEST_F(Raw, OnePlaneInEachFileWithoutHeader) {
    std::int32_t width = 2, height = 2;
    Raw_File file(0);
    ASSERT_EQ(file.open(path("pic"), width, height, 0, Output_Mode::write), 1);
    // Each line array has one colour more than the width, and that extra element must not show up
    // in the files.
    const Colour lines[2][3] = {{{1.0, 0.5, 0.0, 0}, {0.999, 0.0039, 1.2, 0}, {}},
                                {{0.125, 0.25, 0.375, 0}, {0.625, 0.75, 0.875, 0}, {}}};
    ASSERT_TRUE(file.write_line(lines[0], 0));
    ASSERT_TRUE(file.write_line(lines[1], 1));
    ASSERT_TRUE(file.close());
    // Bytes are the value times 255, cut down and limited to 255: red 0.125 gives 31.875 and so
    // 0x1f, blue 1.2 gives 0xff. The explicit length 4 is needed because a zero byte would
    // otherwise end the string early.
    const Planes expected = {std::string("\xff\xfe\x1f\x9f", 4), std::string("\x7f\x00\x3f\xbf", 4),
                             std::string("\x00\xff\x5f\xdf", 4)};
    EXPECT_EQ(read("pic"), expected);
}

TEST_F(Raw, HundredBySixtyPictureGivesThreeFilesOf6000Bytes) {
    std::int32_t width = 100, height = 60;
    Raw_File file(0);
    ASSERT_EQ(file.open(path("data"), width, height, 0, Output_Mode::write), 1);
    const std::vector<Colour> line(101, Colour{0.5, 0.25, 1.0, 0});
    for (int y = 0; y < 60; ++y)
        ASSERT_TRUE(file.write_line(line.data(), y));
    ASSERT_TRUE(file.close());
    for (const char* name : {"data.r8", "data.g8", "data.b8"})
        EXPECT_EQ(std::filesystem::file_size(path(name)), 6000u) << name;
}

TEST_F(Raw, FileNamesFollowTheBaseName) {
    EXPECT_STREQ(create_output_file('r', 0, 100)->default_name(), "data");
    EXPECT_EQ(Raw_File::plane_name("pic", 0), "pic.r8");
    EXPECT_EQ(Raw_File::plane_name("pic", 1), "pic.g8");
    EXPECT_EQ(Raw_File::plane_name("pic", 2), "pic.b8");

    // A base name longer than 256 characters is no limit of ours.
    std::string long_base = path("");
    // Each pass adds a directory name of 40 letters and a slash, so the whole path grows past 300
    // while its parts stay short. The single name of 300 letters at the end of the test is refused
    // because it exceeds the usual limit of 255 bytes for one part.
    while (long_base.size() < 300)
        long_base += std::string(40, 'd') + "/";
    std::filesystem::create_directories(long_base);
    long_base += "pic";
    std::int32_t width = 3, height = 1;
    Raw_File file(0);
    ASSERT_EQ(file.open(long_base, width, height, 0, Output_Mode::write), 1);
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(std::filesystem::exists(long_base + ".b8"));

    // A name the system refuses is an open failure.
    EXPECT_EQ(file.open(path(std::string(300, 'n')), width, height, 0, Output_Mode::write), 0);
}

TEST_F(Raw, OpenTakesTheSizeGivenAndNeedsAllThreeFiles) {
    write_cut("set", {"abcdef", "abcdef", "abcdef"}, {6, 6, 6});
    std::filesystem::remove(path("set.g8"));
    Raw_File file(0);
    std::int32_t width = 3, height = 7;
    EXPECT_EQ(file.open(path("set"), width, height, 0, Output_Mode::read), 0);
    EXPECT_EQ(file.open(path("none"), width, height, 0, Output_Mode::read), 0);
    EXPECT_EQ(file.open(path("set"), width, height, 0, static_cast<Output_Mode>(3)), 1);

    // set.g8 was removed above and other opens have used this base name since, so all three files
    // get known contents again.
    write_cut("set", {"abcdef", "abcdef", "abcdef"}, {6, 6, 6});
    ASSERT_EQ(file.open(path("set"), width, height, 4096, Output_Mode::read), 1);
    // With no header to read, open must leave the caller's size as it is. The 6 bytes in each file
    // are only two lines of width 3, so the third read below reports the end although the height
    // is 7.
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 7);
    EXPECT_EQ(file.width(), 3);
    EXPECT_EQ(file.height(), 7);
    std::vector<Colour> line(4, Colour{0, 0, 0, 0.5});
    int number = -1;
    ASSERT_EQ(file.read_line(line.data(), number), 1);
    EXPECT_EQ(number, 0);
    EXPECT_DOUBLE_EQ(line[2].red, 'c' / 255.0);
    EXPECT_EQ(line[2].alpha, 0.5);
    ASSERT_EQ(file.read_line(line.data(), number), 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(file.read_line(line.data(), number), 0);
    EXPECT_TRUE(file.close());
}

// Where a set of three files of different lengths stops, and what cutting the
// partial line leaves: every file cut to the shortest whole line.
TEST_F(Raw, ReadLineResultsAndTheCutOfMismatchedSets) {
    constexpr int W = 4;
    const std::string plane(5 * W, '\x40');
    struct Case {
        const char* set;
        Lengths lengths;
        int whole_lines;
        int last_result;
    };
    // The whole lines are the shortest length divided by 4, rounded down: {16, 12, 14} gives 12 /
    // 4 = 3 and {16, 16, 6} gives 1. The last result is 0 only when the three lengths are equal
    // and end on a line boundary, otherwise -1.
    const Case cases[] = {
        {"empty files", {0, 0, 0}, 0, 0},
        {"two whole lines in each", {8, 8, 8}, 2, 0},
        {"red cut inside a line", {10, 10, 10}, 2, -1},
        {"red cut inside a line, green and blue whole", {10, 8, 8}, 2, -1},
        {"green cut inside a line", {12, 10, 12}, 2, -1},
        {"blue cut inside a line", {12, 12, 9}, 2, -1},
        {"red ends cleanly while green holds a line more", {8, 12, 8}, 2, -1},
        {"red ends cleanly while blue holds part of a line more", {8, 8, 9}, 2, -1},
        {"red ends cleanly while green holds less", {12, 8, 12}, 2, -1},
        {"nothing in red, a little in green", {0, 3, 0}, 0, -1},
        {"three different lengths", {16, 12, 14}, 3, -1},
        {"blue shorter by more than a line", {16, 16, 6}, 1, -1},
    };
    for (const Case& c : cases) {
        write_cut("set", {plane, plane, plane}, c.lengths);
        Raw_File file(0);
        std::int32_t width = W, height = 5;
        ASSERT_EQ(file.open(path("set"), width, height, 0, Output_Mode::read), 1) << c.set;
        std::vector<Colour> line(W + 1);
        int number = -1, result, lines = 0;
        while ((result = file.read_line(line.data(), number)) == 1)
            EXPECT_EQ(number, lines++) << c.set;
        EXPECT_EQ(lines, c.whole_lines) << c.set;
        EXPECT_EQ(result, c.last_result) << c.set;
        if (result == -1) {
            // The cut is made and checked while the set is still open for reading, so it has to
            // reach the files without waiting for close.
            EXPECT_TRUE(file.cut_partial_line()) << c.set;
            const std::size_t whole = static_cast<std::size_t>(c.whole_lines) * W;
            EXPECT_EQ(read("set"), (Planes{plane.substr(0, whole), plane.substr(0, whole),
                                           plane.substr(0, whole)}))
                << c.set;
        }
        EXPECT_TRUE(file.close()) << c.set;
    }
}

// An aborted set cut anywhere, or with files of different lengths, is
// continued into the files an uninterrupted render gives.
TEST_F(Raw, ContinuedFilesEqualUninterruptedOnes) {
    constexpr std::size_t L = WIDTH; // bytes of one line in each file
    struct Case {
        const char* set;
        Lengths lengths;
        int resumes_at;
        bool partial;
    };
    // The resume line again follows the shortest file: 7 * 6 = 42, 5 * 6 + 2 = 32 and 6 * 6 = 36
    // bytes leave 32 / 6 = 5 whole lines. With all lines present the run resumes at HEIGHT and has
    // nothing left to render.
    const Case cases[] = {
        {"empty files", {0, 0, 0}, 0, false},
        {"four whole lines", {4 * L, 4 * L, 4 * L}, 4, false},
        {"red cut inside the fifth line", {4 * L + 3, 4 * L, 4 * L}, 4, true},
        {"blue cut inside the fifth line", {5 * L, 5 * L, 4 * L + 1}, 4, true},
        {"red ends cleanly while green and blue hold a line more", {4 * L, 5 * L, 5 * L}, 4, true},
        {"red and green a line ahead of blue", {5 * L, 5 * L, 4 * L}, 4, true},
        {"each file a different length", {7 * L, 5 * L + 2, 6 * L}, 5, true},
        {"all lines", {HEIGHT * L, HEIGHT * L, HEIGHT * L}, HEIGHT, false},
    };
    for (int buffer_size : {0, 4096}) {
        const Planes full = render_files("full", 0, false, buffer_size);
        for (const std::string& p : full)
            ASSERT_EQ(p.size(), HEIGHT * L);
        for (const Case& c : cases) {
            write_cut("cut", full, c.lengths);
            // The capture appends for the whole test, so without this a message from an earlier
            // case would count for the next one.
            capture_.err.clear();
            EXPECT_TRUE(render_files("cut", 0, true, buffer_size) == full) << c.set;
            EXPECT_EQ(resumed_at_, c.resumes_at) << c.set;
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            // Cases that are not partial must not begin with the message.
            EXPECT_EQ(capture_.err.rfind("Error reading aborted data file\n", 0) == 0, c.partial)
                << c.set;
        }
    }
}

// Lines read back count from the first line the run is given, so a picture
// started further down continues where it stopped when given the same start.
TEST_F(Raw, ContinueOfAPictureStartedLater) {
    const Planes full = render_files("full", 3, false);
    ASSERT_EQ(full[0].size(), (HEIGHT - 3) * WIDTH);
    write_cut("cut", full, {2 * WIDTH, 2 * WIDTH + 1, 2 * WIDTH});
    EXPECT_TRUE(render_files("cut", 3, true) == full);
    EXPECT_EQ(resumed_at_, 5);
}

// Each of the three files is checked: any one of them on a full device fails
// the line (without a buffer) or the close (with one).
TEST_F(Raw, WriteErrorsOfAnyFileAreReported) {
    const Colour line[5] = {};
    for (int full_plane = 0; full_plane < 3; ++full_plane) {
        for (int buffer_size : {0, 4096}) {
            // create_symlink fails if the name exists, and the previous pass left files and a link
            // here. Removing a link leaves its target alone.
            for (int p = 0; p < 3; ++p)
                std::filesystem::remove(Raw_File::plane_name(path("pic"), p));
            std::filesystem::create_symlink("/dev/full",
                                            Raw_File::plane_name(path("pic"), full_plane));
            Raw_File file(0);
            std::int32_t width = 4, height = 4;
            ASSERT_EQ(file.open(path("pic"), width, height, buffer_size, Output_Mode::write), 1);
            // /dev/full can be opened but refuses written data. The line's 4 bytes per file fit
            // into a buffer of 4096, so that case fails only at close; without a buffer the line
            // fails at once, and close must still report failure.
            EXPECT_EQ(file.write_line(line, 0), buffer_size != 0)
                << full_plane << " " << buffer_size;
            EXPECT_FALSE(file.close()) << full_plane << " " << buffer_size;
        }
    }
}

} // namespace
} // namespace orv
