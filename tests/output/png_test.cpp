#include "cli/trace_run.h"
#include "core/messages.h"
#include "output/output_file.h"
#include "output/output_test.h"
#include "output/png.h"
#include "render/render_loop.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace orv {
namespace {

using testing::same_bytes;

struct Chunk {
    std::string type;
    std::size_t at, end;
    std::string data;
};

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The whole chunks of a PNG file, in order.
std::vector<Chunk> chunks_of(const std::string& bytes) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = get32(bytes, at), end = at + 12 + length;
        if (end > bytes.size()) break;
        chunks.push_back({bytes.substr(at + 4, 4), at, end, bytes.substr(at + 8, length)});
        at = end;
    }
    return chunks;
}

std::vector<std::string> types_of(const std::string& bytes) {
    std::vector<std::string> types;
    for (const Chunk& c : chunks_of(bytes))
        types.push_back(c.type);
    return types;
}

// The end of the n-th image data chunk (n from 1).
std::size_t end_of_idat(const std::string& bytes, int n) {
    for (const Chunk& c : chunks_of(bytes))
        if (c.type == "IDAT" && --n == 0) return c.end;
    return 0;
}

// The picture as libpng's own whole-file reader decodes it, as RGB bytes;
// none when it does not take the file as a whole PNG.
std::optional<std::string> decode(const std::string& bytes, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGB;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// The bytes Pattern_Tracer gives a line.
std::string pattern_row(int width, int line) {
    std::string row;
    testing::Pattern_Tracer tracer;
    for (int x = 0; x < width; ++x) {
        const Colour c = tracer.trace(x, line);
        row += static_cast<char>(colour_byte(c.red));
        row += static_cast<char>(colour_byte(c.green));
        row += static_cast<char>(colour_byte(c.blue));
    }
    return row;
}

constexpr int WIDTH = 6, HEIGHT = 9;

class Png : public testing::Output_Test {
  protected:
    // Renders lines first_line to last_line - 1 of a picture height lines
    // high into a new file, or continues the aborted file of that name, and
    // returns the file's bytes.
    std::string render_file(const std::string& name, bool continue_run, int buffer_size = 0,
                            int first_line = 0, int last_line = HEIGHT, int height = HEIGHT) {
        Png_File file(first_line, last_line);
        render_into(file, name, WIDTH, height, first_line, last_line, continue_run, buffer_size);
        return read(name);
    }

    // read_line results and line numbers until the first that is not 1.
    std::vector<int> read_lines(const std::string& name, std::int32_t& width,
                                std::int32_t& height) {
        Png_File file(0);
        std::vector<int> results;
        if (file.open(path(name), width, height, 0, Output_Mode::read) != 1) return {};
        std::vector<Colour> line(static_cast<std::size_t>(width) + 1);
        int number = -1, result;
        while ((result = file.read_line(line.data(), number)) == 1)
            results.push_back(number);
        results.push_back(result == 0 ? -100 : -101); // the end: clean, or inside a line
        EXPECT_TRUE(file.close());
        return results;
    }
};

constexpr int CLEAN_END = -100, END_INSIDE_A_LINE = -101;

TEST_F(Png, PixelBytesAndTheirReadBack) {
    std::int32_t width = 3, height = 2;
    Png_File file(0);
    ASSERT_EQ(file.open(path("p.png"), width, height, 0, Output_Mode::write), 1);
    const Colour lines[2][4] = {
        {{0.5, 1.0, 0.0, 0}, {0.999, 0.0039, 1.2, 0}, {NAN, -1, 0.25, 0}, {}},
        {{1, 1, 1, 0}, {0, 0, 0, 0}, {0.1, 0.2, 0.3, 0}, {}}};
    ASSERT_TRUE(file.write_line(lines[0], 0));
    ASSERT_TRUE(file.write_line(lines[1], 1));
    ASSERT_TRUE(file.close());

    const std::string bytes = read("p.png");
    EXPECT_EQ(types_of(bytes), (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
    int w = 0, h = 0;
    const auto pixels = decode(bytes, w, h);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    const unsigned char expected[] = {127, 255, 0,   254, 0, 255, 0,  0,  63,
                                      255, 255, 255, 0,   0, 0,   25, 51, 76};
    EXPECT_EQ(*pixels, std::string(reinterpret_cast<const char*>(expected), sizeof expected));

    // Reading back gives byte / 255; alpha is left as it was.
    Png_File reader(0);
    std::int32_t rw = 0, rh = 0;
    ASSERT_EQ(reader.open(path("p.png"), rw, rh, 0, Output_Mode::read), 1);
    EXPECT_EQ(rw, 3);
    EXPECT_EQ(rh, 2);
    Colour back[4] = {{0, 0, 0, 0.75}, {}, {}, {}};
    int number = -1;
    ASSERT_EQ(reader.read_line(back, number), 1);
    EXPECT_EQ(number, 0);
    EXPECT_DOUBLE_EQ(back[0].red, 127 / 255.0);
    EXPECT_DOUBLE_EQ(back[0].green, 1.0);
    EXPECT_DOUBLE_EQ(back[1].red, 254 / 255.0);
    EXPECT_EQ(back[0].alpha, 0.75);
    ASSERT_EQ(reader.read_line(back, number), 1);
    EXPECT_EQ(number, 1);
    EXPECT_DOUBLE_EQ(back[2].blue, 76 / 255.0);
    EXPECT_EQ(reader.read_line(back, number), 0);
    EXPECT_TRUE(reader.close());
}

// Without a buffer the file is a whole PNG at every moment: the lines written,
// then black rows, and a chunk counting the lines; read back, only the lines.
TEST_F(Png, AfterEveryLineTheFileIsAWholePicture) {
    struct Size {
        int width, height;
    };
    // Black rows of 16 bytes, and of 301 bytes, which take many runs of 258 zeros.
    for (const Size size : {Size{5, 4}, Size{100, 30}}) {
        const int W = size.width, H = size.height;
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        std::int32_t width = W, height = H;
        Png_File file(0);
        ASSERT_EQ(file.open(path("p.png"), width, height, 0, Output_Mode::write), 1);
        std::vector<Colour> line(W + 1);
        for (int done = 0; done <= H; ++done) {
            SCOPED_TRACE("lines written: " + std::to_string(done));
            const std::string bytes = read("p.png");
            int w = 0, h = 0;
            const auto pixels = decode(bytes, w, h);
            ASSERT_TRUE(pixels);
            ASSERT_EQ(w, W);
            ASSERT_EQ(h, H);
            for (int y = 0; y < H; ++y)
                EXPECT_EQ(pixels->substr(y * W * 3, W * 3),
                          y < done ? pattern_row(W, y) : std::string(W * 3, '\0'))
                    << "row " << y;
            const auto chunks = chunks_of(bytes);
            ASSERT_FALSE(chunks.empty());
            EXPECT_EQ(chunks.back().type, "IEND");
            EXPECT_EQ(chunks.back().end, bytes.size());
            if (done < H) {
                ASSERT_GE(chunks.size(), 2u);
                const Chunk& count = chunks[chunks.size() - 2];
                EXPECT_EQ(count.type, "orDN");
                EXPECT_EQ(get32(count.data, 0), static_cast<std::uint32_t>(done));
            } else {
                for (const Chunk& c : chunks)
                    EXPECT_NE(c.type, "orDN");
            }

            std::int32_t rw = 0, rh = 0;
            std::vector<int> expected;
            for (int y = 0; y < done; ++y)
                expected.push_back(y);
            expected.push_back(CLEAN_END);
            EXPECT_EQ(read_lines("p.png", rw, rh), expected);

            if (done == H) break;
            for (int x = 0; x < W; ++x)
                line[x] = tracer_.trace(x, done);
            ASSERT_TRUE(file.write_line(line.data(), done));
        }
        EXPECT_TRUE(file.close());
    }
}

TEST_F(Png, ReadLineOfCutFiles) {
    const std::string whole = render_file("whole.png", false);
    // Without a buffer each line is an image data chunk of its own.
    ASSERT_NE(end_of_idat(whole, HEIGHT), 0u);
    const std::size_t header_end = chunks_of(whole)[0].end;
    const std::size_t third = end_of_idat(whole, 2); // where the third line's chunk begins
    struct Case {
        const char* what;
        std::size_t length;
        std::vector<int> results;
    };
    const Case cases[] = {
        {"the header only", header_end, {CLEAN_END}},
        {"after the second line", third, {0, 1, CLEAN_END}},
        {"inside the third line's chunk header", third + 5, {0, 1, END_INSIDE_A_LINE}},
        {"inside the third line's data", third + 12, {0, 1, END_INSIDE_A_LINE}},
        {"inside the third line's CRC", end_of_idat(whole, 3) - 2, {0, 1, 2, END_INSIDE_A_LINE}},
        {"without the end chunk", whole.size() - 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, CLEAN_END}},
    };
    for (const Case& c : cases) {
        write("cut.png", whole.substr(0, c.length));
        std::int32_t width = 0, height = 0;
        EXPECT_EQ(read_lines("cut.png", width, height), c.results) << c.what;
        EXPECT_EQ(width, WIDTH) << c.what;
        EXPECT_EQ(height, HEIGHT) << c.what;
    }
}

// A continued file equals the file of an uninterrupted run with the same
// buffer option, whether it was cut between chunks, inside one, or left
// whole with black rows after the lines written.
TEST_F(Png, ContinuedFileEqualsAnUninterruptedOne) {
    struct Case {
        const char* what;
        int buffer_size;
        std::size_t (*cut)(const std::string& whole);
        int resumed_at;
        const char* err;
    };
    const std::string partly = "Error reading aborted data file\n" + path("cont.png") +
                               ": the last line was only partly written; rendering resumes at "
                               "line 3\n";
    const Case cases[] = {
        {"between chunks", 0, [](const std::string& w) { return end_of_idat(w, 3); }, 3, ""},
        {"inside a chunk", 0, [](const std::string& w) { return end_of_idat(w, 3) + 11; }, 3,
         partly.c_str()},
        {"header only", 0, [](const std::string& w) { return chunks_of(w)[0].end; }, 0, ""},
        {"buffered, inside the data", 4096, [](const std::string& w) { return w.size() / 2; }, -1,
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string whole = render_file("whole.png", false, c.buffer_size);
        write("cont.png", whole.substr(0, c.cut(whole)));
        capture_.err.clear();
        EXPECT_TRUE(same_bytes(render_file("cont.png", true, c.buffer_size), whole)) << c.what;
        if (c.resumed_at >= 0) {
            EXPECT_EQ(resumed_at_, c.resumed_at) << c.what;
        }
        if (c.err) {
            EXPECT_EQ(capture_.err, c.err) << c.what;
        }
    }
}

TEST_F(Png, ContinuedAfterBlackRowsEqualsAnUninterruptedOne) {
    for (int buffer_size : {0, 4096}) {
        const std::string whole = render_file("whole.png", false, buffer_size);
        // A run that stopped after four lines: close ends the picture with black rows.
        std::int32_t width = WIDTH, height = HEIGHT;
        Png_File file(0);
        ASSERT_EQ(file.open(path("cont.png"), width, height, buffer_size, Output_Mode::write), 1);
        std::vector<Colour> line(WIDTH + 1);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < WIDTH; ++x)
                line[x] = tracer_.trace(x, y);
            ASSERT_TRUE(file.write_line(line.data(), y));
        }
        ASSERT_TRUE(file.close());
        int w = 0, h = 0;
        ASSERT_TRUE(decode(read("cont.png"), w, h)) << buffer_size;
        EXPECT_TRUE(same_bytes(render_file("cont.png", true, buffer_size), whole)) << buffer_size;
        EXPECT_EQ(resumed_at_, 4);
        EXPECT_EQ(capture_.err, "");
    }
}

// A run from line 3 to line 7 of a picture 9 lines high writes a picture of 4
// rows; a private chunk places them, and a continued run takes the picture
// height and the line numbers from it.
TEST_F(Png, APartPictureHoldsTheLinesTheRunWrites) {
    const std::string part = render_file("part.png", false, 0, 3, 7);
    int w = 0, h = 0;
    const auto pixels = decode(part, w, h);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, WIDTH);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(pixels->substr(0, WIDTH * 3), pattern_row(WIDTH, 3));
    const auto chunks = chunks_of(part);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].type, "orPL");
    EXPECT_EQ(get32(chunks[1].data, 0), 3u);
    EXPECT_EQ(get32(chunks[1].data, 4), static_cast<std::uint32_t>(HEIGHT));

    std::int32_t width = 0, height = 0;
    EXPECT_EQ(read_lines("part.png", width, height), (std::vector<int>{3, 4, 5, 6, CLEAN_END}));
    EXPECT_EQ(height, HEIGHT);

    write("cont.png", part.substr(0, end_of_idat(part, 2)));
    EXPECT_TRUE(same_bytes(render_file("cont.png", true, 0, 0, 7), part));
    EXPECT_EQ(resumed_at_, 5);

    // The whole picture needs no such chunk.
    EXPECT_EQ(types_of(render_file("whole.png", false))[1], "IDAT");
}

