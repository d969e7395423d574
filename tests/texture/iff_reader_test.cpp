/*
 * Checks read_iff_image against IFF ILBM pictures, from stored fixtures and from files built in
 * memory. The small builders nest: plane rows go into a BODY, chunks are joined, and form wraps
 * them, so a test can vary one field or the chunk order. The bytes are written to disk and read
 * back through the shared fixture class, after which a test compares pixels and palette, or
 * compares the refusal text with the path masked. Fixture pictures are compared with PPM files
 * decoded by netpbm, while later tests cut fixtures short or damage them at random.
 */
#include "core/fatal_error.h"
#include "picture_reader_fixture.h"
#include "texture/iff_reader.h"
#include "texture/picture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::string_literals;

using Rows = std::vector<std::vector<std::uint32_t>>;
using Rgb = std::array<int, 3>;

// High byte first, as IFF stores its numbers: 320 (0x0140) becomes the bytes 01 40. Bits above the
// low 16 are dropped.
std::string be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// A chunk with its pad byte when the data has an odd size.
std::string chunk(const std::string& id, const std::string& data) {
    // The size field counts the data alone. It is taken before the pad is added, so 5 bytes of
    // data give a size of 5 in a chunk of 14 bytes: 8 of header, 5 of data and 1 pad.
    std::string c = id + be32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2 == 1) c += '\0';
    return c;
}

// The chunks passed in are expected to be padded already, since chunk only pads the outer FORM.
// Another type can be given to make a file the reader must turn away.
std::string form(const std::string& chunks, const std::string& type = "ILBM") {
    return chunk("FORM", type + chunks);
}

// The fields add up to exactly 20 bytes, the least the reader accepts. The plane count is at
// offset 8 of the data, masking at 9 and compression at 10. Planes, masking and compression are
// cut to one byte each.
std::string bmhd(int width, int height, int planes, int masking = 0, int compression = 0) {
    return chunk("BMHD", be16(width) + be16(height) + be32(0) + char(planes) + char(masking) +
                             char(compression) + '\0' + be16(0) + "\x0a\x0b" + be16(320) +
                             be16(200));
}

// Three bytes per colour in the order red, green, blue. An odd number of colours gives an odd
// size, so 15 colours make 45 bytes and a pad byte.
std::string cmap(const std::vector<Rgb>& colours) {
    std::string data;
    for (const Rgb& c : colours)
        for (int v : c)
            data += static_cast<char>(v);
    return chunk("CMAP", data);
}

// count distinct colours: entry i is (i, 255 - i, 3 i mod 256)
std::vector<Rgb> colours(int count) {
    std::vector<Rgb> list;
    // Entry 100 is (100, 155, 44). The values repeat from entry 256 on, so only the first 256
    // entries differ from one another.
    for (int i = 0; i < count; ++i)
        list.push_back({i % 256, 255 - i % 256, 3 * i % 256});
    return list;
}

std::string camg(std::uint32_t mode) {
    return chunk("CAMG", be32(mode));
}

// The uncompressed BODY of pixel values: per row one plane row of the
// padded width per plane, plane 0 first, then an all-opaque mask plane when
// asked; the bits beyond the width are set to fill.
std::string body(const Rows& rows, int width, int planes, unsigned char fill = 0,
                 bool mask_plane = false) {
    // Rows are rounded up to whole 16-bit words: width 16 takes 2 bytes, width 17 takes 4 and
    // width 100 takes 14.
    const std::size_t row_bytes = 2 * ((width + 15) / 16);
    std::string data;
    for (const std::vector<std::uint32_t>& row : rows) {
        for (int p = 0; p < planes; ++p) {
            std::string plane(row_bytes, static_cast<char>(fill));
            // Bits are both set and cleared, because the row starts out filled: with a fill of
            // 0xFF a pixel of value 0 has to clear its bit. Every row must hold at least width
            // values.
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of its byte, so pixel 10 is bit 0x20 of
                // byte 1.
                const char bit = static_cast<char>(0x80 >> (x % 8));
                if (row[x] >> p & 1)
                    plane[x / 8] |= bit;
                else
                    plane[x / 8] &= ~bit;
            }
            data += plane;
        }
        if (mask_plane) data += std::string(row_bytes, '\xFF');
    }
    return chunk("BODY", data);
}

