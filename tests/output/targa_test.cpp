/*
 * Checks the bytes of a Targa file, the reading back of its size, first line and pixels, the
 * choice of format by letter, and the conversion of colour values to bytes. The file tests write
 * through one object, close it so that everything is on disk, and then compare the raw bytes.
 */
#include "output/output_file.h"
#include "output/targa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace orv {
namespace {

// The process id keeps test programs running at the same time apart. No fixture cleans up here:
// each test removes its own file, and a failed ASSERT leaves it behind.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("orv-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Targa, HeaderAndPixelBytes) {
    const std::string path = temp_path("header.tga");
    std::int32_t width = 2, height = 300;
    Targa_File file(50);
    ASSERT_EQ(file.open(path, width, height, 0, Output_Mode::write), 1);
    const Colour line[3] = {{0.5, 1.0, 0.0, 0}, {0.999, 0.0039, 1.2, 0}, {}};
    ASSERT_TRUE(file.write_line(line, 50));
    ASSERT_TRUE(file.close());

    const std::string bytes = read_all(path);
    // Numbers are stored low byte first: 50 is the first line, 2 the width, and 44, 1 the height,
    // 44 + 256 = 300. After the 18 header bytes each pixel is stored as blue, green, red.
    const unsigned char expected[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 50, 0, 2, 0, 44, 1, 24, 0x20,
                                      0, 255, 127, 255, 0, 254};
    ASSERT_EQ(bytes.size(), sizeof expected);
    for (std::size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << "byte " << i;

    // Reading back gives byte / 255; alpha is left as it was.
    Targa_File reader(0);
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(reader.open(path, w, h, 0, Output_Mode::read), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 300);
    Colour back[3] = {{0, 0, 0, 0.75}, {}, {}};
    int number = -1;
    ASSERT_EQ(reader.read_line(back, number), 1);
    EXPECT_EQ(number, 50); // counted from the line the picture started at
    EXPECT_DOUBLE_EQ(back[0].red, 127 / 255.0);
    EXPECT_NEAR(back[0].red, 0.498039, 1e-6);
    EXPECT_DOUBLE_EQ(back[0].green, 1.0);
    EXPECT_EQ(back[0].alpha, 0.75);
    // Only one of the 300 lines was written, and data ending after a whole line counts as a normal
    // end.
    EXPECT_EQ(reader.read_line(back, number), 0);
    reader.close();
    std::filesystem::remove(path);
}

TEST(Targa, WideValuesKeepTheirLow16Bits) {
    const std::string path = temp_path("wide.tga");
    std::int32_t width = 65536 + 3, height = 1;
    Targa_File file(70000);
    ASSERT_EQ(file.open(path, width, height, 4096, Output_Mode::write), 1);
    ASSERT_TRUE(file.close());
    const std::string bytes = read_all(path);
    // No line was written, so the header is the whole file. 70000 is 0x11170, which leaves 0x70
    // and 0x11; the width 65539 leaves 3.
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 70000 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[11]), (70000 >> 8) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 3);
    EXPECT_EQ(static_cast<unsigned char>(bytes[13]), 0);
    std::filesystem::remove(path);
}

TEST(Targa, CreatorsByLetter) {
    EXPECT_STREQ(create_output_file('t', 0, 100)->default_name(), "data.tga");
    EXPECT_EQ(create_output_file('q', 0, 100), nullptr);
}

// Values are cut down, not rounded: 0.5 * 255 = 127.5 gives 127. NaN needs its own rule, since
// converting it to an integer is undefined in C++.
TEST(Targa, ColourBytes) {
    EXPECT_EQ(colour_byte(1.0), 255);
    EXPECT_EQ(colour_byte(0.999), 254);
    EXPECT_EQ(colour_byte(0.5), 127);
    EXPECT_EQ(colour_byte(0.0), 0);
    EXPECT_EQ(colour_byte(NAN), 0);
}

} // namespace
} // namespace orv
