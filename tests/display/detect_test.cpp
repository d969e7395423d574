/*
 * Runs adapter detection against scripted chipsets and checks the kind, memory size and window
 * step found, the text printed, and the port traffic of the probes. The local detect function does
 * the common work: it applies a script to a new platform, catches the output and copies the log.
 * The tests also hold the probes to a fixed order and to putting back the registers and screen
 * bytes they change.
 */
#include "display/detect.h"

#include "display/chipset_scripts.h"
#include "display/display_fixture.h"
#include "display/recording_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orv::testing {
namespace {

using Lines = std::vector<std::string>;
struct Found {
    Detection detection;
    std::string printed;
    Lines log;
};

// The platform and the sink live only as long as this call, so text and log are copied into the
// result.
Found detect(const Script& script) {
    Recording_Platform platform;
    script(platform);
    Captured_Output output;
    // Installed for the detection alone; the sink must be taken out again before output goes out
    // of scope.
    Message_Sink* previous = set_message_sink(&output);
    Found found{detect_adapter(platform), "", {}};
    set_message_sink(previous);
    found.printed = output.out;
    found.log = platform.log();
    return found;
}

TEST(Detect, EachChipsetIsRecognisedByItsProbeAndSkippedWhenAbsent) {
    struct Case {
        const char* name;
        Script script;
        int kind;
        bool has_512k;
        // Everex and Trident print a board number. Its last hex digit is dropped, so 6785 prints
        // T6780 and 673F prints E6730; a Trident found by its own probe prints T0000.
        std::string printed;
    };
    // Several cases sit on both sides of a limit: Trident accepts 03 and 0F but not 01 or 10, and
    // Oak takes 80 as 512 KB but 7F as 256 KB. A chip that fails its probe leaves the result at
    // kind 1 without 512 KB.
    const Case cases[] = {
        {"nothing", [](Recording_Platform&) {}, 1, false, ""},
        {"VESA", vesa(64), 23, true, ""},
        {"VESA without its signature", vesa(64, "VBE2"), 1, false, ""},
        {"ATI 512 KB", ati(0x20), 20, true, ""},
        {"ATI 256 KB", ati(0x00), 20, false, ""},
        {"Everex 6780 is a Trident", everex(0x6785, 0x40), 22, true, "\nT6780\n"},
        {"Everex 2360 is a Trident", everex(0x2360, 0x00), 22, false, "\nT2360\n"},
        {"Everex 6730", everex(0x673F, 0x80), 21, true, "\nE6730\n"},
        {"Everex of another number", everex(0x1230, 0x00), 21, false, "\nE0000\n"},
        {"Trident", trident(0x03), 22, true, "\nT0000\n"},
        {"Trident version 15", trident(0x0F), 22, true, "\nT0000\n"},
        {"Trident version 1 is not one", trident(0x01), 1, false, ""},
        {"Trident version 16 is not one", trident(0x10), 1, false, ""},
        {"Cirrus", cirrus(0x01), 8, false, ""},
        {"Cirrus that does not unlock", cirrus(0x00), 1, false, ""},
        {"Video 7 512 KB", video_7(0x5637, 0x82), 7, true, ""},
        {"Video 7 256 KB", video_7(0x5637, 0x81), 7, false, ""},
        {"Video 7 of another id", video_7(0x5638, 0x82), 1, false, ""},
        {"Paradise", paradise(true), 9, true, ""},
        {"AT&T VDC600", paradise(true, "16"), 5, true, ""},
        {"Paradise 256 KB fails the memory test", paradise(false), 1, false, ""},
        {"Chips & Technologies 512 KB", chips(0x0100), 19, true, ""},
        {"Chips & Technologies 256 KB", chips(0x0000), 19, false, ""},
        {"Tseng ET4000", tseng(true), 4, true, ""},
        {"Tseng ET3000", tseng(false), 3, true, ""},
        {"Tseng register without the segment port", tseng(true, false), 1, false, ""},
        {"Ahead B", ahead(0x21), 18, true, ""},
        {"Ahead A", ahead(0x20), 17, true, ""},
        {"Ahead of another version", ahead(0x22), 1, false, ""},
        {"Oak 512 KB", oak(0x65, 0x80), 6, true, ""},
        {"Oak 256 KB", oak(0x7F, 0x7F), 6, false, ""},
        {"Oak of another id", oak(0x40, 0x80), 1, false, ""},
    };
    for (const Case& c : cases) {
        const Found found = detect(c.script);
        EXPECT_EQ(found.detection.kind, c.kind) << c.name;
        EXPECT_EQ(found.detection.has_512k, c.has_512k) << c.name;
        EXPECT_EQ(found.printed, c.printed) << c.name;
    }
}

// More than one probe can succeed on the same machine, so the order decides the result. A new
// probe needs its place in this list.
TEST(Detect, TheFirstChipsetInTheProbeOrderWins) {
    const std::pair<Script, int> order[] = {
        {vesa(64), 23},      {ati(0x20), 20},      {everex(0x6730, 0), 21},
        {trident(3), 22},    {cirrus(1), 8},       {video_7(0x5637, 0x82), 7},
        {paradise(true), 9}, {chips(0x100), 19},   {tseng(true), 4},
        {ahead(0x21), 18},   {oak(0x65, 0x80), 6},
    };
    // Compares neighbours, ten pairs from eleven entries. The later chipset is scripted first, and
    // the earlier one in the list must still be found.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(detect(both(order[i + 1].first, order[i].first)).detection.kind, order[i].second)
            << "probe " << i;
}

TEST(Detect, VesaWindowStepIsSixtyFourKilobytesOverTheGranularity) {
    struct Case {
        std::uint8_t granularity_kb;
        int window_step;
    };
    // Whole-number division: 64 / 4 = 16, and 64 / 128 gives 0. A granularity of 0 gives 64, as 1
    // would.
    const Case cases[] = {{4, 16}, {64, 1}, {0, 64}, {16, 4}, {128, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(detect(vesa(c.granularity_kb)).detection.window_step, c.window_step)
            << int(c.granularity_kb);
    // Adapters found by another probe keep a step of 1.
    EXPECT_EQ(detect(trident(3)).detection.window_step, 1);
}

TEST(Detect, ProbesLeaveTheRegistersTheyBorrowAsTheyWere) {
    // Cirrus: the CRTC start address is put back, found or not.
    for (std::uint8_t second_read : {0x00, 0x01}) {
        const Lines log = detect(cirrus(second_read)).log;
        // 120C writes 12, the value the script gave for register 0C, back to that register.
        // Exactly one such write is expected on both paths.
        EXPECT_EQ(std::count(log.begin(), log.end(), "out_word 3D4 120C"), 1) << int(second_read);
    }

    // ATI's extended register is read with interrupts masked.
    const Lines ati_log = detect(ati(0x20)).log;
    // Searched for as an unbroken run, since nothing may come between selecting the index and
    // reading the register while interrupts are off.
    const Lines expected_ati = {"interrupts_off", "out_byte 1CE BB", "in_byte 1CF",
                                "interrupts_on"};
    EXPECT_NE(std::search(ati_log.begin(), ati_log.end(), expected_ati.begin(), expected_ati.end()),
              ati_log.end());

    // Tseng: the ET4000 gets register 33h back and its key; the segment port its value.
    const Lines tseng_log = detect(tseng(true)).log;
    // Register 33h reads 00, is tried with 0A and 05, and gets 00 back. Then 3BF and 3D8 receive
    // the key, and port 3CD is tried with AA and 55 in the same way and ends at 00.
    const Lines expected_tseng = {"out_byte 3D4 33",   "in_byte 3D5",       "out_word 3D4 0A33",
                                  "in_byte 3D5",       "out_word 3D4 0533", "in_byte 3D5",
                                  "out_word 3D4 0033", "out_byte 3BF 03",   "out_byte 3D8 A0",
                                  "in_byte 3CD",       "out_byte 3CD AA",   "in_byte 3CD",
                                  "out_byte 3CD 55",   "in_byte 3CD",       "out_byte 3CD 00"};
    ASSERT_GE(tseng_log.size(), expected_tseng.size());
    // The match is made at the end of the log because detection stops at the chipset it finds. The
    // size check above keeps the iterator inside the log.
    EXPECT_EQ(Lines(tseng_log.end() - static_cast<long>(expected_tseng.size()), tseng_log.end()),
              expected_tseng);
}

TEST(Detect, ParadiseMemoryTestWritesThroughBothBanksAndPutsTheBytesBack) {
    const Lines log = detect(paradise(true)).log;
    // Bank 1 holds AA and bank 0 holds BB. The probe saves both, writes 34 and 12, reads them
    // back, and restores AA and BB to their own banks. The list runs on to the first write of the
    // second round, 21, to show that the bytes are restored between rounds.
    const Lines first_pattern = {"out_byte 3CE 09",   "in_byte 3CF",       "out_word 3CE 050F",
                                 "out_word 3CE 0109", "read B8000",        "write B8000 34",
                                 "out_word 3CE 0009", "read B8000",        "write B8000 12",
                                 "out_word 3CE 0109", "read B8000",        "out_word 3CE 0009",
                                 "read B8000",        "out_word 3CE 0109", "write B8000 AA",
                                 "out_word 3CE 0009", "write B8000 BB",    "out_word 3CE 0009",
                                 "out_word 3CE 0109", "read B8000",        "write B8000 21"};
    // Earlier probes have already filled part of the log, so the start of this one has to be found
    // first.
    const auto start = std::find(log.begin(), log.end(), "out_byte 3CE 09");
    ASSERT_NE(start, log.end());
    ASSERT_GE(log.end() - start, static_cast<long>(first_pattern.size()));
    EXPECT_EQ(Lines(start, start + static_cast<long>(first_pattern.size())), first_pattern);
}

} // namespace
} // namespace orv::testing