// Gives a pixel as red, green and blue whichever way the picture stores it, so tests need not
// care. For a palette picture, at() throws if the index lies past the palette instead of reading
// beyond it.
Rgb colour_at(const Picture& picture, int row, int column) {
    if (picture.true_colour())
        return {picture.component(row, 0, column), picture.component(row, 1, column),
                picture.component(row, 2, column)};
    const Palette_Entry& e = picture.palette.at(picture.index(row, column));
    return {e.red, e.green, e.blue};
}

// A binary PPM of maxval 255 as netpbm writes it.
struct Ppm {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Ppm read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Ppm ppm;
    in >> magic >> ppm.width >> ppm.height >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels. Skipping more would lose
    // pixels whose value happens to be that of a space or newline; skipping none would shift every
    // component by one.
    in.get();
    EXPECT_EQ(magic, "P6") << path;
    EXPECT_EQ(maxval, 255) << path;
    ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
    // A read that comes up short sets the stream's fail state, so this also catches a reference
    // file with too few pixels.
    EXPECT_TRUE(in) << path;
    return ppm;
}

std::string fixture(const std::string& name) {
    return std::string(FIXTURES_DIR) + "/iff/" + name;
}

// Reads through the stream buffer, so whitespace and zero bytes are kept. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class IffReader : public Picture_Reader_Test {
protected:
    IffReader() : Picture_Reader_Test(read_iff_image, "picture.iff") {}

    // The message the reader ends the run with, "FILE" standing for the
    // file's name; empty when it reads the file.
    std::string refusal(const std::string& bytes) {
        const std::string path = write(bytes);
        std::string message = error_reading(path);
        // error_reading answers with this text when nothing was thrown. It becomes an empty
        // string, which lets a test expect success with the same call it uses for refusals.
        if (message == "no error") return "";
        // The path is replaced wherever it occurs, so the expected messages can be fixed strings
        // that do not depend on where the file was written.
        for (std::size_t at; (at = message.find(path)) != std::string::npos;)
            message.replace(at, path.size(), "FILE");
        return message;
    }
};

