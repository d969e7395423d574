/*
 * Pins down the exact port and BIOS traffic by which an adapter of a given kind is driven. A
 * Recording_Platform is first told what its ports should answer, then one adapter function runs on
 * it, and its log is compared line by line with the expected calls. Log lines give port and value
 * in hex, so an access that is added, dropped or moved makes a test fail. The adapter name test
 * alone needs no platform.
 */
#include "display/adapter.h"

#include "display/palette.h"
#include "display/recording_platform.h"

#include <gtest/gtest.h>

#include <set>

namespace orv::testing {
namespace {

using Lines = std::vector<std::string>;

// A read the chipset answers: of port, while its index register holds index
// (ANY: whatever it holds).
struct Read {
    std::uint16_t port;
    int index;
    std::uint8_t value;
};
// Lies outside the range of a byte, so it cannot be mistaken for a real register index; this is
// why Read keeps its index as an int.
constexpr int ANY = -1;

// A word written to an index port puts the low byte in the index and the high byte in the register
// after it: 3009 to port 3CE stores 30 in register 09. Most of the expected values below are such
// pairs.
TEST(AdapterBanks, EachKindSelectsABankWithItsOwnPortSequence) {
    struct Case {
        int kind;
        // Kinds place the bank differently. Kind 3 repeats it in two 3-bit fields under 40h, so
        // bank 5 gives 40 + 28 + 05 = 6D. Kinds 4, 6 and 18 repeat its low four bits in both
        // halves of the byte, so 13h gives 33. Kind 19 shifts it left by two and keeps a byte: 45h
        // becomes 114h, then 14.
        std::uint8_t bank;
        // Matters to kind 23 alone in this table, where DX is the bank times the step: 3 * 16 =
        // 48, or 30h.
        int window_step;
        // Registers that also hold other settings are read first, and the bits that are not the
        // bank's must survive. Kind 20 keeps the bits of E1h and puts the bank one bit up: FF
        // becomes E7 for bank 3, and 1E becomes 06. Kind 17 puts bit 0 of the bank into bit 5 of
        // the value from 3CC, so 47 becomes 67 for bank 5, and the rest of the bank into the low
        // bits read at 3D0.
        std::vector<Read> reads;
        // The order counts as much as the values, since an index has to be written before the
        // register behind it is read.
        Lines calls;
    };
    // clang-format off
    const Case cases[] = {
        {3, 5, 1, {}, {"out_byte 3CD 6D"}},
        {3, 0x0B, 1, {}, {"out_byte 3CD 5B"}},
        {4, 0x13, 1, {}, {"out_byte 3BF 03", "out_byte 3D8 A0", "out_byte 3CD 33"}},
        {4, 2, 1, {}, {"out_byte 3BF 03", "out_byte 3D8 A0", "out_byte 3CD 22"}},
        {5, 0x13, 1, {}, {"out_word 3CE 050F", "out_byte 3CE 09", "out_byte 3CF 30"}},
        {6, 0x1A, 1, {}, {"out_byte 3DF AA"}},
        {7, 0x0F, 1, {{0x3C5, 0xF6, 0x5A}, {0x3CC, ANY, 0x67}},
         {"out_word 3C4 EA06", "out_word 3C4 01F9", "out_word 3C4 0FF6", "in_byte 3C5",
          "out_word 3C4 5FF6", "in_byte 3CC", "out_byte 3C2 67"}},
        {7, 2, 1, {{0x3C5, 0xF6, 0x5A}, {0x3CC, ANY, 0x47}},
         {"out_word 3C4 EA06", "out_word 3C4 00F9", "out_word 3C4 00F6", "in_byte 3C5",
          "out_word 3C4 50F6", "in_byte 3CC", "out_byte 3C2 67"}},
        {9, 3, 1, {}, {"out_word 3CE 050F", "out_word 3CE 3009"}},
        {17, 5, 1, {{0x3CC, ANY, 0x47}, {0x3D0, 0x00, 0xAB}},
         {"out_word 3CE 200F", "in_byte 3CC", "out_byte 3C2 67", "out_byte 3CF 00", "in_byte 3D0",
          "out_word 3CF AA00"}},
        {17, 4, 1, {{0x3CC, ANY, 0x67}, {0x3D0, 0x00, 0x07}},
         {"out_word 3CE 200F", "in_byte 3CC", "out_byte 3C2 47", "out_byte 3CF 00", "in_byte 3D0",
          "out_word 3CF 0200"}},
        {18, 0x13, 1, {}, {"out_word 3CE 200F", "out_word 3CF 330D"}},
        {19, 0x45, 1, {},
         {"out_word 46E8 001E", "out_word 103 0080", "out_word 46E8 000E", "out_word 3D6 1410"}},
        {20, 3, 1, {{0x1CF, 0xB2, 0xFF}}, {"out_byte 1CE B2", "in_byte 1CF", "out_word 1CE E7B2"}},
        {20, 3, 1, {{0x1CF, 0xB2, 0x1E}}, {"out_byte 1CE B2", "in_byte 1CF", "out_word 1CE 06B2"}},
        {21, 1, 1, {{0x3C5, 0x08, 0x05}, {0x3CC, ANY, 0x67}},
         {"out_byte 3C4 08", "in_byte 3C5", "out_word 3C4 8508", "in_byte 3CC", "out_byte 3C2 67"}},
        {21, 2, 1, {{0x3C5, 0x08, 0x85}, {0x3CC, ANY, 0x67}},
         {"out_byte 3C4 08", "in_byte 3C5", "out_word 3C4 0508", "in_byte 3CC", "out_byte 3C2 47"}},
        {22, 1, 1, {{0x3CF, 0x06, 0x01}},
         {"out_byte 3CE 06", "in_byte 3CF", "out_word 3CE 0506", "out_byte 3C4 0B",
          "out_word 3C4 030E"}},
        {22, 2, 1, {{0x3CF, 0x06, 0x05}},
         {"out_byte 3CE 06", "in_byte 3CF", "out_word 3CE 0506", "out_byte 3C4 0B",
          "out_word 3C4 000E"}},
        {23, 3, 16, {}, {"bios AX=4F05 BX=0000 CX=0000 DX=0030"}},
        {23, 3, 1, {}, {"bios AX=4F05 BX=0000 CX=0000 DX=0003"}},
        // Kinds without bank registers write nothing.
        {1, 1, 1, {}, {}},
        {2, 1, 1, {}, {}},
        {8, 1, 1, {}, {}},
        {12, 1, 1, {}, {}},
        {24, 1, 1, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new platform for each case keeps answers and log lines of the case before out of this
        // one.
        Recording_Platform platform;
        for (const Read& read : c.reads)
            if (read.index == ANY)
                platform.answer_port(read.port, {read.value});
            else
                platform.answer_register(read.port, static_cast<std::uint8_t>(read.index),
                                         {read.value});
        // The same call is made for kinds without bank registers; they must leave the log empty.
        select_bank(platform, c.kind, c.bank, c.window_step);
        EXPECT_EQ(platform.log(), c.calls) << "kind " << c.kind << ", bank " << int(c.bank);
    }
}

// Kind 2 is missing from the table because it sets many registers after the BIOS call; the next
// test covers it.
TEST(AdapterModes, EachKindSetsItsModeAndScreenSize) {
    struct Case {
        int kind;
        std::string call;
        Screen_Size screen;
    };
    const Case cases[] = {
        {1, "bios AX=0013 BX=0000 CX=0000 DX=0000", {320, 200}},
        {3, "bios AX=002E BX=0000 CX=0000 DX=0000", {640, 480}},
        {4, "bios AX=002E BX=0000 CX=0000 DX=0000", {640, 480}},
        {5, "bios AX=005E BX=0000 CX=0000 DX=0000", {640, 400}},
        {6, "bios AX=0053 BX=0000 CX=0000 DX=0000", {640, 480}},
        {7, "bios AX=6F05 BX=0067 CX=0000 DX=0000", {640, 480}},
        {9, "bios AX=005F BX=0000 CX=0000 DX=0000", {640, 480}},
        {17, "bios AX=0061 BX=0000 CX=0000 DX=0000", {640, 480}},
        {18, "bios AX=0061 BX=0000 CX=0000 DX=0000", {640, 480}},
        {19, "bios AX=0079 BX=0000 CX=0000 DX=0000", {640, 480}},
        {20, "bios AX=0062 BX=0000 CX=0000 DX=0000", {640, 480}},
        {21, "bios AX=0070 BX=0030 CX=0000 DX=0000", {640, 480}},
        {22, "bios AX=005D BX=0000 CX=0000 DX=0000", {640, 480}},
        {23, "bios AX=4F02 BX=0101 CX=0000 DX=0000", {640, 480}},
        // No adapter of that kind: the standard VGA mode.
        {0, "bios AX=0013 BX=0000 CX=0000 DX=0000", {320, 200}},
        {13, "bios AX=0013 BX=0000 CX=0000 DX=0000", {320, 200}},
        {24, "bios AX=0013 BX=0000 CX=0000 DX=0000", {320, 200}},
        {-3, "bios AX=0013 BX=0000 CX=0000 DX=0000", {320, 200}},
    };
    for (const Case& c : cases) {
        Recording_Platform platform;
        const Screen_Size screen = set_mode(platform, c.kind);
        // Comparing the whole log also shows that nothing but the one BIOS call was made.
        EXPECT_EQ(platform.log(), Lines{c.call}) << "kind " << c.kind;
        EXPECT_EQ(screen.width, c.screen.width) << "kind " << c.kind;
        EXPECT_EQ(screen.height, c.screen.height) << "kind " << c.kind;
    }
}

TEST(AdapterModes, SimulatedSvgaRunsThe360x480RegisterProgram) {
    Recording_Platform platform;
    // Bit 7 of CRTC register 11h locks registers 00h to 07h. The program must read the register
    // and write it back without that bit, 8E becoming 0E, before it loads them; the later AC11
    // sets the lock again.
    platform.answer_register(0x3D5, 0x11, {0x8E});
    const Screen_Size screen = set_mode(platform, 2);
    EXPECT_EQ(screen.width, 360);
    EXPECT_EQ(screen.height, 480);

    const Lines log = platform.log();
    // Three calls to set up, 90 * 480 = 43200 bytes cleared, three to set the clock around a
    // sequencer reset, three to unlock the CRTC and 17 to load it. The count is asserted because
    // the iterators below rely on it.
    ASSERT_EQ(log.size(), 3u + 43200 + 3 + 3 + 17);
    EXPECT_EQ(
        Lines(log.begin(), log.begin() + 3),
        (Lines{"bios AX=0013 BX=0000 CX=0000 DX=0000", "out_word 3C4 0604", "out_word 3C4 0F02"}));
    // All four planes cleared.
    for (std::size_t i = 0; i < 43200; ++i) {
        // With map mask 0F a single byte written reaches all four planes, so 360 / 4 = 90 bytes
        // clear a whole row.
        char expected[32];
        std::snprintf(expected, sizeof expected, "write %05zX 00", 0xA0000 + i);
        // Stops at the first wrong address instead of reporting thousands of them.
        ASSERT_EQ(log[3 + i], expected);
    }
    EXPECT_EQ(
        Lines(log.begin() + 43203, log.end()),
        (Lines{"out_word 3C4 0100", "out_byte 3C2 E7",   "out_word 3C4 0300", "out_byte 3D4 11",
               "in_byte 3D5",       "out_byte 3D5 0E",   "out_word 3D4 6B00", "out_word 3D4 5901",
               "out_word 3D4 5A02", "out_word 3D4 8E03", "out_word 3D4 5E04", "out_word 3D4 8A05",
               "out_word 3D4 0D06", "out_word 3D4 3E07", "out_word 3D4 4009", "out_word 3D4 EA10",
               "out_word 3D4 AC11", "out_word 3D4 DF12", "out_word 3D4 2D13", "out_word 3D4 0014",
               "out_word 3D4 E715", "out_word 3D4 0616", "out_word 3D4 E317"}));
}

// The four groups lie 40h apart, so the registers are not loaded in rising order: step 0 fills 00,
// 40, 80 and C0, step 1 fills 01, 41, 81 and C1, and the last call fills FF.
TEST(AdapterPalette, LoadsTheGreysFirstThenEachHueStepInItsFourGroups) {
    Recording_Platform platform;
    load_palette(platform);
    const Lines log = platform.log();
    ASSERT_EQ(log.size(), 256u);
    // DH red, CH green, CL blue.
    EXPECT_EQ(
        Lines(log.begin(), log.begin() + 8),
        (Lines{"bios AX=1010 BX=0000 CX=0000 DX=0000", "bios AX=1010 BX=0040 CX=3F3F DX=3F00",
               "bios AX=1010 BX=0080 CX=1F1F DX=1F00", "bios AX=1010 BX=00C0 CX=3030 DX=3000",
               "bios AX=1010 BX=0001 CX=110F DX=1F00", "bios AX=1010 BX=0041 CX=0200 DX=1F00",
               "bios AX=1010 BX=0081 CX=221F DX=3F00", "bios AX=1010 BX=00C1 CX=0500 DX=3F00"}));
    EXPECT_EQ(log.back(), "bios AX=1010 BX=00FF CX=0005 DX=3F00");

    // There are 256 calls, so 256 different register numbers mean that none is loaded twice and
    // none is left out.
    std::set<int> registers;
    for (const auto& call : platform.calls()) {
        registers.insert(call.registers.bx);
        // What was loaded must agree with what palette_colour reports for the same register, or
        // pixels would show in other colours than those looked up.
        const Dac_Colour colour = palette_colour(static_cast<std::uint8_t>(call.registers.bx));
        EXPECT_EQ(call.registers.dx, colour.red << 8);
        EXPECT_EQ(call.registers.cx, colour.green << 8 | colour.blue);
    }
    EXPECT_EQ(registers.size(), 256u);
}

// The character in brackets is '0' plus the kind in ASCII: 17 gives 'A' and 23 gives 'G'. Kinds 10
// to 16 would fall on the punctuation between '9' and 'A'; the two of them tested here have no
// name.
TEST(AdapterNames, NamesOfTheKindsAndEmptySlots) {
    struct Case {
        int kind;
        std::string name;
    };
    const Case cases[] = {
        {1, "(1) Standard VGA"},
        {2, "(2) Simulated SVGA"},
        {8, "(8) Video 7 Vega (Cirrus) VGA"},
        {9, "(9) Paradise SVGA"},
        {17, "(A) Ahead Systems Ver. A SVGA"},
        {20, "(D) ATI SVGA"},
        {23, "(G) VESA Standard SVGA Adapter"},
        {0, ""},
        {10, ""},
        {16, ""},
        {24, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adapter_name(c.kind), c.name) << c.kind;
}

} // namespace
} // namespace orv::testing
