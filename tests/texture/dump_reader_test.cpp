/*
 * Builds small dump images as byte strings, writes them to disk and checks the picture or the
 * exact error text that read_dump_image gives for each. The helpers compose a file as a width and
 * a height of two bytes each, followed by line records, and the same record code supplies the
 * expected rows. Pictures are compared after being flattened into one string per row, planes in
 * file order. One test takes its file from Dump_File instead, so that writer and reader are held
 * to the same layout.
 */
#include "core/fatal_error.h"
#include "core/options.h"
#include "output/dump.h"
#include "picture_reader_fixture.h"
#include "texture/dump_reader.h"
#include "texture/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace orv {
namespace {

// The braces make a string of exactly two characters, so zero bytes are kept: 3 gives 03 00 and
// 65535 gives FF FF.
std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// A line record: its number, then red, green and blue planes. Pixel c of
// line n has the components (n, c, n + c) plus 0, 10 and 20.
std::string line_record(int number, int width, int shade = 0) {
    std::string r = le16(number);
    for (int plane = 0; plane < 3; ++plane)
        for (int c = 0; c < width; ++c) r += char(number * 16 + c + plane * 10 + shade);
    return r;
}

// Each row of the picture as its red, green and blue bytes.
std::vector<std::string> rows_of(const Picture& p) {
    std::vector<std::string> rows;
    for (int row = 0; row < p.height; ++row) {
        std::string bytes;
        // Planes follow one another here as they do in line_record, so the result can be compared
        // directly with row_bytes.
        for (int plane = 0; plane < 3; ++plane)
            for (int c = 0; c < p.width; ++c) bytes += char(p.component(row, plane, c));
        rows.push_back(bytes);
    }
    return rows;
}

// What line_record's planes put in a row.
std::string row_bytes(int number, int width, int shade = 0) { return line_record(number, width, shade).substr(2); }

class DumpReader : public Picture_Reader_Test {
protected:
    DumpReader() : Picture_Reader_Test(read_dump_image, "made.dis") {}
};

TEST_F(DumpReader, LinesGoToTheRowsTheyName) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> rows;
    };
    // Three pixels in three planes. The count constructor is needed because a literal would end at
    // its first zero byte.
    const std::string black(9, '\0');
    const Case cases[] = {
        {"lines in the order 2, 0, 1", le16(3) + le16(3) + line_record(2, 3) + line_record(0, 3) + line_record(1, 3),
         {row_bytes(0, 3), row_bytes(1, 3), row_bytes(2, 3)}},
        {"a line the file omits stays black", le16(3) + le16(3) + line_record(2, 3) + line_record(0, 3),
         {row_bytes(0, 3), black, row_bytes(2, 3)}},
        {"a line read twice keeps its later planes", le16(3) + le16(2) + line_record(1, 3) + line_record(1, 3, 5),
         {black, row_bytes(1, 3, 5)}},
        {"a header alone gives a black picture", le16(3) + le16(2), {black, black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = read_made(c.file);
        EXPECT_EQ(p.width, 3);
        EXPECT_EQ(p.real_width, 3.0);
        // The expected rows also fix the height, so each case must list as many rows as its header
        // declares.
        EXPECT_EQ(p.real_height, double(c.rows.size()));
        EXPECT_EQ(p.palette_size, 0);
        EXPECT_TRUE(p.palette.empty());
        EXPECT_EQ(rows_of(p), c.rows);
    }
}

TEST_F(DumpReader, FileCutShortEndsTheRun) {
    struct Case {
        const char* what;
        std::size_t length;
        const char* inside; // none: the header is cut, and the file cannot be opened
    };
    const std::string whole = le16(2) + le16(2) + line_record(0, 2) + line_record(1, 2);
    const Case cases[] = {
        {"empty", 0, nullptr},
        {"inside the width", 1, nullptr},
        {"inside the height", 3, nullptr},
        {"after the low byte of a line number", 5, "the number of a line"},
        {"inside the red plane", 7, "line 0"},
        {"inside the blue plane", 11, "line 0"},
        {"one byte short of the last line", whole.size() - 1, "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write(whole.substr(0, c.length));
        // The messages quote the path, so the file is written first and its path kept for the
        // expected text.
        EXPECT_EQ(error_reading(path), c.inside ? "Dump file " + path + " ends early, inside " + c.inside + "\n"
                                                : "Cannot open dump file " + path + "\n");
    }
}

TEST_F(DumpReader, LineOutsideThePictureIsRefused) {
    struct Case {
        int height;
        int line;
    };
    const Case cases[] = {{3, 3}, {3, 4}, {0, 0}, {3, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = write(le16(2) + le16(c.height) + line_record(0, 2) + line_record(c.line, 2));
        const std::string expected = "Line " + std::to_string(c.line) + " of dump file " + path +
                                     " is outside its " + std::to_string(c.height) + " lines\n";
        EXPECT_EQ(error_reading(path), expected);
    }
}

TEST_F(DumpReader, PictureTooLargeToHoldGivesTheAllocationMessage) {
    struct Case {
        int width, height;
    };
    // 3 bytes a pixel: 21846 x 16384 is just over the limit.
    const Case cases[] = {{65535, 65535}, {21846, 16384}, {65535, 5462}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The single record is far shorter than the header promises, so getting this message
        // rather than the one for an early end shows that the size is refused before the lines are
        // read. The second case needs 21846 * 16384 * 3 = 1073790976 bytes.
        const std::string path = write(le16(c.width) + le16(c.height) + line_record(0, 1));
        EXPECT_EQ(error_reading(path), "Cannot allocate memory for picture: " + path + "\n");
    }
}

TEST_F(DumpReader, ReadsBackWhatTheDumpWriterWrote) {
    constexpr int WIDTH = 7, HEIGHT = 5;
    const std::string path = (dir_ / "written.dis").string();
    std::vector<std::vector<Colour>> lines(HEIGHT, std::vector<Colour>(WIDTH));
    // Components stay within 0 to 1: red peaks at (18 + 4) / 25 = 0.88, green reaches 1.0 on the
    // last line, and blue cycles through 0, 0.4995 and 0.999.
    for (int l = 0; l < HEIGHT; ++l)
        for (int c = 0; c < WIDTH; ++c)
            lines[l][c] = {(c * 3 + l) / 25.0, l / 4.0, (c % 3) / 2.0 * 0.999, 0.0};
    {
        Dump_File file;
        std::int32_t width = WIDTH, height = HEIGHT;
        ASSERT_EQ(file.open(path, width, height, 0, Output_Mode::write), 1);
        // Written bottom up, as the numbers say where each line belongs.
        for (int l = HEIGHT - 1; l >= 0; --l) ASSERT_TRUE(file.write_line(lines[l].data(), l));
        // The file has to be closed before it is read back, so that buffered lines have reached
        // the disk.
        ASSERT_TRUE(file.close());
    }
    Picture p;
    read_dump_image(p, path);
    // ASSERT rather than EXPECT: a wrong size ends the test before the loops index outside the
    // picture.
    ASSERT_EQ(p.width, WIDTH);
    ASSERT_EQ(p.height, HEIGHT);
    for (int l = 0; l < HEIGHT; ++l)
        for (int c = 0; c < WIDTH; ++c) {
            EXPECT_EQ(p.component(l, 0, c), colour_byte(lines[l][c].red));
            EXPECT_EQ(p.component(l, 1, c), colour_byte(lines[l][c].green));
            EXPECT_EQ(p.component(l, 2, c), colour_byte(lines[l][c].blue));
        }
}

TEST_F(DumpReader, MissingFileCannotBeOpened) {
    const std::string path = (dir_ / "absent.dis").string();
    // The same text as for a file cut inside its header, so callers can't tell the two apart by
    // the message.
    EXPECT_EQ(error_reading(path), "Cannot open dump file " + path + "\n");
}

TEST_F(DumpReader, FileIsFoundAlongTheLibraryPath) {
    std::filesystem::create_directory(dir_ / "lib");
    write(le16(2) + le16(1) + line_record(0, 2), "lib/found.dis");
    // The directory "none" is not created, so the search has to go on past it to "lib".
    options().library_paths = {(dir_ / "none").string(), (dir_ / "lib").string()};
    Picture p;
    read_dump_image(p, "found.dis");
    EXPECT_EQ(rows_of(p), std::vector<std::string>{row_bytes(0, 2)});
}

} // namespace
} // namespace orv