// A HAM pixel that changes a component takes its four bits as 17 times
// their value; netpbm's decoder keeps the low four bits of the colour
// before. Its gray HAM palette has equal high and low halves, so there every
// component of ours is 17 times the high four bits of netpbm's.
TEST_F(IffReader, EveryPixelMatchesTheNetpbmDecoder) {
    struct Case {
        const char* name;
        int palette_size; // 0: true colour
        bool ham = false;
    };
    const Case cases[] = {
        {"palette2", 2},
        {"palette2_raw", 2},
        {"palette16", 16},
        {"palette16_raw", 16},
        {"palette32", 32},
        {"palette32_raw", 32},
        {"palette256", 256},
        {"palette256_raw", 256},
        {"ham6", 0, true},
        {"ham6_raw", 0, true},
        {"deep24", 0},
        {"deep24_raw", 0},
        // a mask plane follows the colour planes of each row
        {"palette16_mask", 16},
        {"deep24_mask", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        read_iff_image(picture, fixture(std::string(c.name) + ".iff"));
        const Ppm reference = read_ppm(fixture(std::string(c.name) + ".ppm"));
        // The sizes are asserted, not just expected, because the loop below indexes the reference
        // pixels with the picture's rows and columns.
        ASSERT_EQ(picture.width, reference.width);
        ASSERT_EQ(picture.height, reference.height);
        EXPECT_EQ(picture.real_width, reference.width);
        EXPECT_EQ(picture.real_height, reference.height);
        ASSERT_EQ(picture.palette_size, c.palette_size);
        EXPECT_EQ(picture.palette.size(), static_cast<std::size_t>(c.palette_size));
        // Mismatches are counted so that a broken decoder gives one failure per fixture, not one
        // for every pixel.
        int wrong = 0;
        for (int row = 0; row < picture.height; ++row)
            for (int column = 0; column < picture.width; ++column) {
                const unsigned char* e =
                    &reference.rgb[(static_cast<std::size_t>(row) * reference.width + column) * 3];
                // For HAM a netpbm component of 0xA7 is expected as 17 * 10 = 0xAA: the high four
                // bits are repeated in the low four. Other pictures must match exactly.
                Rgb expected = {e[0], e[1], e[2]};
                if (c.ham)
                    for (int& component : expected)
                        component = 17 * (component >> 4);
                if (colour_at(picture, row, column) != expected) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        for (const Palette_Entry& e : picture.palette)
            EXPECT_EQ(e.alpha, 0);
    }
}

// The file is otherwise a valid picture, so only the type can cause the refusal. The lower-case
// "ilbm" shows that the comparison minds case.
TEST_F(IffReader, OnlyIlbmFormsAreRead) {
    for (const char* type : {"ANIM", "8SVX", "ilbm"})
        EXPECT_EQ(
            refusal(form(bmhd(8, 1, 1) + cmap(colours(2)) + body({{0, 1, 0, 1, 0, 1, 0, 1}}, 8, 1),
                         type)),
            "Invalid IFF file\nFILE: its FORM is not of type ILBM\n")
            << type;
}

// Three rows of a one-plane picture, all 0, all 1 and all 0, the bits and
// bytes beyond the width all set: reading too few bytes per row (13 of the
// 14 for width 100, say) puts the last row out of step; too many runs off
// the end of the file.
TEST_F(IffReader, PlaneRowsArePaddedToWholeWords) {
    for (int width : {1, 8, 15, 16, 17, 100, 320}) {
        SCOPED_TRACE(width);
        // The outer rows differ from the middle one, so a row read out of step shows up as a wrong
        // index. With a fill of 0xFF, a padding bit taken for a pixel shows up in the rows of 0.
        const Rows rows = {std::vector<std::uint32_t>(width, 0),
                           std::vector<std::uint32_t>(width, 1),
                           std::vector<std::uint32_t>(width, 0)};
        const Picture picture =
            read_made(form(bmhd(width, 3, 1) + cmap(colours(2)) + body(rows, width, 1, 0xFF)));
        ASSERT_EQ(picture.width, width);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < width; ++column)
                ASSERT_EQ(picture.index(row, column), row % 2) << row << " " << column;
    }
}

TEST_F(IffReader, ByteRun1ExpandsEachRunWithinItsRow) {
    struct Case {
        const char* what;
        std::string runs; // one compressed plane row of 4 bytes
        std::string expanded;
    };
    // A control byte n from 0 to 127 copies the next n + 1 bytes, and one read as negative repeats
    // the next byte 1 - n times: 0xFE is -2, so three copies, and 0xFD gives four. 0x80 does
    // nothing and takes no data byte. The s suffix keeps strings with a zero byte from ending
    // there.
    const Case cases[] = {
        {"repeat of three", "\xFE\xAA\x00\x55"s, "\xAA\xAA\xAA\x55"},
        {"no-operation byte", "\x80\x03\x01\x02\x03\x04"s, "\x01\x02\x03\x04"},
        {"longest literal that fits", "\x03\x10\x20\x30\x40"s, "\x10\x20\x30\x40"},
        {"repeat filling the row", "\xFD\x0F"s, "\x0F\x0F\x0F\x0F"},
        {"literal and repeat", "\x01\xC3\x3C\xFF\x00"s, "\xC3\x3C\x00\x00"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture picture =
            read_made(form(bmhd(32, 1, 1, 0, 1) + cmap(colours(2)) + chunk("BODY", c.runs)));
        for (int column = 0; column < 32; ++column) {
            // With one plane the index is the bit itself. Column 9 is in byte 1 and is shifted
            // down by 6.
            const int bit =
                static_cast<unsigned char>(c.expanded[column / 8]) >> (7 - column % 8) & 1;
            ASSERT_EQ(picture.index(0, column), bit) << column;
        }
    }
}

// A picture of one 4-pixel row with values 0, 1, 2, 3 in two planes, read
// after chunks whose sizes do not end on a word or exceed what is used.
TEST_F(IffReader, ChunkSizesKeepTheReaderInStep) {
    const std::string pixels = body({{0, 1, 2, 3}}, 4, 2);
    // Byte 7 is the low byte of the chunk's size field, after the 4-byte id. Offset 28 is the end
    // of the 8-byte header and 20 bytes of fields, so the extra byte and its pad land just behind
    // them.
    std::string long_bmhd = bmhd(4, 1, 2);
    long_bmhd[7] = 21; // one byte more than its fields, then the pad
    long_bmhd.insert(28, "\x77\x00"s);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"annotation of 5 bytes",
         form(chunk("ANNO", "hello") + bmhd(4, 1, 2) + cmap(colours(4)) + pixels)},
        {"unknown chunk of 1 byte between",
         form(bmhd(4, 1, 2) + chunk("XYZW", "x") + cmap(colours(4)) + pixels)},
        {"CMAP with a spare byte",
         form(bmhd(4, 1, 2) + chunk("CMAP", cmap(colours(4)).substr(8) + "\x7f") + pixels)},
        {"BMHD longer than its fields", form(long_bmhd + cmap(colours(4)) + pixels)},
        {"CAMG longer than its mode",
         form(bmhd(4, 1, 2) + chunk("CAMG", be32(0) + "abc") + cmap(colours(4)) + pixels)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture picture = read_made(c.file);
        // The map with a spare byte has 13 bytes. Only whole colours count, so it still gives 4.
        ASSERT_EQ(picture.palette_size, 4);
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(picture.index(0, column), column);
        EXPECT_EQ(colour_at(picture, 0, 3), (Rgb{3, 252, 9}));
    }
}

TEST_F(IffReader, HoldAndModifyChangesOneComponentOfThePreviousColour) {
    // The top two of the six bits choose the action and the low four are its value: 0 takes a
    // palette colour, 1 changes blue, 2 red and 3 green. So 0x05 is colour 5, (5, 250, 15), and
    // 0x2F then sets red to 15 * 17 = 255 and leaves the rest.
    const Rows rows = {{0x05, 0x2F, 0x1A, 0x33, 0x00, 0x3C}, {0x21, 0x0F, 0x10, 0x2A, 0x31, 0x02}};
    const std::string tail = camg(0x800) + cmap(colours(16)) + body(rows, 6, 6);
    const Rgb expected[2][6] = {
        {{5, 250, 15},
         {0xFF, 250, 15},
         {0xFF, 250, 0xAA},
         {0xFF, 0x33, 0xAA},
         {0, 255, 0},
         {0, 0xCC, 0}},
        // the first pixel of a row changes the last colour of the row before
        {{0x11, 0xCC, 0},
         {15, 240, 45},
         {15, 240, 0},
         {0xAA, 240, 0},
         {0xAA, 0x11, 0},
         {2, 253, 6}},
    };
    // the mode word may also carry other flags; CAMG may come before BMHD
    for (const std::string& file :
         {form(bmhd(6, 2, 6) + tail), form(camg(0x804) + bmhd(6, 2, 6) + tail)}) {
        const Picture picture = read_made(file);
        ASSERT_TRUE(picture.true_colour());
        EXPECT_TRUE(picture.palette.empty());
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 6; ++column)
                EXPECT_EQ(colour_at(picture, row, column), expected[row][column])
                    << row << " " << column;
    }
}

