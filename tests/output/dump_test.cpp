/*
 * Checks the raw dump format byte by byte, then reading it back, continuing a cut file and
 * reporting failed writes. The layout is a four-byte header followed by one record per line, and
 * cut positions are computed from those sizes. Tests that need a whole picture render it through
 * the fixture, cut the bytes at a chosen offset, write them back under another name and then read
 * or continue that file. A continued file has to match the uninterrupted render byte for byte, so
 * the layout constants and the cut tables must change together.
 */
#include "output/dump.h"
#include "output/output_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace orv {
namespace {

constexpr int WIDTH = 6, HEIGHT = 9;
// The header is two 16-bit sizes; a record is a 16-bit line number and three planes of WIDTH
// bytes. Here a record takes 2 + 18 = 20 bytes, so the full nine-line file has 4 + 9 * 20 = 184.
constexpr std::size_t HEADER = 4, RECORD = 2 + 3 * WIDTH;

class Dump : public testing::Output_Test {
  protected:
    // Renders lines first_line to height - 1 into a new file, or continues
    // the aborted file of that name, and returns the file's bytes.
    std::string render_file(const std::string& name, int first_line, bool continue_run,
                            int height = HEIGHT, int buffer_size = 0) {
        Dump_File file;
        render_into(file, name, WIDTH, height, first_line, -1, continue_run, buffer_size);
        // The file object is still alive here, so render_into must have put every byte on disk
        // before it returns, even with a buffer.
        return read(name);
    }
};

TEST_F(Dump, TwoByTwoPictureIsTwentyBytes) {
    std::int32_t width = 2, height = 2;
    Dump_File file;
    ASSERT_EQ(file.open(path("small.dis"), width, height, 0, Output_Mode::write), 1);
    // Each line array has one colour more than the width, and that last one never reaches the
    // file. Channels are scaled by 255 and cut, not rounded: 0.999 gives 254.7 and is stored as
    // 254, 0.0039 gives 0, and 1.2 is held at 255.
    const Colour lines[2][3] = {{{1.0, 0.5, 0.0, 0}, {0.999, 0.0039, 1.2, 0}, {}},
                                {{0.125, 0.25, 0.375, 0}, {0.625, 0.75, 0.875, 0}, {}}};
    ASSERT_TRUE(file.write_line(lines[0], 0));
    ASSERT_TRUE(file.write_line(lines[1], 1));
    ASSERT_TRUE(file.close());

    const unsigned char expected[] = {2, 0, 2,   0,                      // width, height
                                      0, 0, 255, 254, 127, 0,   0,  255, // line 0: r r g g b b
                                      1, 0, 31,  159, 63,  191, 95, 223};
    const std::string bytes = read("small.dis");
    ASSERT_EQ(bytes.size(), 20u);
    // The size check above keeps this index in range. The cast matters where char is signed, since
    // a stored 255 would otherwise compare as -1.
    for (std::size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << "byte " << i;
}

TEST_F(Dump, ReadBackTakesTheSizeAndTheLineNumbersFromTheFile) {
    std::int32_t width = 2, height = 70000;
    Dump_File file;
    ASSERT_EQ(file.open(path("numbers.dis"), width, height, 0, Output_Mode::write), 1);
    const Colour line[3] = {{0.5, 1.0, 0.0, 0}, {0.25, 0.0, 0.75, 0}, {}};
    ASSERT_TRUE(file.write_line(line, 30));
    ASSERT_TRUE(file.write_line(line, 65536 + 31)); // only the low 16 bits are stored
    ASSERT_TRUE(file.close());

    Dump_File reader;
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(reader.open(path("numbers.dis"), w, h, 0, Output_Mode::read), 1);
    EXPECT_EQ(w, 2);
    // Sizes also keep only their low 16 bits, so 70000 comes back as 4464. The reader does not
    // hold the file to that height: it ends cleanly after the two stored lines.
    EXPECT_EQ(h, 70000 & 0xFFFF);
    Colour back[3] = {{0, 0, 0, 0.75}, {}, {}};
    int number = -1;
    ASSERT_EQ(reader.read_line(back, number), 1);
    EXPECT_EQ(number, 30);
    // 0.5 was stored as 127, so reading returns 127/255 and not the original half.
    EXPECT_DOUBLE_EQ(back[0].red, 127 / 255.0);
    EXPECT_DOUBLE_EQ(back[0].green, 1.0);
    EXPECT_DOUBLE_EQ(back[1].blue, 191 / 255.0);
    EXPECT_EQ(back[0].alpha, 0.75); // left as it was
    ASSERT_EQ(reader.read_line(back, number), 1);
    EXPECT_EQ(number, 31);
    EXPECT_EQ(reader.read_line(back, number), 0);
    EXPECT_TRUE(reader.close());
}

TEST_F(Dump, ReadLineResultsOfCutFiles) {
    const std::string full = render_file("full.dis", 0, false);
    ASSERT_EQ(full.size(), HEADER + HEIGHT * RECORD);
    struct Case {
        const char* where;
        std::size_t cut;
        int whole_lines;
        int last_result;
    };
    const std::size_t line3 = HEADER + 3 * RECORD;
    // The last result tells a clean end from a damaged one: 0 when the data stops on a record
    // boundary, -1 when even one byte of a further record is there. With line3 at 64, a cut at 64
    // gives 0 and a cut at 65 gives -1, both after three whole lines.
    const Case cases[] = {
        {"right after the header", HEADER, 0, 0},
        {"after the low byte of the first line number", HEADER + 1, 0, -1},
        {"after a whole line", line3, 3, 0},
        {"after the low byte of a line number", line3 + 1, 3, -1},
        {"after a whole line number", line3 + 2, 3, -1},
        {"inside the red plane", line3 + 2 + 4, 3, -1},
        {"inside the green plane", line3 + 2 + WIDTH + 3, 3, -1},
        {"inside the blue plane", line3 + RECORD - 1, 3, -1},
        {"after the last line", full.size(), HEIGHT, 0},
    };
    for (const Case& c : cases) {
        write("cut.dis", full.substr(0, c.cut));
        Dump_File file;
        std::int32_t width = 0, height = 0;
        ASSERT_EQ(file.open(path("cut.dis"), width, height, 0, Output_Mode::read), 1) << c.where;
        std::vector<Colour> line(WIDTH + 1);
        int number = -1, result, lines = 0;
        while ((result = file.read_line(line.data(), number)) == 1)
            EXPECT_EQ(number, lines++) << c.where;
        EXPECT_EQ(lines, c.whole_lines) << c.where;
        EXPECT_EQ(result, c.last_result) << c.where;
        file.close();
    }
}

TEST_F(Dump, OpenResults) {
    // The explicit length keeps the embedded zero byte, which would otherwise end the string.
    // Three bytes are one short of a header, so opening to read fails.
    write("short.dis", std::string("\x02\x00\x02", 3));
    write("empty.dis", "");
    struct Case {
        const char* name;
        Output_Mode mode;
        int result;
    };
    const Case cases[] = {
        // An empty file holds no line yet: it is continued from the start.
        {"short.dis", Output_Mode::read, 0},           {"empty.dis", Output_Mode::read, 1},
        {"missing.dis", Output_Mode::read, 0},         {"no/such/dir.dis", Output_Mode::write, 0},
        {"other.dis", static_cast<Output_Mode>(3), 1},
    };
    for (const Case& c : cases) {
        Dump_File file;
        std::int32_t width = 5, height = 5;
        EXPECT_EQ(file.open(path(c.name), width, height, 0, c.mode), c.result) << c.name;
        file.close();
    }
    EXPECT_FALSE(std::filesystem::exists(path("other.dis"))); // another mode does nothing
}

// An aborted file cut anywhere is continued into the file an uninterrupted
// render gives, with or without a buffer.
TEST_F(Dump, ContinuedFileEqualsAnUninterruptedOne) {
    const std::size_t line4 = HEADER + 4 * RECORD;
    struct Case {
        const char* where;
        std::size_t cut;
        int resumes_at;
    };
    const Case cases[] = {
        {"right after the header", HEADER, 0},
        {"after a whole line", line4, 4},
        {"after the low byte of a line number", line4 + 1, 4},
        {"inside the green plane", line4 + 2 + WIDTH + 2, 4},
        {"after the last line", HEADER + HEIGHT * RECORD, HEIGHT},
    };
    for (int buffer_size : {0, 4096}) {
        const std::string full = render_file("full.dis", 0, false, HEIGHT, buffer_size);
        for (const Case& c : cases) {
            write("cut.dis", full.substr(0, c.cut));
            // The captured messages build up across cases, so they are emptied before each run;
            // otherwise an earlier case's error would satisfy the prefix test below.
            capture_.err.clear();
            EXPECT_TRUE(render_file("cut.dis", 0, true, HEIGHT, buffer_size) == full) << c.where;
            EXPECT_EQ(resumed_at_, c.resumes_at) << c.where;
            const bool partial = (c.cut - HEADER) % RECORD != 0;
            EXPECT_EQ(capture_.err.rfind("Error reading aborted data file\n", 0) == 0, partial)
                << c.where;
        }
    }
}

// The numbers stored in the file say where the aborted run was, whatever
// first line the continuing run is given.
TEST_F(Dump, ContinueResumesAfterTheLastStoredLineNumber) {
    const std::string full = render_file("full.dis", 30, false, 60);
    ASSERT_EQ(full.size(), HEADER + 30 * RECORD);
    // The first record's line number follows the header, low byte first.
    EXPECT_EQ(full[4], 30);
    EXPECT_EQ(full[5], 0);
    for (std::size_t cut : {HEADER + 10 * RECORD, HEADER + 10 * RECORD + 7}) {
        write("cut.dis", full.substr(0, cut));
        EXPECT_TRUE(render_file("cut.dis", 0, true, 60) == full) << cut;
        EXPECT_EQ(resumed_at_, 40) << cut;
    }
}

TEST_F(Dump, WriteErrorsAreReported) {
    Dump_File unbuffered, buffered;
    std::int32_t width = 4, height = 4;
    const Colour line[5] = {};
    // On Linux every write to /dev/full fails for lack of space, yet opening it still succeeds.
    // Without a buffer the first line reports the failure, and close reports it again. A buffered
    // 14-byte record fits in 4096 bytes, so only close can reveal the loss and its result must be
    // checked.
    ASSERT_EQ(unbuffered.open("/dev/full", width, height, 0, Output_Mode::write), 1);
    EXPECT_FALSE(unbuffered.write_line(line, 0));
    EXPECT_FALSE(unbuffered.close());
    ASSERT_EQ(buffered.open("/dev/full", width, height, 4096, Output_Mode::write), 1);
    EXPECT_TRUE(buffered.write_line(line, 0)); // still in the buffer
    EXPECT_FALSE(buffered.close());
}

TEST_F(Dump, CreatedByLetterD) {
    const auto file = create_output_file('d', 0, 100);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->default_name(), "data.dis");
    EXPECT_NE(dynamic_cast<Dump_File*>(file.get()), nullptr);
}

} // namespace
} // namespace orv
