/*
 * Feeds the trace program damaged, oversized and too deeply nested input and checks its exit
 * status and messages. Small builders make picture files byte by byte and scenes by repetition, so
 * a header can claim a size its data does not have. One test runs a table of such cases and
 * compares the whole error output; the others cut an example scene after each line feed, and
 * resume a picture left by a failed run. In each, a Trace_Run is given its files first, then run,
 * and only then asked for its output.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace orv::testing {
namespace {

// A count of 0 or less gives the empty string, which the nesting builders rely on when they ask
// for levels - 1 of 0.
std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The braces build a string of exactly two characters, so zero bytes are kept. Only the low 16
// bits of v are written: 65535 becomes two bytes of 255.
std::string le16(int v) { return {static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
std::string be16(int v) { return {static_cast<char>((v >> 8) & 255), static_cast<char>(v & 255)}; }
// A negative v works as well, since be16 masks the shifted upper half to 16 bits; a CRC with its
// top bit set arrives here that way.
std::string be32(int v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A GIF of the given size with a four-colour table and one LZW data block
// (minimum code size 2).
std::string gif(int width, int height, const std::string& data) {
    // Literals holding zero bytes are given their length, since a plain literal would end at the
    // first zero. The low three bits of 0x81 are 1, which announces 2 to the power 1 + 1 = 4
    // colours, hence the 12 table bytes. The size is written twice, for the screen and for the
    // image, so that both agree.
    std::string g = "GIF89a" + le16(width) + le16(height) + std::string("\x81\0\0", 3) +
                    std::string("\0\0\0\xff\xff\xff\xff\0\0\0\xff\0", 12) + "," + le16(0) + le16(0) + le16(width) +
                    le16(height) + std::string("\0", 1) + std::string("\2", 1);
    // A GIF data block states its length in one byte, so data must be at most 255 bytes long.
    g += static_cast<char>(data.size());
    g += data;
    // The zero-length block ends the image data, and the semicolon ends the file.
    g += std::string("\0;", 2);
    return g;
}

// An IFF ILBM whose BMHD claims the size and planes.
std::string iff(int width, int height, int planes) {
    // These fields must add up to the 20 bytes stated for the BMHD chunk: 2 + 2 + 4 + 1 + 3 + 2 +
    // 2 + 2 + 2. The plane count is a single byte, so it can claim 0 to 255.
    std::string bmhd = be16(width) + be16(height) + be32(0) + static_cast<char>(planes) +
                       std::string(3, '\0') + be16(0) + std::string("\1\1", 2) + be16(width) + be16(height);
    // The BODY chunk is empty: the cases that use this builder expect to be refused for what the
    // header claims.
    std::string body = "BMHD" + be32(20) + bmhd + "BODY" + be32(0);
    // The FORM length counts the four letters ILBM as well as the chunks after them.
    return "FORM" + be32(static_cast<int>(4 + body.size())) + "ILBM" + body;
}

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length, so the two are joined before it is
    // computed.
    const std::string body = type + data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The stored length counts the data alone, without the type or the CRC.
    return be32(static_cast<int>(data.size())) + body + be32(static_cast<int>(crc));
}

// An RGB PNG whose header claims the size, with the compressed data of one
// black pixel.
std::string png(int width, int height) {
    // The IDAT bytes inflate to four zeros, a filter byte and one RGB pixel, and end in their
    // Adler-32 checksum 0x00040001. They therefore match the header only for a size of 1 x 1; for
    // a larger size the chunks and their CRCs stay valid while the data is far too short.
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
           png_chunk("IDAT", std::string("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12)) +
           png_chunk("IEND", "");
}

// The fixture rgb8.png changed: its one IDAT chunk starts at byte 33 (after
// the signature and the header chunk), its data at 41.
std::string damaged_png(const std::string& what) {
    std::string bytes = read_file(FIXTURES_DIR "/png/rgb8.png");
    // Only the low two of the four length bytes are read, so the fixture's IDAT data must be
    // shorter than 65536 bytes. The casts keep bytes above 127 from turning negative before they
    // are combined.
    const std::size_t idat = 33, length = static_cast<unsigned char>(bytes[idat + 2]) << 8 | static_cast<unsigned char>(bytes[idat + 3]);
    if (what == "cut") return bytes.substr(0, bytes.size() / 2);
    if (what == "crc") {
        // The chunk is 4 length bytes, 4 type bytes, the data and then the CRC, so this flips one
        // bit in the first CRC byte and leaves the data as it was.
        bytes[idat + 8 + length] ^= 1;
        return bytes;
    }
    // A zlib stream header of another method; the CRC says the chunk is as written.
    bytes[idat + 8] ^= 0x10;
    // The changed bit moves the 16-bit zlib header value by 4096, which is not a multiple of 31,
    // so the header check fails. png_chunk writes a fresh CRC, which lets the damage get past the
    // chunk check to the decompressor. The old chunk, 12 + length bytes with its length, type and
    // CRC, is skipped.
    return bytes.substr(0, idat) + png_chunk("IDAT", bytes.substr(idat + 8, length)) + bytes.substr(idat + 12 + length);
}

// Declarations D0 to D(count - 1) of levels nested statements each, every
// one after the first holding the one before innermost, then a use of the
// last at the top of the scene.
std::string csg_declarations(int count, int levels) {
    // The count must be at least 1, since the last line of the scene uses D(count - 1).
    std::string scene = "DECLARE D0 = " + repeat("UNION ", levels) + "SPHERE <0 0 5> 1 END_SPHERE " +
                        repeat("END_UNION ", levels) + "\n";
    for (int k = 1; k < count; ++k)
        scene += "DECLARE D" + std::to_string(k) + " = " + repeat("UNION ", levels) + "D" +
                 std::to_string(k - 1) + " " + repeat("END_UNION ", levels) + "\n";
    return scene + "OBJECT UNION D" + std::to_string(count - 1) + " END_UNION END_OBJECT\n";
}

// Works as csg_declarations does, but the innermost level of D0 must hold a whole OBJECT, and the
// last name is used in a COMPOSITE of its own.
std::string composite_declarations(int count, int levels) {
    std::string scene = "DECLARE D0 = " + repeat("COMPOSITE ", levels) +
                        "OBJECT SPHERE <0 0 5> 1 END_SPHERE END_OBJECT " + repeat("END_COMPOSITE ", levels) + "\n";
    for (int k = 1; k < count; ++k)
        scene += "DECLARE D" + std::to_string(k) + " = " + repeat("COMPOSITE ", levels) + "D" +
                 std::to_string(k - 1) + " " + repeat("END_COMPOSITE ", levels) + "\n";
    return scene + "COMPOSITE D" + std::to_string(count - 1) + " END_COMPOSITE\n";
}

// Here the innermost TEXTURE holding the name is a level of its own.
std::string texture_declarations(int count, int levels) {
    // Wraps inner in levels - 1 checker textures. Each opening needs its own TILE2 texture and end
    // words, so for 3 levels there are two openings, inner, and two closings.
    auto nest = [&](const std::string& inner) {
        return repeat("TEXTURE CHECKER_TEXTURE ", levels - 1) + inner +
               repeat(" TILE2 TEXTURE COLOUR BLUE 1 END_TEXTURE END_CHECKER_TEXTURE END_TEXTURE", levels - 1);
    };
    std::string scene = "DECLARE D0 = " + nest("TEXTURE COLOUR RED 1 END_TEXTURE") + "\n";
    for (int k = 1; k < count; ++k)
        scene += "DECLARE D" + std::to_string(k) + " = " + nest("TEXTURE D" + std::to_string(k - 1) + " END_TEXTURE") +
                 "\n";
    // The TEXTURE around the name here adds a level on top of those in the declarations.
    return scene + "OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE D" + std::to_string(count - 1) +
           " END_TEXTURE END_OBJECT\n";
}

// The kind is the word that selects the picture reader, independent of the file's real format,
// which lets a case name a GIF as a PNG.
std::string image_map_scene(const std::string& kind, const std::string& file) {
    return "OBJECT PLANE <0 0 1> 5 END_PLANE TEXTURE IMAGEMAP " + kind + " \"" + file +
           "\" END_TEXTURE END_OBJECT\n";
}

// These three are the endings of expected messages; a case puts the first line and the file name
// before them.
const std::string NOT_TARGA = "not a picture trace writes in the Targa format (uncompressed true "
                              "colour, 24 bits a pixel, top line first)";
const std::string NOT_PNG = "not a picture trace writes in the PNG format (8 bits a colour, RGB, "
                            "not interlaced, in the chunks trace writes)";
const std::string NOT_DUMP = "not a picture trace writes in the dump format (its line records do "
                             "not follow the size and numbering of its header)";

// One run of the program: what it is given and exactly what it must answer.
struct Case {
    const char* name;
    std::string scene;
    // File name to contents; binary contents may hold zero bytes.
    std::map<std::string, std::string> files;
    // Options added after the default size, so they can replace it.
    std::vector<std::string> args;
    int status;
    // The complete error output, empty for a run that should succeed.
    std::string err;
};

TEST(BadInputCli, Matrix) {
    const Case cases[] = {
        {"composites nested past the limit", repeat("COMPOSITE ", 200000), {}, {}, 1,
         "Error in file object.dat line 0\nCOMPOSITE statements are nested more than 1000 deep\n"},
        {"CSG nested past the limit", "OBJECT " + repeat("UNION ", 200000), {}, {}, 1,
         "Error in file object.dat line 0\n"
         "UNION, INTERSECTION and DIFFERENCE statements are nested more than 1000 deep\n"},
        {"checker textures nested past the limit",
         "OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE " + repeat("CHECKER_TEXTURE TEXTURE ", 200000), {}, {}, 1,
         "Error in file object.dat line 0\nTEXTURE statements are nested more than 1000 deep\n"},
        {"CSG trees grown past the limit through declarations", csg_declarations(248, 99), {}, {}, 1,
         "Error in file object.dat line 10\nUNION, INTERSECTION and DIFFERENCE statements are "
         "nested more than 1000 deep, counting those inside D9\n"},
        {"composites grown past the limit through declarations", composite_declarations(248, 99), {}, {}, 1,
         "Error in file object.dat line 10\n"
         "COMPOSITE statements are nested more than 1000 deep, counting those inside D9\n"},
        {"textures grown past the limit through declarations", texture_declarations(248, 99), {}, {}, 1,
         "Error in file object.dat line 10\n"
         "TEXTURE statements are nested more than 1000 deep, counting those inside D9\n"},
        // 100 levels a declaration, each but the first taking the one before
        // in place of its innermost: 100 + 9 x 99 = 991 levels.
        {"declarations that stay within the limit", csg_declarations(10, 100) +
         composite_declarations(10, 100) + texture_declarations(9, 100), {}, {}, 0, ""},
        {"a hundred levels are fine",
         repeat("COMPOSITE ", 99) + "OBJECT SPHERE <0 0 5> 1 END_SPHERE END_OBJECT" + repeat(" END_COMPOSITE", 99) + "\n",
         {}, {}, 0, ""},
        {"comments nested a million deep", repeat("{", 1000000) + repeat("}", 1000000) + "\n", {}, {}, 0, ""},
        {"a GIF claiming 65535 x 65535 pixels", image_map_scene("GIF", "big.gif"),
         {{"big.gif", gif(65535, 65535, std::string("\x44\x01", 2))}}, {}, 1, "Cannot allocate memory for picture\n"},
        {"GIF codes beyond the table do not stop the run", image_map_scene("GIF", "bad.gif"),
         // clear, 1, 7 (beyond the next free code 6), end; three bits each
         {{"bad.gif", gif(2, 2, std::string("\xcc\x0b", 2))}}, {}, 0, ""},
        {"an IFF claiming 65535 x 65535 pixels", image_map_scene("IFF", "big.iff"),
         {{"big.iff", iff(65535, 65535, 8)}}, {}, 1, "Cannot allocate memory for picture\n"},
        {"an IFF of 0 planes", image_map_scene("IFF", "zero.iff"), {{"zero.iff", iff(4, 4, 0)}}, {}, 1,
         "IFF file zero.iff has 0 bitplanes; 1 to 24 can be read\n"},
        {"an IFF of 33 planes", image_map_scene("IFF", "many.iff"), {{"many.iff", iff(4, 4, 33)}}, {}, 1,
         "IFF file many.iff has 33 bitplanes; 1 to 24 can be read\n"},
        {"a PNG claiming 65535 x 65535 pixels", image_map_scene("PNG", "big.png"), {{"big.png", png(65535, 65535)}},
         {}, 1, "Cannot allocate memory for picture: big.png\n"},
        {"a PNG cut short", image_map_scene("PNG", "cut.png"), {{"cut.png", damaged_png("cut")}}, {}, 1,
         "Premature End Of File reading PNG image\ncut.png: the file ends before its picture does\n"},
        {"a PNG chunk with a wrong CRC", image_map_scene("PNG", "crc.png"), {{"crc.png", damaged_png("crc")}}, {}, 1,
         "Invalid PNG file\ncrc.png: its IDAT chunk fails its CRC check\n"},
        {"a PNG whose compressed data is damaged", image_map_scene("PNG", "zlib.png"), {{"zlib.png", damaged_png("zlib")}},
         {}, 1, "Invalid PNG file\nzlib.png: its picture data is damaged (IDAT: incorrect header check)\n"},
        {"a GIF named as a PNG", image_map_scene("PNG", "gif.png"), {{"gif.png", gif(2, 2, std::string("\x44\x01", 2))}},
         {}, 1, "Invalid PNG file\ngif.png: it does not begin with the PNG signature\n"},
        {"a PNG of one black pixel", image_map_scene("PNG", "dot.png"), {{"dot.png", png(1, 1)}}, {}, 0, ""},
        {"a dump claiming 65535 x 65535 pixels", image_map_scene("DUMP", "big.dis"),
         {{"big.dis", le16(65535) + le16(65535)}}, {}, 1, "Cannot allocate memory for picture: big.dis\n"},
        {"a dump line beyond the height", image_map_scene("DUMP", "tall.dis"),
         {{"tall.dis", le16(1) + le16(2) + le16(5) + "abc"}}, {}, 1,
         "Line 5 of dump file tall.dis is outside its 2 lines\n"},
        {"a width of 0", "", {}, {"-w0"}, 1,
         "Invalid picture size 0 x 6: width and height must be at least 1\n"},
        {"a buffer too large", "", {}, {"+b9999999"}, 1,
         "Output file buffer of 9999999 kilobytes is too large\n"},
        {"an output folder that does not exist", "", {}, {"+ft", "+ono/such/folder/pic.tga"}, 1,
         "Error opening output file\nno/such/folder/pic.tga: No such file or directory\n"},
        {"an output file on a full device", "", {}, {"+ft", "+o/dev/full", "-w8", "-h8"}, 1,
         "Error writing output file /dev/full\n"},
        {"continuing from a file too short for a Targa header", "", {{"data.tga", "not a picture"}},
         {"+ft", "+c"}, 1, "Error opening output file\ndata.tga: " + NOT_TARGA + "\n"},
        {"continuing from a Targa of no width", "",
         {{"data.tga", std::string("\0\0\2", 3) + std::string(9, '\0') + le16(0) + le16(10) +
                           std::string("\x18\x20", 2)}},
         {"+ft", "+c"}, 1, "Invalid picture size 0 x 10: width and height must be at least 1\n"},
        {"continuing from a file of another format", "", {{"data.png", "GIF89a not a png at all"}},
         {"+fp", "+c"}, 1, "Error opening output file\ndata.png: " + NOT_PNG + "\n"},
        {"continuing from a run-length Targa", "",
         {{"data.tga", std::string("\0\0\x0a", 3) + std::string(9, '\0') + le16(8) + le16(6) +
                           std::string("\x18\x20\xff\0\0\xff", 6)}},
         {"+ft", "+c"}, 1, "Error opening output file\ndata.tga: " + NOT_TARGA + "\n"},
        {"continuing from a dump whose line numbers do not follow", "",
         {{"data.dis", le16(8) + le16(6) + le16(0) + std::string(24, 'a') + le16(2) + std::string(24, 'b')}},
         {"+fd", "+c"}, 1, "Error opening output file\ndata.dis: " + NOT_DUMP + "\n"},
        {"continuing from an empty file", "", {{"data.tga", ""}}, {"+ft", "+c"}, 0, ""},
        {"continuing from a Targa of more lines than its picture", "",
         {{"data.tga", std::string("\0\0\2", 3) + std::string(7, '\0') + le16(5) + le16(8) + le16(6) +
                           std::string("\x18\x20", 2) + std::string(2 * 24, 'x')}},
         {"+ft", "+c"}, 1,
         "Error opening output file\ndata.tga: not a picture trace writes in the Targa format (it "
         "holds more lines than the picture of its header)\n"},
        {"a Targa picture wider than its header holds", "", {}, {"+ft", "-w70000", "-h2"}, 1,
         "Picture of 70000 x 2 pixels is too large for the Targa format: at most 65535 x 65535 pixels\n"},
        {"a dump picture taller than its header holds", "", {}, {"+fd", "-w2", "-h70000"}, 1,
         "Picture of 2 x 70000 pixels is too large for the dump format: at most 65535 x 65535 pixels\n"},
        {"dump line numbers beyond 16 bits", "", {}, {"+fd", "-h4", "+s65534", "+e65537"}, 1,
         "Line 65536 cannot be numbered in the dump format: it numbers lines 0 to 65535\n"},
        {"a Targa first line beyond 16 bits", "", {}, {"+ft", "+s70000", "+e70001"}, 1,
         "First line 70000 cannot be recorded in the Targa format: it holds 0 to 65535\n"},
        {"a PNG wider than 16 bits", "", {}, {"+fp", "-w70000", "-h1"}, 0, ""},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        run.file("object.dat", c.scene);
        for (const auto& [name, bytes] : c.files) run.file(name, bytes);
        std::vector<std::string> args = c.args;
        // The default size goes in front so that a case's own options come later and win: -w0
        // gives -w8 -h6 -w0, and the message speaks of 0 x 6.
        args.insert(args.begin(), {"-w8", "-h6"});
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name
        // tells which one failed.
        EXPECT_EQ(run.run(args), c.status) << c.name;
        EXPECT_EQ(run.err(), c.err) << c.name;
    }
}

// A scene cut anywhere ends with a message or a picture, never a crash.
TEST(BadInputCli, ScenesCutAtEveryLine) {
    std::ifstream in(std::filesystem::path(SOURCE_DIR) / "examples" / "shapes.dat");
    // The empty braces stand for the end-of-stream iterator, so this reads the whole file.
    const std::string scene{std::istreambuf_iterator<char>(in), {}};
    int cuts = 0;
    // Each line feed marks one cut, and the search resumes one past it so that it moves on.
    for (std::size_t at = scene.find('\n'); at != std::string::npos; at = scene.find('\n', at + 1)) {
        Trace_Run run;
        // The line feed itself is kept, so the shortened scene ends with a complete line.
        run.file("object.dat", scene.substr(0, at + 1));
        const int status = run.run({"-w4", "-h3"});
        // Ending through a signal or with any other status fails here; a cut between two
        // statements may well leave a valid scene, hence status 0.
        EXPECT_TRUE(status == 0 || status == 1) << "cut after byte " << at << ": status " << status;
        if (status == 1) {
            // A cut inside a statement runs into the end of the file, and a cut inside a comment
            // leaves it unclosed. Only the ending is compared, because the text before it depends
            // on where the cut fell.
            EXPECT_TRUE(run.err().ends_with("End of File found instead\n") ||
                        run.err().ends_with("No closing comment found\n\n"))
                << run.err();
        }
        ++cuts;
    }
    // Guards against an empty loop: if the example could not be opened, scene would be empty and
    // nothing above would have been tested.
    EXPECT_GT(cuts, 40);
}

// A run that stops after its picture was opened leaves whole lines, and a
// continued run completes the picture from them.
TEST(BadInputCli, NothingLostWhenARunFails) {
    // A texture scaled by 0 in x maps every point to no number: the run
    // stops at the first line that sees the ball in the lower part of the view.
    const std::string broken =
        "OBJECT SPHERE <0 -1.5 5> 1 END_SPHERE TEXTURE IMAGEMAP DUMP \"p.dis\" SCALE <0 1 1> "
        "END_TEXTURE END_OBJECT\n";
    // The ball is in the same place as in the broken scene, so the lines already written, which do
    // not see it, suit both scenes.
    const std::string fixed =
        "OBJECT SPHERE <0 -1.5 5> 1 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT\n";
    // A buffer of 64 kilobytes could hold the entire picture of 18 + 20 x 30 = 618 bytes, so
    // finished lines must also reach the file when the run stops early.
    for (const char* buffer : {"-b0", "+b64"}) {
        Trace_Run run;
        // A dump of 1 x 1 pixels: width, height, line number 0 and one byte for each of the three
        // colours.
        run.file("p.dis", le16(1) + le16(1) + le16(0) + "abc");
        run.file("object.dat", broken);
        const std::vector<std::string> args = {"+ft", "-w10", "-h20", buffer};
        // The steps below need the partial file of a failed run, so a wrong status ends the test
        // here.
        ASSERT_EQ(run.run(args), 1) << buffer;
        EXPECT_EQ(run.err(), "") << buffer;
        // This message is looked for in the standard output, while the error output must stay
        // empty.
        EXPECT_NE(run.out().find("Picture index out of range\n"), std::string::npos);
        const std::string partial = run.read("data.tga");
        // More than the 18 header bytes must be there, otherwise the resumed run would have no
        // lines to continue from.
        ASSERT_GT(partial.size(), 18u);
        // A line is 10 pixels of 3 bytes, so whatever follows the header must be a multiple of 30.
        EXPECT_EQ((partial.size() - 18) % 30, 0u) << buffer << ": a line cut short";
        // Fewer than 20 lines shows that the run really stopped before the picture was complete.
        EXPECT_LT(partial.size(), 18u + 20 * 30);
        run.file("object.dat", fixed);
        // The same size, format and buffer are passed again, with +c added to continue the
        // existing file.
        std::vector<std::string> resume = args;
        resume.push_back("+c");
        ASSERT_EQ(run.run(resume), 0) << run.err();
        // If the first run left 12 lines, 378 bytes, the second must add the other 8, 240 bytes,
        // to reach 618.
        EXPECT_EQ(run.read("data.tga").size(), 18u + 20 * 30) << buffer;
    }
}

} // namespace
} // namespace orv::testing
