#include "core/fatal_error.h"
#include "picture_reader_fixture.h"
#include "texture/picture.h"
#include "texture/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

const std::string PNG_FIXTURES = std::string(FIXTURES_DIR) + "/png/";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A reference decoding: a PAM of RGB_ALPHA tuples (alpha 0 clear), samples
// of one byte (MAXVAL 255) or two, most significant first (MAXVAL 65535).
struct Pam {
    int width = 0, height = 0, maxval = 0;
    std::vector<unsigned> samples; // four a pixel
};

Pam read_pam(const std::string& path) {
    const std::string bytes = file_bytes(path);
    const std::size_t end = bytes.find("ENDHDR\n");
    Pam pam;
    EXPECT_NE(end, std::string::npos) << path;
    if (end == std::string::npos) return pam;
    auto field = [&](const std::string& key) {
        const std::size_t at = bytes.find("\n" + key + " ");
        return at < end ? std::stoi(bytes.substr(at + key.size() + 2)) : -1;
    };
    pam.width = field("WIDTH");
    pam.height = field("HEIGHT");
    pam.maxval = field("MAXVAL");
    EXPECT_EQ(field("DEPTH"), 4) << path;
    const int size = pam.maxval > 255 ? 2 : 1;
    for (std::size_t at = end + 7; at + size <= bytes.size(); at += size)
        pam.samples.push_back(size == 1 ? static_cast<unsigned char>(bytes[at])
                                        : static_cast<unsigned char>(bytes[at]) << 8 |
                                              static_cast<unsigned char>(bytes[at + 1]));
    EXPECT_EQ(pam.samples.size(), std::size_t(4) * pam.width * pam.height) << path;
    return pam;
}

// A reference sample on the scale of 0 to 255; 16 bits are rounded to the
// nearest.
int eight_bit(const Pam& pam, unsigned sample) {
    return pam.maxval == 255 ? static_cast<int>(sample)
                             : static_cast<int>(std::lround(sample * 255.0 / 65535.0));
}

// --- Made files ----------------------------------------------------------

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

const std::string SIGNATURE = "\x89PNG\r\n\x1a\n";

std::string ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour_type, int interlace = 0) {
    return chunk("IHDR", be32(width) + be32(height) + char(depth) + char(colour_type) + '\0' + '\0' +
                             char(interlace));
}

std::string compressed(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// A non-interlaced picture: the header, the chunks given, then the rows
// (each its filter byte and samples) compressed in one IDAT chunk.
std::string made_png(const std::string& header, const std::string& chunks, const std::string& rows) {
    return SIGNATURE + header + chunks + chunk("IDAT", compressed(rows)) + chunk("IEND", "");
}

// The chunks of a file: where each starts, its data length and type.
struct Chunk_Place {
    std::size_t at;
    std::uint32_t length;
    std::string type;
};

std::vector<Chunk_Place> chunks_of(const std::string& file) {
    std::vector<Chunk_Place> places;
    for (std::size_t at = SIGNATURE.size(); at + 8 <= file.size();) {
        const std::uint32_t length = static_cast<unsigned char>(file[at]) << 24 |
                                     static_cast<unsigned char>(file[at + 1]) << 16 |
                                     static_cast<unsigned char>(file[at + 2]) << 8 |
                                     static_cast<unsigned char>(file[at + 3]);
        places.push_back({at, length, file.substr(at + 4, 4)});
        at += 12 + length;
    }
    return places;
}

// Gives the chunk its right CRC again after its data was changed.
void mend_crc(std::string& file, const Chunk_Place& c) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(file.data() + c.at + 4), c.length + 4);
    file.replace(c.at + 8 + c.length, 4, be32(static_cast<std::uint32_t>(crc)));
}

class PngReader : public Picture_Reader_Test {
protected:
    PngReader() : Picture_Reader_Test(read_png_image, "made.png") {}
};

