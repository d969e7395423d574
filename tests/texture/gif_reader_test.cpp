#include "core/fatal_error.h"
#include "core/options.h"
#include "picture_reader_fixture.h"
#include "texture/gif_reader.h"
#include "texture/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace orv {
namespace {

const std::string GIF_FIXTURES = std::string(FIXTURES_DIR) + "/gif/";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A binary PPM (P6, maximum 255) as its size and RGB bytes.
struct Ppm {
    int width = 0, height = 0;
    std::string rgb;
};

Ppm read_ppm(const std::string& path) {
    const std::string bytes = file_bytes(path);
    std::size_t at = 0;
    auto field = [&]() {
        // whitespace and comments separate the header fields
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    Ppm ppm;
    EXPECT_EQ(field(), "P6") << path;
    ppm.width = std::stoi(field());
    ppm.height = std::stoi(field());
    EXPECT_EQ(field(), "255") << path;
    ppm.rgb = bytes.substr(at + 1);
    EXPECT_EQ(ppm.rgb.size(), std::size_t(3) * ppm.width * ppm.height) << path;
    return ppm;
}

// --- Hand-made GIF files -------------------------------------------------

std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// Colour i of a made table; every entry differs from the others.
Palette_Entry made_colour(int i) {
    return {std::uint16_t(i), std::uint16_t((i * 7 + 3) & 0xFF), std::uint16_t(255 - i), 0};
}

std::string colour_table(int entries) {
    std::string t;
    for (int i = 0; i < entries; ++i) {
        const Palette_Entry e = made_colour(i);
        t += {char(e.red), char(e.green), char(e.blue)};
    }
    return t;
}

// Signature and screen descriptor; a global table follows when bit 7 of the
// flags is set.
std::string gif_header(int screen_flags = 0x81, const std::string& signature = "GIF89a") {
    std::string h = signature + le16(5) + le16(5) + char(screen_flags) + '\0' + '\0';
    if (screen_flags & 0x80) h += colour_table(1 << ((screen_flags & 7) + 1));
    return h;
}

std::string image_descriptor(int width, int height, int flags = 0) {
    return ',' + le16(0) + le16(0) + le16(width) + le16(height) + char(flags);
}

struct Code {
    int value;
    int width;
};

// The minimum code size byte, then the codes packed least significant bit
// first, in sub-blocks of at most block_size bytes, then the terminator.
std::string image_data(int min_size, const std::vector<Code>& codes, int block_size = 255) {
    std::string packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (const Code& c : codes) {
        bits |= std::uint32_t(c.value) << count;
        count += c.width;
        while (count >= 8) {
            packed += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed += char(bits & 0xFF);
    std::string data(1, char(min_size));
    for (std::size_t at = 0; at < packed.size(); at += block_size) {
        const std::string block = packed.substr(at, block_size);
        data += char(block.size()) + block;
    }
    return data + '\0';
}

// A clear code, each pixel as a code of its own, then the end code (unless
// left out), with the widths an encoder gives them: after the clear code the
// table gains an entry with every code but the first, and codes are as wide
// as the next free entry needs, at most 12 bits.
std::vector<Code> literal_codes(int min_size, const std::vector<int>& pixels, bool end = true) {
    const int clear = 1 << min_size, first_free = clear + 2;
    auto width_for = [](int next_slot) {
        int w = 0;
        while ((1 << w) <= next_slot) ++w;
        return std::min(w, 12);
    };
    std::vector<Code> codes{{clear, min_size + 1}};
    for (std::size_t k = 0; k <= pixels.size(); ++k) {
        const int next_slot = first_free + (k == 0 ? 0 : int(k) - 1);
        if (k < pixels.size())
            codes.push_back({pixels[k], width_for(next_slot)});
        else if (end)
            codes.push_back({clear + 1, width_for(next_slot)});
    }
    return codes;
}

std::string gif_with_codes(int min_size, int width, int height, const std::vector<Code>& codes,
                           int screen_flags = 0x87, int block_size = 255) {
    return gif_header(screen_flags) + image_descriptor(width, height) +
           image_data(min_size, codes, block_size) + ';';
}

std::vector<int> indices_of(const Picture& p) {
    std::vector<int> v;
    for (int row = 0; row < p.height; ++row)
        for (int column = 0; column < p.width; ++column) v.push_back(p.index(row, column));
    return v;
}

class GifReader : public Picture_Reader_Test {
protected:
    GifReader() : Picture_Reader_Test(read_gif_image, "made.gif") {}
};

std::string premature(const std::string& path) {
    return "Premature End Of File reading GIF image\n" + path + ": the file ends before its picture does\n";
}

// --- Files made by real encoders -----------------------------------------

TEST_F(GifReader, EveryPixelMatchesTheEncodingPackagesDecoder) {
    struct Case {
        const char* file;
        int palette_size;
    };
    const Case cases[] = {
        {"netpbm_two_colours", 2},       // GIF89a, comment, minimum code size 2
        {"netpbm_eight_interlaced", 8},  // interlaced, graphic control, code size 3
        {"netpbm_noise_256", 256},       // fills the table, then a clear code
        {"netpbm_noclear_256", 256},     // fills the table and goes on without clearing
        {"magick_sixteen", 16},          // comment and graphic control, code size 4
        {"magick_interlaced_64", 64},    // interlaced, code size 6
        {"magick_noise_256", 256},       // code size 8
        {"magick_two_images", 4},        // the first of two images
        {"giflib_local_table", 8},       // its own table of 8 replaces the global 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Picture p;
        read_gif_image(p, GIF_FIXTURES + c.file + ".gif");
        const Ppm reference = read_ppm(GIF_FIXTURES + c.file + ".ppm");
        ASSERT_EQ(p.width, reference.width);
        ASSERT_EQ(p.height, reference.height);
        EXPECT_EQ(p.real_width, reference.width);
        EXPECT_EQ(p.real_height, reference.height);
        ASSERT_EQ(p.palette_size, c.palette_size);
        ASSERT_EQ(p.palette.size(), std::size_t(c.palette_size));
        int wrong = 0;
        for (int row = 0; row < p.height; ++row)
            for (int column = 0; column < p.width; ++column) {
                const Palette_Entry& e = p.palette[p.index(row, column)];
                const std::size_t at = 3 * (std::size_t(row) * p.width + column);
                const bool same = e.red == (unsigned char)reference.rgb[at] &&
                                  e.green == (unsigned char)reference.rgb[at + 1] &&
                                  e.blue == (unsigned char)reference.rgb[at + 2] && e.alpha == 0;
                if (!same && wrong++ < 3) ADD_FAILURE() << "pixel row " << row << " column " << column;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GifReader, SecondImageIsNeverRead) {
    // A first image, then a second whose descriptor the file cuts short.
    const std::string first = gif_with_codes(2, 2, 1, literal_codes(2, {1, 2}), 0x81);
    Picture p = read_made(first.substr(0, first.size() - 1) + ",\x01");
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(indices_of(p), (std::vector<int>{1, 2}));
}

TEST_F(GifReader, DataWithoutEndCodeStopsAtItsTerminator) {
    // The file ends right after the terminating sub-block: nothing beyond it
    // is read.
    const std::string bytes = gif_with_codes(2, 2, 2, literal_codes(2, {3, 2, 1}, false), 0x81);
    EXPECT_EQ(error_reading(write(bytes.substr(0, bytes.size() - 1))), "no error");
    EXPECT_EQ(indices_of(read_made(bytes)), (std::vector<int>{3, 2, 1, 0}));
}

// --- Header and colour tables -------------------------------------------

TEST_F(GifReader, SignatureNeedsGifTwoDigitsAndALetter) {
    struct Case {
        std::string signature;
        bool accepted;
    };
    const Case cases[] = {
        {"GIF87a", true},  {"GIF89a", true},  {"GIF00A", true},  {"GIF99z", true},
        {"GIF8xa", false}, {"GIF89@", false}, {"GIF89{", false}, {"gif89a", false},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), false}, // a JPEG file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        std::string bytes = gif_with_codes(2, 1, 1, literal_codes(2, {1}), 0x81);
        bytes.replace(0, 6, c.signature.substr(0, 6));
        if (c.signature.size() > 6) bytes.replace(6, c.signature.size() - 6, c.signature.substr(6));
        const std::string path = write(bytes);
        EXPECT_EQ(error_reading(path), c.accepted ? "no error" : "Invalid GIF file format: " + path + "\n");
    }
}

TEST_F(GifReader, ScreenFlagsGiveTheGlobalTableSize) {
    struct Case {
        int flags;
        int entries;
    };
    const Case cases[] = {{0x80, 2}, {0x83, 16}, {0xF7, 256}, {0xFF, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The image right after the table shows that exactly its bytes were read.
        const Picture p = read_made(gif_with_codes(2, 2, 1, literal_codes(2, {1, 0}), c.flags));
        ASSERT_EQ(p.palette_size, c.entries);
        ASSERT_EQ(p.palette.size(), std::size_t(c.entries));
        for (int i = 0; i < c.entries; ++i) {
            EXPECT_EQ(p.palette[i].red, made_colour(i).red);
            EXPECT_EQ(p.palette[i].green, made_colour(i).green);
            EXPECT_EQ(p.palette[i].blue, made_colour(i).blue);
            EXPECT_EQ(p.palette[i].alpha, 0);
        }
        EXPECT_EQ(indices_of(p), (std::vector<int>{1, 0}));
    }
}

TEST_F(GifReader, FileWithoutGlobalTableIsRefused) {
    // One from giflib whose image has a table of its own, and a made one.
    const std::string paths[] = {
        GIF_FIXTURES + "giflib_no_global_table.gif",
        write(gif_with_codes(2, 1, 1, literal_codes(2, {1}), 0x07)),
    };
    for (const std::string& path : paths)
        EXPECT_EQ(error_reading(path), "Invalid GIF file format: " + path + "\n");
}

TEST_F(GifReader, ImageTableReplacesTheGlobalOne) {
    // A global table of 256 and an image table of 4: colours come from the
    // image's table, and index 4 lies beyond it.
    const std::string head = gif_header(0x87) + image_descriptor(3, 1, 0x81);
    std::string local;
    for (int i = 0; i < 4; ++i) local += {char(100 + i), char(110 + i), char(120 + i)};

    const Picture p = read_made(head + local + image_data(3, literal_codes(3, {3, 0, 2})) + ';');
    ASSERT_EQ(p.palette_size, 4);
    EXPECT_EQ(p.palette[3].red, 103);
    EXPECT_EQ(p.palette[3].blue, 123);
    EXPECT_EQ(indices_of(p), (std::vector<int>{3, 0, 2}));

    EXPECT_EQ(error_reading(write(head + local + image_data(3, literal_codes(3, {3, 4, 2})) + ';')),
              "Error - GIF Image Map Colour out of range\n");
}

// --- Code streams ---------------------------------------------------------

TEST_F(GifReader, CodeStreamsDecodeToTheirPixels) {
    struct Case {
        const char* what;
        int min_size;
        int width, height;
        std::vector<Code> codes;
        std::vector<int> indices;
    };
    // Minimum code size 2: clear 4, end 5, first free entry 6.
    const Case cases[] = {
        {"a code equal to the next slot is the last string and its first character", 2, 3, 1,
         {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1}},
        {"a code above the next slot decodes the same way", 2, 3, 1,
         {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, {1, 1, 1}},
        {"a table entry gives its string; the end code is 4 bits wide once entry 7 exists", 2, 4, 1,
         {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, {1, 2, 1, 2}},
        {"a clear code directly followed by the end code gives no pixels", 2, 2, 1,
         {{4, 3}, {5, 3}, {1, 3}, {1, 3}}, {0, 0}},
        {"clear codes in a row count as one", 2, 2, 1,
         {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {3, 3}, {5, 3}}, {2, 3}},
        {"a first code after clear beyond the table is taken as 0", 2, 2, 1,
         {{4, 3}, {7, 3}, {1, 3}, {5, 3}}, {0, 1}},
        {"a clear code mid-stream empties the table and narrows the codes again", 2, 3, 2,
         {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {6, 3}, {2, 3}, {3, 3}, {6, 4}, {5, 4}},
         {1, 2, 3, 0, 2, 3}},
        {"data that stops short leaves the rest of the row and later rows at 0", 2, 3, 3,
         literal_codes(2, {1, 2, 3, 1}), {1, 2, 3, 1, 0, 0, 0, 0, 0}},
        {"rows beyond the height are decoded but not kept", 2, 2, 1,
         literal_codes(2, {1, 2, 3, 3, 1}), {1, 2}},
        {"minimum code size 9: 10-bit codes, clear 512", 9, 2, 1,
         {{512, 10}, {5, 10}, {200, 10}, {513, 10}}, {5, 200}},
        {"minimum code size 1 is not decoded", 1, 2, 1, {{2, 2}, {1, 2}, {3, 2}}, {0, 0}},
        {"minimum code size 10 is not decoded", 10, 2, 1, {{1024, 11}, {1, 11}, {1025, 11}}, {0, 0}},
        {"strings whose prefixes run in a circle stop the decoding", 2, 2, 3,
         // entry 7 becomes its own prefix; code 7 then never ends
         {{4, 3}, {0, 3}, {7, 3}, {1, 3}, {7, 4}, {1, 4}, {1, 4}, {5, 4}}, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p = read_made(gif_with_codes(c.min_size, c.width, c.height, c.codes));
        EXPECT_EQ(indices_of(p), c.indices);
    }
}

TEST_F(GifReader, CodesCrossByteAndSubBlockBoundaries) {
    // 700 pixels of code size 2: codes widen from 3 to 10 bits on the way.
    std::vector<int> pixels;
    for (int i = 0; i < 700; ++i) pixels.push_back((i * 5 + i / 7) % 4);
    for (int block_size : {1, 2, 3, 254, 255}) {
        SCOPED_TRACE(block_size);
        const Picture p = read_made(gif_with_codes(2, 35, 20, literal_codes(2, pixels), 0x81, block_size));
        EXPECT_EQ(indices_of(p), pixels);
    }
}

TEST_F(GifReader, FullTableTakesNoEntriesAndKeepsTwelveBitCodes) {
    // More codes than the 4090 free entries of code size 2, and no clear code:
    // once the table is full every further code is 12 bits wide.
    std::vector<int> pixels;
    for (int i = 0; i < 6000; ++i) pixels.push_back((i * 3 + i / 11) % 4);
    const Picture p = read_made(gif_with_codes(2, 100, 60, literal_codes(2, pixels), 0x81));
    EXPECT_EQ(indices_of(p), pixels);
}

TEST_F(GifReader, InterlacedRowsGoWhereTheyBelong) {
    // Rows arrive as every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1; row r gets the number of the row that landed there.
    struct Case {
        int height;
        std::vector<int> arrival_of_row;
    };
    const Case cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 3, 2, 4, 1}},
        {10, {0, 5, 3, 6, 2, 7, 4, 8, 1, 9}},
        {17, {0, 9, 5, 10, 3, 11, 6, 12, 1, 13, 7, 14, 4, 15, 8, 16, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        std::vector<int> pixels;
        for (int k = 0; k < c.height; ++k) pixels.push_back(k);
        const std::string bytes = gif_header(0x87) + image_descriptor(1, c.height, 0x40) +
                                  image_data(8, literal_codes(8, pixels)) + ';';
        EXPECT_EQ(indices_of(read_made(bytes)), c.arrival_of_row);
    }
}

// --- Refused files --------------------------------------------------------

TEST_F(GifReader, ColourBeyondTheTableIsRefused) {
    struct Case {
        int screen_flags;
        int index;
        bool refused;
    };
    const Case cases[] = {
        {0x83, 15, false}, {0x83, 16, true}, {0x80, 2, true}, {0x80, 1, false}, {0x87, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Minimum code size 8, so that every byte value is a code of its own.
        const std::string path = write(gif_with_codes(8, 2, 1, literal_codes(8, {0, c.index}), c.screen_flags));
        EXPECT_EQ(error_reading(path), c.refused ? "Error - GIF Image Map Colour out of range\n" : "no error");
    }
    // Also in a row beyond the height, and in a last row the data leaves short.
    EXPECT_EQ(error_reading(write(gif_with_codes(8, 2, 1, literal_codes(8, {1, 1, 1, 16}), 0x83))),
              "Error - GIF Image Map Colour out of range\n");
    EXPECT_EQ(error_reading(write(gif_with_codes(8, 2, 2, literal_codes(8, {1, 1, 16}), 0x83))),
              "Error - GIF Image Map Colour out of range\n");
}

TEST_F(GifReader, FileCutBeforeItsEndCodeEndsPrematurely) {
    // Every cut of a real file before its last data byte, whether in the
    // header, a colour table, an extension, the descriptor or the data; the
    // terminator and the trailer after the end code are never needed.
    for (const char* name : {"netpbm_two_colours", "giflib_local_table", "magick_sixteen"}) {
        SCOPED_TRACE(name);
        const std::string whole = file_bytes(GIF_FIXTURES + name + ".gif");
        ASSERT_EQ(whole.substr(whole.size() - 2), std::string("\0;", 2));
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::string path = write(whole.substr(0, length));
            EXPECT_EQ(error_reading(path), length < whole.size() - 2 ? premature(path) : "no error") << length;
        }
    }
}

// Where the compressed data of the first image starts: its minimum code size.
std::size_t image_data_offset(const std::string& gif) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(gif.at(at)); };
    std::size_t at = 13 + (byte(10) & 0x80 ? 3u << ((byte(10) & 7) + 1) : 0);
    while (byte(at) == 0x21) {
        at += 2;
        while (byte(at) != 0) at += byte(at) + 1;
        ++at;
    }
    const int flags = byte(at + 9);
    return at + 10 + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0);
}

TEST_F(GifReader, DamagedDataGivesAPictureOrAKnownMessage) {
    // Seeded random damage to the compressed data of real files: the reader
    // either refuses the file with one of its messages or gives a whole
    // picture whose every index lies in its table.
    std::mt19937 random(12);
    for (const char* name : {"netpbm_noise_256", "magick_interlaced_64", "giflib_local_table"}) {
        SCOPED_TRACE(name);
        const std::string whole = file_bytes(GIF_FIXTURES + name + ".gif");
        const std::size_t data = image_data_offset(whole);
        ASSERT_LT(data, whole.size());
        for (int trial = 0; trial < 300; ++trial) {
            std::string damaged = whole;
            for (unsigned n = 1 + random() % 3; n > 0; --n)
                damaged[data + random() % (whole.size() - data)] = char(random());
            const std::string path = write(damaged);
            Picture p;
            try {
                read_gif_image(p, path);
            } catch (const Fatal_Error& e) {
                EXPECT_TRUE(e.message() == premature(path) ||
                            e.message() == "Error - GIF Image Map Colour out of range\n")
                    << trial << ": " << e.message();
                continue;
            }
            ASSERT_EQ(p.pixels.size(), std::size_t(p.width) * p.height);
            for (unsigned char index : p.pixels) ASSERT_LT(index, p.palette_size) << trial;
        }
    }
}

TEST_F(GifReader, PictureTooLargeToHoldGivesTheAllocationMessage) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{65535, 65535}, {65535, 16385}, {40000, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // No data follows: the size is refused before any is read.
        const std::string path = write(gif_header(0x81) + image_descriptor(c.width, c.height));
        EXPECT_EQ(error_reading(path), "Cannot allocate memory for picture\n");
    }
}

TEST_F(GifReader, MissingFileCannotBeOpened) {
    const std::string path = (dir_ / "absent.gif").string();
    EXPECT_EQ(error_reading(path), "Cannot open GIF file " + path + "\n");
}

TEST_F(GifReader, FileIsFoundAlongTheLibraryPath) {
    std::filesystem::create_directory(dir_ / "lib");
    write(gif_with_codes(2, 2, 1, literal_codes(2, {2, 1}), 0x81), "lib/found.gif");
    options().library_paths = {(dir_ / "none").string(), (dir_ / "lib").string()};
    Picture p;
    read_gif_image(p, "found.gif");
    EXPECT_EQ(indices_of(p), (std::vector<int>{2, 1}));
}

} // namespace
} // namespace orv