TEST_F(Png, OpenFailures) {
    const std::string whole = render_file("whole.png", false);
    write("targa.png", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\6\0\11\0\30\x20", 18));
    write("cut-header.png", whole.substr(0, 20));
    // An 8-bit grey picture, which this format does not write.
    png_image grey{};
    grey.version = PNG_IMAGE_VERSION;
    grey.width = 2;
    grey.height = 2;
    grey.format = PNG_FORMAT_GRAY;
    const unsigned char grey_pixels[4] = {0, 50, 100, 150};
    std::vector<unsigned char> grey_bytes(1024);
    png_alloc_size_t grey_size = grey_bytes.size();
    ASSERT_TRUE(png_image_write_to_memory(&grey, grey_bytes.data(), &grey_size, 0, grey_pixels, 0,
                                          nullptr));
    write("grey.png", std::string(reinterpret_cast<char*>(grey_bytes.data()), grey_size));

    for (const char* name : {"missing.png", "targa.png", "cut-header.png", "grey.png"}) {
        Png_File file(0);
        std::int32_t width = 0, height = 0;
        EXPECT_EQ(file.open(path(name), width, height, 0, Output_Mode::read), 0) << name;
        file.close();
    }

    // PNG has no empty picture: a run that writes no line cannot open one.
    struct Case {
        int first_line, last_line;
    };
    for (const Case& c : {Case{4, 4}, Case{HEIGHT, -1}, Case{5, 2}}) {
        Png_File file(c.first_line, c.last_line);
        std::int32_t width = WIDTH, height = HEIGHT;
        EXPECT_EQ(file.open(path("empty.png"), width, height, 0, Output_Mode::write), 0)
            << c.first_line << " " << c.last_line;
        file.close();
    }
}

TEST_F(Png, WriteFailuresAreReported) {
    std::vector<Colour> line(WIDTH + 1);
    {
        Png_File file(0);
        std::int32_t width = WIDTH, height = HEIGHT;
        ASSERT_EQ(file.open("/dev/full", width, height, 0, Output_Mode::write), 1);
        EXPECT_FALSE(file.write_line(line.data(), 0));
        EXPECT_FALSE(file.close());
    }
    {
        Png_File file(0);
        std::int32_t width = WIDTH, height = HEIGHT;
        ASSERT_EQ(file.open("/dev/full", width, height, 65536, Output_Mode::write), 1);
        EXPECT_TRUE(file.write_line(line.data(), 0)); // still in the buffer
        EXPECT_FALSE(file.close());
    }
    {
        // No more lines than the picture has rows.
        Png_File file(0, 1);
        std::int32_t width = WIDTH, height = HEIGHT;
        ASSERT_EQ(file.open(path("one.png"), width, height, 0, Output_Mode::write), 1);
        EXPECT_TRUE(file.write_line(line.data(), 0));
        EXPECT_FALSE(file.write_line(line.data(), 1));
        file.close();
    }
}

TEST_F(Png, CreatorByLetter) {
    EXPECT_STREQ(create_output_file('p', 0, 100)->default_name(), "data.png");
}

} // namespace
} // namespace orv