std::string invalid(const std::string& path, const std::string& why) {
    return "Invalid PNG file\n" + path + ": " + why + "\n";
}

std::string premature(const std::string& path) {
    return "Premature End Of File reading PNG image\n" + path + ": the file ends before its picture does\n";
}

// --- Files made by independent encoders -----------------------------------

TEST_F(PngReader, EveryPixelMatchesTheIndependentDecoder) {
    struct Case {
        const char* file;
        int palette_size; // 0: true colour
        bool alpha_plane; // of a true-colour picture
    };
    const Case cases[] = {
        {"palette1", 2, false},
        {"palette2", 4, false},
        {"palette4", 16, false},
        {"palette8", 256, false},
        {"palette2_trns", 4, false},      // tRNS shorter than the palette
        {"palette8_trns", 256, false},
        {"palette4_interlaced", 12, false},
        {"palette4_interlaced_netpbm", 8, false},
        {"palette4_trns_interlaced", 9, false},
        {"palette8_trns_interlaced", 210, false},
        {"grey1", 0, false},
        {"grey2", 0, false},
        {"grey4", 0, false},
        {"grey8", 0, false},
        {"grey16", 0, false},
        {"grey16_rounding", 0, false},    // samples either side of each rounding step
        {"grey8_trns", 0, true},          // one transparent grey
        {"grey4_trns", 0, true},          // compared before widening to 8 bits
        {"grey_alpha8", 0, true},
        {"grey_alpha16", 0, true},
        {"rgb8", 0, false},
        {"rgb8_gamma", 0, false},         // its gAMA chunk changes nothing
        {"rgb8_trns", 0, true},
        {"rgb16", 0, false},
        {"rgb16_trns", 0, true},          // a near miss in the low byte stays opaque
        {"rgba8", 0, true},
        {"rgba16", 0, true},
        {"grey1_interlaced", 0, false},
        {"grey2_interlaced_trns", 0, true},
        {"grey16_interlaced", 0, false},
        {"grey_alpha8_interlaced", 0, true},
        {"rgb8_interlaced", 0, false},
        {"rgba16_interlaced", 0, true},
        {"rgb8_interlaced_1x1", 0, false}, // six of the seven passes are empty
        {"rgb16_interlaced_3x2", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Picture p;
        read_png_image(p, PNG_FIXTURES + c.file + ".png");
        const Pam reference = read_pam(PNG_FIXTURES + c.file + ".pam");
        ASSERT_EQ(p.width, reference.width);
        ASSERT_EQ(p.height, reference.height);
        EXPECT_EQ(p.real_width, reference.width);
        EXPECT_EQ(p.real_height, reference.height);
        ASSERT_EQ(p.palette_size, c.palette_size);
        ASSERT_EQ(p.palette.size(), std::size_t(c.palette_size));
        ASSERT_EQ(p.planes, c.palette_size > 0 ? 1 : c.alpha_plane ? 4 : 3);
        int wrong = 0, clear = 0;
        for (int row = 0; row < p.height; ++row)
            for (int column = 0; column < p.width; ++column) {
                const unsigned* want = &reference.samples[4 * (std::size_t(row) * p.width + column)];
                int got[4];
                if (p.palette_size > 0) {
                    const Palette_Entry& e = p.palette[p.index(row, column)];
                    got[0] = e.red, got[1] = e.green, got[2] = e.blue, got[3] = e.alpha;
                } else {
                    for (int plane = 0; plane < 3; ++plane) got[plane] = p.component(row, plane, column);
                    got[3] = p.has_alpha() ? p.component(row, Picture::ALPHA_PLANE, column) : 0;
                }
                // The picture's alpha counts how clear a pixel is, the file's
                // how opaque.
                const int expected[4] = {eight_bit(reference, want[0]), eight_bit(reference, want[1]),
                                         eight_bit(reference, want[2]), 255 - eight_bit(reference, want[3])};
                if (got[3] == 255) ++clear;
                if (std::equal(got, got + 4, expected)) continue;
                if (wrong++ < 3) {
                    ADD_FAILURE() << "row " << row << " column " << column << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " " << got[3] << " for " << expected[0] << " "
                                  << expected[1] << " " << expected[2] << " " << expected[3];
                }
            }
        EXPECT_EQ(wrong, 0);
        // Pictures with transparency show it somewhere.
        if (c.alpha_plane || std::string(c.file).find("trns") != std::string::npos) {
            EXPECT_GT(clear, 0);
        }
    }
}

TEST_F(PngReader, PaletteAlphaComesFromTheTransparencyChunk) {
    // Four colours, the tRNS chunk naming the first two: 255 is opaque in the
    // file and clear in the palette; entries after the chunk's end are opaque.
    const std::string plte = chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 12));
    const Picture p = read_made(made_png(ihdr(2, 2, 2, 3), plte + chunk("tRNS", std::string("\0\xc8", 2)),
                                         std::string("\0\x1b\0\xe4", 4)));
    ASSERT_EQ(p.palette_size, 4);
    const int alphas[4] = {255, 55, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.palette[i].red, 0x10 + 0x30 * i) << i;
        EXPECT_EQ(p.palette[i].alpha, alphas[i]) << i;
    }
    // Row 0 is 00 01 10 11 in its first byte, row 1 11 10 01 00.
    EXPECT_EQ(p.index(0, 0), 0);
    EXPECT_EQ(p.index(0, 1), 1);
    EXPECT_EQ(p.index(1, 0), 3);
    EXPECT_EQ(p.index(1, 1), 2);
}