// Red in planes 0 to 7 and blue in 16 to 23, as netpbm's encoder writes
// and its decoder reads them.
TEST_F(IffReader, TwentyFourPlanesGiveTrueColour) {
    // Bit p of a value goes to plane p, so the low byte is red: 0x563412 is red 0x12, green 0x34
    // and blue 0x56. The next three pixels fill one component each, which exposes swapped
    // components.
    const Rows rows = {{0x563412, 0x0000FF, 0x00FF00, 0xFF0000, 0x000000}};
    const std::string pixels = body(rows, 5, 24);
    // a colour map beside 24 planes plays no part
    for (const std::string& file :
         {form(bmhd(5, 1, 24) + pixels), form(bmhd(5, 1, 24) + cmap(colours(4)) + pixels)}) {
        const Picture picture = read_made(file);
        ASSERT_TRUE(picture.true_colour());
        EXPECT_TRUE(picture.palette.empty());
        const Rgb expected[] = {
            {0x12, 0x34, 0x56}, {0xFF, 0, 0}, {0, 0xFF, 0}, {0, 0, 0xFF}, {0, 0, 0}};
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(colour_at(picture, 0, column), expected[column]);
    }
}

TEST_F(IffReader, PaletteSizeIsTheNumberOfColoursInTheMap) {
    struct Case {
        const char* what;
        std::string file;
        int palette_size;
        std::uint32_t largest; // the largest pixel value, stored as it is
    };
    // Each row keeps its largest value in column 1, where the checks below look for it.
    const Rows largest31 = {{0, 31, 7}};
    const Rows largest3 = {{0, 3, 1}};
    const Rows largest255 = {{0, 255, 128}};
    // The palette size follows the map, not the plane count: 3 planes could address 8 colours, but
    // a map of 4 leaves the size at 4. It stops at 256, so the last 44 of 300 colours are dropped.
    const Case cases[] = {
        {"32 colours, 5 planes", form(bmhd(3, 1, 5) + cmap(colours(32)) + body(largest31, 3, 5)),
         32, 31},
        {"fewer colours than the planes allow",
         form(bmhd(3, 1, 3) + cmap(colours(4)) + body(largest3, 3, 3)), 4, 3},
        {"map before the header", form(cmap(colours(4)) + bmhd(3, 1, 3) + body(largest3, 3, 3)), 4,
         3},
        {"map of 300 colours", form(bmhd(3, 1, 8) + cmap(colours(300)) + body(largest255, 3, 8)),
         256, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture picture = read_made(c.file);
        EXPECT_EQ(picture.palette_size, c.palette_size);
        ASSERT_EQ(picture.palette.size(), static_cast<std::size_t>(c.palette_size));
        EXPECT_EQ(static_cast<std::uint32_t>(picture.index(0, 1)), c.largest);
        EXPECT_EQ(colour_at(picture, 0, 1), colours(c.palette_size)[c.largest]);
    }
}

TEST_F(IffReader, ColourOutsideThePaletteStopsTheRun) {
    struct Case {
        const char* what;
        std::string file;
    };
    // The limit is the palette size, so with 8 colours 7 passes and 8 does not. A map of 2 bytes
    // holds no whole colour. Value 256 lies past the 256 entries kept from a map of 300, and must
    // be checked before it is narrowed to a byte, where it would turn into 0 and look valid.
    const Case cases[] = {
        {"4 planes, no map", form(bmhd(2, 1, 4) + body({{0, 0}}, 2, 4))},
        {"1 plane, no map", form(bmhd(2, 1, 1) + body({{0, 0}}, 2, 1))},
        {"8 colours, value 8", form(bmhd(2, 1, 4) + cmap(colours(8)) + body({{7, 8}}, 2, 4))},
        {"map before the header, value past it",
         form(cmap(colours(4)) + bmhd(2, 1, 3) + body({{0, 4}}, 2, 3))},
        {"empty map", form(bmhd(2, 1, 2) + chunk("CMAP", "\x01\x02") + body({{0, 0}}, 2, 2))},
        {"12 planes, value 256",
         form(bmhd(2, 1, 12) + cmap(colours(300)) + body({{0, 256}}, 2, 12))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.file), "Error - IFF Image Map Colour out of range\n") << c.what;
}

TEST_F(IffReader, TruncatedFileIsInvalid) {
    // Three fixtures and two hand-made files, the second without a BODY, cut
    // anywhere before the last byte their pictures need; cut right after
    // it, a file with a BODY is read.
    std::vector<std::string> files = {form(bmhd(17, 3, 2, 0, 1) + cmap(colours(4)) +
                                           // six plane rows of 4 bytes
                                           chunk("BODY", "\x03\x01\x02\x03\x04"
                                                         "\xFD\x05"
                                                         "\x00\x09\x02\x01\x01\x01"
                                                         "\xFD\x07"
                                                         "\x80\x03\x01\x02\x03\x00"
                                                         "\xFF\x11\xFF\x22"s)),
                                      form(bmhd(3, 1, 8) + cmap(colours(20)))};
    for (const char* name : {"palette2", "ham6", "palette16_mask"})
        files.push_back(file_bytes(fixture(std::string(name) + ".iff")));
    for (const std::string& whole : files) {
        const std::size_t body_at = whole.find("BODY");
        // Adds the 8-byte chunk header and the low two bytes of the size field, which is enough
        // for a BODY below 65536 bytes. The hand-made one ends at body_at + 33, before its pad.
        // This relies on the BODY having no spare bytes, as a cut within those would still leave a
        // complete picture.
        const std::size_t end = body_at == std::string::npos
                                    ? whole.size()
                                    : body_at + 8 + static_cast<unsigned char>(whole[body_at + 7]) +
                                          256 * static_cast<unsigned char>(whole[body_at + 6]);
        // The cuts start at 0, so an empty file and one ending inside its first header must give
        // the same message as one ending among the pixels.
        for (std::size_t cut = 0; cut < end; ++cut)
            ASSERT_EQ(refusal(whole.substr(0, cut)),
                      "Invalid IFF file\nFILE: the file ends before its picture does\n")
                << "cut at " << cut;
        if (body_at != std::string::npos) {
            // Here the pad byte may be gone while the FORM size still counts it. The reader must
            // accept that, because the picture is complete.
            EXPECT_EQ(refusal(whole.substr(0, end)), "");
        }
    }
}

// What the reader cannot decode correctly it refuses, naming the file.
TEST_F(IffReader, RefusesBodiesItCannotReadCorrectly) {
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    const std::string map = cmap(colours(16));
    // The run cases measure against a single plane row: at width 16 that is 2 bytes, so a repeat
    // of three crosses its end. 0xFD repeats four times and would exactly fill both planes of the
    // two-plane picture, yet is refused because a run may not continue into the next plane. A HAM
    // mode with 24 planes is refused too, not read as true colour.
    const Case cases[] = {
        {"no header", form(map + body({{0}}, 1, 1)),
         "IFF file FILE has its BODY before a BMHD chunk\n"},
        {"header after the body", form(map + body({{0}}, 1, 1) + bmhd(1, 1, 1)),
         "IFF file FILE has its BODY before a BMHD chunk\n"},
        {"no planes", form(bmhd(4, 4, 0) + map + chunk("BODY", "")),
         "IFF file FILE has 0 bitplanes; 1 to 24 can be read\n"},
        {"25 planes", form(bmhd(1, 1, 25) + body({{0}}, 1, 25)),
         "IFF file FILE has 25 bitplanes; 1 to 24 can be read\n"},
        {"33 planes", form(bmhd(1, 1, 33) + chunk("BODY", std::string(66, '\0'))),
         "IFF file FILE has 33 bitplanes; 1 to 24 can be read\n"},
        {"HAM of 8 planes",
         form(bmhd(1, 1, 8) + camg(0x800) + cmap(colours(64)) + body({{0}}, 1, 8)),
         "IFF file FILE is a HAM picture of 8 bitplanes; only 6 can be read\n"},
        {"HAM of 5 planes", form(bmhd(1, 1, 5) + camg(0x800) + map + body({{0}}, 1, 5)),
         "IFF file FILE is a HAM picture of 5 bitplanes; only 6 can be read\n"},
        {"HAM of 24 planes", form(bmhd(1, 1, 24) + camg(0x800) + map + body({{0}}, 1, 24)),
         "IFF file FILE is a HAM picture of 24 bitplanes; only 6 can be read\n"},
        {"HAM with 15 colours",
         form(bmhd(1, 1, 6) + camg(0x800) + cmap(colours(15)) + body({{15}}, 1, 6)),
         "IFF file FILE is a HAM picture whose CMAP has fewer than 16 colours\n"},
        {"HAM without a map", form(bmhd(1, 1, 6) + camg(0x800) + body({{0}}, 1, 6)),
         "IFF file FILE is a HAM picture whose CMAP has fewer than 16 colours\n"},
        {"repeat past the row",
         form(bmhd(16, 1, 1, 0, 1) + map + chunk("BODY", "\xFE\x01" + std::string(4, '\0'))),
         "IFF file FILE has a compressed run crossing the end of a row\n"},
        {"literal past the row",
         form(bmhd(16, 1, 1, 0, 1) + map + chunk("BODY", "\x00\x01\x01\x02\x03\x04"s)),
         "IFF file FILE has a compressed run crossing the end of a row\n"},
        {"longest repeat",
         form(bmhd(320, 1, 1, 0, 1) + map + chunk("BODY", "\x81\x00"s + std::string(40, '\0'))),
         "IFF file FILE has a compressed run crossing the end of a row\n"},
        {"run from one plane into the next",
         form(bmhd(16, 1, 2, 0, 1) + map + chunk("BODY", "\xFD\x01"s)),
         "IFF file FILE has a compressed run crossing the end of a row\n"},
        {"short header", form(chunk("BMHD", std::string(19, '\x01')) + map + body({{0}}, 1, 1)),
         "IFF file FILE has a BMHD chunk shorter than 20 bytes\n"},
        {"short mode word",
         form(bmhd(1, 1, 6) + chunk("CAMG", "\x08\x00"s) + map + body({{0}}, 1, 6)),
         "IFF file FILE has a CAMG chunk shorter than 4 bytes\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.file), c.message) << c.what;
}

// Masking 1 puts a mask plane after the colour planes of each row; the
// other codes add no plane. Each file holds two rows of 0, 1, 2, 3.
TEST_F(IffReader, MaskPlaneIsPassedOver) {
    // Two rows are needed: a mask plane that was not skipped would only disturb the row after it,
    // where its all-ones bytes would be taken for colour bits.
    const Rows rows = {{0, 1, 2, 3}, {0, 1, 2, 3}};
    for (int masking : {0, 1, 2, 3}) {
        for (int compression : {0, 1}) {
            SCOPED_TRACE(::testing::Message()
                         << "masking " << masking << " compression " << compression);
            std::string pixels = body(rows, 4, 2, 0, masking == 1);
            if (compression == 1) {
                // each 2-byte plane row as one literal run
                std::string runs;
                // Starts after the 8-byte chunk header. A control byte of 1 copies 2 bytes, so
                // each plane row grows to 3. Mask rows are packed as well, so the reader has to
                // expand them even though it discards the result.
                for (std::size_t at = 8; at < pixels.size(); at += 2)
                    runs += '\x01' + pixels.substr(at, 2);
                pixels = chunk("BODY", runs);
            }
            const Picture picture =
                read_made(form(bmhd(4, 2, 2, masking, compression) + cmap(colours(4)) + pixels));
            for (int row = 0; row < 2; ++row)
                for (int column = 0; column < 4; ++column)
                    EXPECT_EQ(picture.index(row, column), column);
        }
    }
}

TEST_F(IffReader, PictureTooLargeToHoldIsRefused) {
    struct Case {
        const char* what;
        std::string file;
    };
    // The BODY chunks are empty, yet the expected message is about memory and not about the file
    // ending early: space for the whole picture must be claimed before any row is read. The first
    // case has 4294836225 pixels, just under 2 to the power 32.
    const Case cases[] = {
        {"palette 65535 x 65535",
         form(bmhd(65535, 65535, 1) + cmap(colours(2)) + chunk("BODY", ""))},
        {"24 planes 20000 x 20000", form(bmhd(20000, 20000, 24) + chunk("BODY", ""))},
        {"HAM 65535 x 20000",
         form(bmhd(65535, 20000, 6) + camg(0x800) + cmap(colours(16)) + chunk("BODY", ""))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.file), "Cannot allocate memory for picture\n") << c.what;
}

// Fixtures with a few bytes changed at random: each is read or refused
// with a message, and (under the sanitizers) nothing is touched outside
// what was allocated.
TEST_F(IffReader, DamagedFilesAreReadOrRefused) {
    // The fixed seed gives the same damage on every run, so a failing trial can be repeated.
    // Adding a name or changing the number of trials alters the damage done in the trials that
    // follow.
    std::mt19937 random(20240612);
    for (const char* name : {"palette2", "palette16", "palette16_mask", "palette32_raw",
                             "palette256", "ham6", "ham6_raw", "deep24", "deep24_mask"}) {
        const std::string whole = file_bytes(fixture(std::string(name) + ".iff"));
        for (int trial = 0; trial < 300; ++trial) {
            std::string damaged = whole;
            // Makes one to four changes. Two may hit the same byte, or write the value already
            // there, so a trial can also leave the file as it was.
            for (int n = 1 + random() % 4; n > 0; --n)
                damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
            Picture picture;
            // Only Fatal_Error counts as a refusal; another exception type would escape and fail
            // the test. A refused picture is not examined, since reading it may have stopped
            // halfway.
            try {
                read_iff_image(picture, write(damaged));
            } catch (const Fatal_Error& e) {
                EXPECT_EQ(e.status(), 1);
                continue;
            }
            // True-colour pixels are components, not palette indices, so the range check applies
            // only to palette pictures. There, an index at or past palette_size would look up a
            // colour that does not exist.
            if (picture.true_colour()) continue;
            for (unsigned char index : picture.pixels)
                ASSERT_LT(index, picture.palette_size) << name << " trial " << trial;
        }
    }
}

TEST_F(IffReader, MissingFileCannotBeOpened) {
    const std::string path = (dir_ / "absent.iff").string();
    Picture picture;
    // The exception is caught here and not through refusal, because the stream and the exit status
    // are checked along with the message.
    try {
        read_iff_image(picture, path);
        FAIL() << "no error";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Cannot open IFF file " + path + "\n");
        EXPECT_EQ(e.stream(), Stream::err);
        EXPECT_EQ(e.status(), 1);
    }
}

} // namespace
} // namespace orv