// --- Refused files --------------------------------------------------------

TEST_F(PngReader, ColourBeyondThePaletteIsRefused) {
    // Three colours, 2-bit indices: index 3 names none of them.
    const std::string plte = chunk("PLTE", std::string(9, '\x7f'));
    struct Case {
        std::string row;
        std::string error;
    };
    const std::string path = (dir_ / "made.png").string();
    const Case cases[] = {
        {std::string("\0\x24", 2), "no error"}, // 0, 2, 1, 0
        {std::string("\0\x2c", 2),              // 0, 2, 3, 0
         "Error - PNG Image Map Colour out of range\n" + path + ": a pixel has colour 3 of a palette of 3\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_reading(write(made_png(ihdr(4, 1, 2, 3), plte, c.row))), c.error);
}

TEST_F(PngReader, FileThatIsNoPngIsRefused) {
    const std::string gif = file_bytes(std::string(FIXTURES_DIR) + "/gif/magick_sixteen.gif");
    const std::string png = file_bytes(PNG_FIXTURES + "rgb8.png");
    struct Case {
        const char* what;
        std::string bytes;
        bool cut; // a beginning of a PNG that ends early
    };
    const Case cases[] = {
        {"a GIF", gif, false},
        {"text", "P6 a picture of another kind", false},
        {"a signature with one byte changed", png.substr(0, 4) + "\x0a" + png.substr(5), false},
        {"an empty file", "", true},
        {"half a signature", png.substr(0, 4), true},
        {"the signature alone", png.substr(0, 8), true},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.bytes);
        EXPECT_EQ(error_reading(path), c.cut ? premature(path) : invalid(path, "it does not begin with the PNG signature"))
            << c.what;
    }
}

TEST_F(PngReader, FileCutAnywhereEndsPrematurely) {
    // Every cut of real files: in the signature, a chunk header, an
    // ancillary chunk (the 1 x 1 picture has five), the image data, a CRC,
    // or the end chunk.
    for (const char* name : {"palette8_trns_interlaced", "rgb8_interlaced_1x1", "grey1_interlaced"}) {
        SCOPED_TRACE(name);
        const std::string whole = file_bytes(PNG_FIXTURES + name + ".png");
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::string path = write(whole.substr(0, length));
            ASSERT_EQ(error_reading(path), premature(path)) << length;
        }
        EXPECT_EQ(error_reading(write(whole)), "no error");
    }
}

TEST_F(PngReader, ChunkWithAWrongCrcIsRefused) {
    // rgb16.png holds gAMA, cHRM, bKGD and tEXt, which the reader passes
    // over, and a PLTE-less chain of the chunks it needs; each is checked.
    for (const char* name : {"rgb16", "palette8_trns"}) {
        const std::string whole = file_bytes(PNG_FIXTURES + name + ".png");
        for (const Chunk_Place& c : chunks_of(whole)) {
            SCOPED_TRACE(std::string(name) + " " + c.type);
            std::string damaged = whole;
            damaged[c.at + 8 + c.length] ^= 0x01;
            const std::string path = write(damaged);
            EXPECT_EQ(error_reading(path), invalid(path, "its " + c.type + " chunk fails its CRC check"));
        }
    }
}

TEST_F(PngReader, DamagedPictureDataIsRefused) {
    const std::string whole = file_bytes(PNG_FIXTURES + "rgb8.png");
    const std::vector<Chunk_Place> chunks = chunks_of(whole);
    ASSERT_EQ(chunks[1].type, "IDAT");
    const Chunk_Place idat = chunks[1];
    struct Case {
        const char* what;
        std::size_t offset; // in the IDAT data
        char change;        // XORed into the byte
        const char* why;
    };
    const Case cases[] = {
        {"zlib header", 0, 0x10, "IDAT: incorrect header check"},
        {"compressed bytes", idat.length / 2, '\xff', "IDAT: incorrect data check"},
        {"Adler-32 of the stream", idat.length - 1, '\xff', "IDAT: incorrect data check"},
    };
    for (const Case& c : cases) {
        std::string damaged = whole;
        damaged[idat.at + 8 + c.offset] ^= c.change;
        mend_crc(damaged, idat);
        const std::string path = write(damaged);
        EXPECT_EQ(error_reading(path), invalid(path, std::string("its picture data is damaged (") + c.why + ")"))
            << c.what;
    }

    // Data that decompresses well but holds too few rows, or a filter that
    // does not exist.
    const std::string plte = chunk("PLTE", std::string(6, '\x40'));
    const std::string path = write(made_png(ihdr(8, 3, 1, 3), plte, std::string("\0\x55\0\xaa", 4)));
    EXPECT_EQ(error_reading(path), invalid(path, "its picture data is damaged (Not enough image data)"));
    const std::string filter = write(made_png(ihdr(8, 1, 1, 3), plte, std::string("\x05\x55", 2)));
    EXPECT_EQ(error_reading(filter), invalid(filter, "its picture data is damaged (bad adaptive filter value)"));
}

TEST_F(PngReader, InvalidHeaderIsRefused) {
    struct Case {
        const char* what;
        std::string header;
        std::string why;
    };
    const Case cases[] = {
        {"width 0", ihdr(0, 5, 8, 2), "Invalid IHDR data (Image width is zero in IHDR)"},
        {"height 0", ihdr(5, 0, 8, 2), "Invalid IHDR data (Image height is zero in IHDR)"},
        {"width 2^31", ihdr(0x80000000u, 5, 8, 2), "PNG unsigned integer out of range"},
        {"RGB of 4 bits", ihdr(5, 5, 4, 2), "Invalid IHDR data (Invalid color type/bit depth combination in IHDR)"},
        {"colour type 5", ihdr(5, 5, 8, 5), "Invalid IHDR data (Invalid color type in IHDR)"},
        {"interlace method 2", ihdr(5, 5, 8, 2, 2), "Invalid IHDR data (Unknown interlace method in IHDR)"},
        {"no header", chunk("PLTE", std::string(3, '\0')), "PLTE: missing IHDR"},
    };
    for (const Case& c : cases) {
        const std::string path = write(made_png(c.header, "", std::string(16, '\0')));
        EXPECT_EQ(error_reading(path), invalid(path, c.why)) << c.what;
    }
    const std::string no_palette = write(made_png(ihdr(2, 1, 8, 3), "", std::string(3, '\0')));
    EXPECT_EQ(error_reading(no_palette), invalid(no_palette, "IDAT: Missing PLTE before IDAT"));
}

TEST_F(PngReader, PictureTooLargeToHoldIsRefusedBeforeItsRows) {
    // Only the header is needed to know: the image data here is one row.
    struct Case {
        const char* what;
        std::string header;
    };
    const Case cases[] = {
        {"palette 65535 x 65535", ihdr(65535, 65535, 8, 3) + chunk("PLTE", std::string(6, '\0'))},
        {"RGB 20000 x 20000", ihdr(20000, 20000, 8, 2)},
        {"grey 2^31 - 1 wide", ihdr(0x7fffffff, 1, 1, 0)},
        // 2^26 x 1 RGBA of 16 bits is 2^28 bytes of picture, and rows of 2^29
        // bytes would come on top.
        {"RGBA 2^26 x 1 of 16 bits", ihdr(1 << 26, 1, 16, 6)},
    };
    for (const Case& c : cases) {
        const std::string path = write(SIGNATURE + c.header + chunk("IDAT", compressed(std::string(9, '\0'))) +
                                       chunk("IEND", ""));
        EXPECT_EQ(error_reading(path), "Cannot allocate memory for picture: " + path + "\n") << c.what;
    }
}

// Fixtures with bytes of a chunk's data changed and its CRC mended, so that
// the damage reaches the decoder: each is read or refused with one of the
// reader's messages, and (under the sanitizers) nothing leaks or is touched
// outside what was allocated.
TEST_F(PngReader, DamagedChunksAreReadOrRefused) {
    std::mt19937 random(20240917);
    for (const char* name : {"palette2_trns", "palette8_trns_interlaced", "grey4_trns", "grey_alpha16",
                             "rgb8_interlaced", "rgba16_interlaced", "rgb16_trns"}) {
        const std::string whole = file_bytes(PNG_FIXTURES + name + ".png");
        const std::vector<Chunk_Place> chunks = chunks_of(whole);
        for (int trial = 0; trial < 200; ++trial) {
            std::string damaged = whole;
            const Chunk_Place& c = chunks[random() % (chunks.size() - 1)]; // not IEND, which is empty
            if (c.length == 0) continue;
            for (int n = 1 + random() % 3; n > 0; --n)
                damaged[c.at + 8 + random() % c.length] = static_cast<char>(random() % 256);
            mend_crc(damaged, c);
            const std::string path = write(damaged);
            Picture picture;
            try {
                read_png_image(picture, path);
            } catch (const Fatal_Error& e) {
                const std::string& m = e.message();
                EXPECT_TRUE(m.starts_with("Invalid PNG file\n" + path + ": ") ||
                            m.starts_with("Premature End Of File reading PNG image\n") ||
                            m.starts_with("Error - PNG Image Map Colour out of range\n") ||
                            m == "Cannot allocate memory for picture: " + path + "\n")
                    << name << " trial " << trial << ": " << m;
                continue;
            }
            ASSERT_EQ(picture.pixels.size(), std::size_t(picture.width) * picture.height * picture.planes);
            if (picture.true_colour()) continue;
            for (unsigned char index : picture.pixels)
                ASSERT_LT(index, picture.palette_size) << name << " trial " << trial;
        }
    }
}

TEST_F(PngReader, MissingFileCannotBeOpened) {
    for (const std::string& path : {(dir_ / "absent.png").string(), dir_.string()}) {
        EXPECT_EQ(error_reading(path), "Cannot open PNG file " + path + "\n");
    }
}

} // namespace
} // namespace orv
