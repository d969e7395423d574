/*
 * Drives the whole display path, from the option character and render size through mode setting to
 * single pixels, and checks the calls that reach a recording platform. The fixture's open function
 * installs the platform, sets the option and returns the plotter, which then turns render
 * coordinates into screen writes. The plotter remembers the selected bank, so the calls a pixel
 * causes depend on the pixels before it. Tests of pixels therefore compare only the part of the
 * log that follows opening.
 */
#include "display/display.h"

#include "display/chipset_scripts.h"
#include "display/display_fixture.h"
#include "display/recording_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orv::testing {
namespace {

using Lines = std::vector<std::string>;
using Display = Display_Fixture;

bool has(const Lines& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The kind is the character less '0': 'E' is 21 and 'G' is 23, while 'H' gives 24 and '!' a
// negative number, which end in the standard VGA mode. A render of 321 x 201 is the smallest that
// keeps the adapter asked for; 320 wide or 200 high is enough to lose it.
TEST_F(Display, KindComesFromTheOptionCharacterUnlessTheRenderIsSmall) {
    struct Case {
        char format;
        int width, height;
        std::string mode_call;
        bool register_program; // kind 2
    };
    const Case cases[] = {
        {'1', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'2', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", true},
        {'8', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", true},
        {'3', 640, 480, "bios AX=002E BX=0000 CX=0000 DX=0000", false},
        {'7', 640, 480, "bios AX=6F05 BX=0067 CX=0000 DX=0000", false},
        {'E', 640, 480, "bios AX=0070 BX=0030 CX=0000 DX=0000", false},
        {'G', 800, 600, "bios AX=4F02 BX=0101 CX=0000 DX=0000", false},
        {'G', 321, 201, "bios AX=4F02 BX=0101 CX=0000 DX=0000", false},
        // At most 320 wide or 200 high: the standard VGA, whatever was asked.
        {'G', 100, 100, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'G', 320, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'2', 640, 200, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'8', 100, 100, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        // Characters that name no adapter.
        {'H', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'?', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
        {'!', 640, 480, "bios AX=0013 BX=0000 CX=0000 DX=0000", false},
    };
    for (const Case& c : cases) {
        Recording_Platform platform;
        open(platform, c.format, c.width, c.height);
        const Lines log = platform.log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.mode_call) << c.format << " " << c.width << "x" << c.height;
        // Kinds 1 and 2 start with the same BIOS call, so the first line cannot tell them apart.
        // The sequencer write 0604 occurs only when the 360 x 480 program runs, which '8' uses as
        // well.
        EXPECT_EQ(has(log, "out_word 3C4 0604"), c.register_program)
            << c.format << " " << c.width << "x" << c.height;
        // The adapter is named only after detection, and none of these characters asks for it.
        EXPECT_EQ(printed(), "");
    }
}

// Which render pixels reach the screen, and where.
struct Drawn {
    int column, row;
    std::uint32_t address;
};

// Plots the render row by row in white and notes which pixels caused a screen write. The number of
// calls before each plot shows which calls belong to it; bank selection among them is passed over,
// and a pixel that is scaled away adds nothing.
std::vector<Drawn> plot_picture(Recording_Platform& platform, Pixel_Plotter& plotter, int width,
                                int height) {
    std::vector<Drawn> drawn;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const std::size_t before = platform.calls().size();
            plotter.plot_pixel(column, row, 255, 255, 255);
            for (std::size_t i = before; i < platform.calls().size(); ++i)
                if (platform.calls()[i].kind == Recording_Platform::Call::write_screen)
                    drawn.push_back({column, row, platform.calls()[i].where});
        }
    return drawn;
}

TEST_F(Display, ScalingDrawsEachScreenPixelFromTheFirstRenderPixelThatMapsToIt) {
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, '3', 800, 600);
    platform.clear_log();
    const std::vector<Drawn> drawn = plot_picture(platform, *plotter, 800, 600);
    // Every screen pixel is written exactly once, although the render has 480000 pixels for 307200
    // places.
    ASSERT_EQ(drawn.size(), 640u * 480u);

    // Column c goes to c * 640 / 800, rounded down. Columns 0 and 1 both map to 0, so 1 is
    // skipped; 5 and 6 both map to 4, so 6 is skipped. Rows shrink by the same 4 to 5, so one list
    // serves both.
    const std::vector<int> first_drawn = {0, 2, 3, 4, 5, 7, 8, 9, 10, 12};
    std::vector<int> columns, rows;
    for (const Drawn& d : drawn) {
        if (d.row == 0) columns.push_back(d.column);
        if (d.column == 0) rows.push_back(d.row);
    }
    EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + 10), first_drawn);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 10), first_drawn);
    EXPECT_EQ(columns.back(), 799);
    EXPECT_EQ(rows.back(), 599);

    // The n-th pixel drawn lands at screen offset n, through the banks.
    for (std::size_t n = 0; n < drawn.size(); ++n)
        ASSERT_EQ(drawn[n].address, 0xA0000 + (n & 0xFFFF)) << n;
    const Lines log = platform.log();
    // 307200 bytes spread over five banks, and interrupts are turned off once for each selection,
    // the first bank included.
    EXPECT_EQ(std::count(log.begin(), log.end(), "interrupts_off"), 5);
}

TEST_F(Display, RendersThatFitAreDrawnAtTheTopLeft) {
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, '2', 330, 250);
    platform.clear_log();
    const std::vector<Drawn> drawn = plot_picture(platform, *plotter, 330, 250);
    ASSERT_EQ(drawn.size(), 330u * 250u);
    // Four neighbouring columns share an address, so a row takes 360 / 4 = 90 bytes. The last
    // pixel lands at 249 * 90 + 82 = 22492.
    EXPECT_EQ(drawn.back().address, 0xA0000u + 249 * 90 + 329 / 4);
}

// Nothing is assumed about the bank at the start, so even bank 0 is selected before the first
// write. After that the ports are left alone until the bank changes.
TEST_F(Display, FirstPixelOnABankedAdapterSelectsABank) {
    struct Step {
        int column, row;
        Lines calls;
    };
    // The offset is row * 640 + column. 102 * 640 + 256 = 65536 is the first byte of bank 1; 479 *
    // 640 = 306560 is 4AD80h, which is bank 4 at AD80.
    const Step steps[] = {
        {0, 0, {"interrupts_off", "out_byte 3CD 40", "interrupts_on", "write A0000 FF"}},
        {1, 0, {"write A0001 FF"}},
        {255, 102, {"write AFFFF FF"}}, // offset 65535: still bank 0
        {256, 102, {"interrupts_off", "out_byte 3CD 49", "interrupts_on", "write A0000 FF"}},
        {257, 102, {"write A0001 FF"}},
        {0, 479, {"interrupts_off", "out_byte 3CD 64", "interrupts_on", "write AAD80 FF"}},
    };
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, '3', 640, 480);
    // The steps share one plotter and must run in this order, since each relies on the bank left
    // by the one before.
    for (const Step& step : steps) {
        const std::size_t before = platform.calls().size();
        plotter->plot_pixel(step.column, step.row, 255, 0, 0);
        EXPECT_EQ(platform.log(before), step.calls) << step.column << "," << step.row;
    }
}

TEST_F(Display, UnknownKindsDrawThroughTheWindowWithoutBankWrites) {
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, 'H', 400, 300);
    platform.clear_log();
    const std::vector<Drawn> drawn = plot_picture(platform, *plotter, 400, 300);
    // The 400 x 300 render shrinks to 320 x 200, which is 64000 bytes and fits in one bank.
    ASSERT_EQ(drawn.size(), 320u * 200u);
    for (std::size_t n = 0; n < drawn.size(); ++n)
        ASSERT_EQ(drawn[n].address, 0xA0000 + n);
    const Lines log = platform.log();
    // The selection is still made once for the first pixel, with interrupts off around it, but it
    // sends nothing to the ports.
    EXPECT_EQ(std::count(log.begin(), log.end(), "interrupts_off"), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("out_", 0) == 0; }),
              0);
}

TEST_F(Display, SimulatedSvgaWritesEachPixelIntoItsPlane) {
    struct Case {
        int column, row;
        Lines calls;
    };
    // The address is row * 90 + column / 4, and the mask is 1 shifted left by column % 4. Column 5
    // of row 1 gives 90 + 1 = 5Bh and mask 02; column 7 shares that byte with mask 08. The last
    // pixel, 479 * 90 + 89, is A8BFh.
    const Case cases[] = {
        {0, 0, {"out_word 3C4 0102", "write A0000 D5"}},
        {5, 1, {"out_word 3C4 0202", "write A005B D5"}},
        {7, 1, {"out_word 3C4 0802", "write A005B D5"}},
        {359, 479, {"out_word 3C4 0802", "write AA8BF D5"}},
    };
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, '2', 360, 480);
    for (const Case& c : cases) {
        const std::size_t before = platform.calls().size();
        plotter->plot_pixel(c.column, c.row, 0, 255, 0);
        EXPECT_EQ(platform.log(before), c.calls) << c.column << "," << c.row;
    }
}

TEST_F(Display, StandardVgaWritesLinearly) {
    Recording_Platform platform;
    Pixel_Plotter* plotter = open(platform, '1', 320, 200);
    const std::size_t before = platform.calls().size();
    plotter->plot_pixel(0, 0, 0, 0, 0);
    plotter->plot_pixel(319, 199, 100, 100, 100);
    // 199 * 320 + 319 = 63999, or F9FFh. The grey of 100 becomes colour 80h, one of the four greys
    // that the palette loads first.
    EXPECT_EQ(platform.log(before), (Lines{"write A0000 00", "write AF9FF 80"}));
}

TEST_F(Display, DetectionNamesTheAdapterThenPausesThreeSeconds) {
    struct Case {
        const char* chipset;
        Script script;
        std::string printed;
        std::string mode_call;
    };
    const std::string vga_mode = "bios AX=0013 BX=0000 CX=0000 DX=0000";
    const Case cases[] = {
        {"none", [](Recording_Platform&) {}, "VGA detected: (1) Standard VGA, with < 512K RAM\n",
         vga_mode},
        {"Trident", trident(0x03), "\nT0000\nVGA detected: (F) Trident SVGA, with >= 512K RAM\n",
         "bios AX=005D BX=0000 CX=0000 DX=0000"},
        {"Cirrus", cirrus(0x01), "VGA detected: (8) Video 7 Vega (Cirrus) VGA, with < 512K RAM\n",
         vga_mode},
        {"Video 7 with 256 KB", video_7(0x5637, 0x81),
         "VGA detected: (7) Video 7 SVGA, with < 512K RAM\n", vga_mode},
    };
    for (const Case& c : cases) {
        Recording_Platform platform;
        // Successive reads give 500, 501, 502 and 503, so the pause ends without real time
        // passing.
        platform.clock_from(500);
        c.script(platform);
        // A new sink for each case, because the fixture's own would gather the text of all of
        // them.
        Captured_Output output;
        Message_Sink* previous = set_message_sink(&output);
        open(platform, '0', 640, 480);
        set_message_sink(previous);
        EXPECT_EQ(output.out, c.printed) << c.chipset;

        // The clock is read after printing until it is three seconds on,
        // and then the mode is set; without 512 KB it is the 360 x 480 one.
        const Lines log = platform.log();
        const auto first_clock = std::find(log.begin(), log.end(), "clock");
        ASSERT_NE(first_clock, log.end()) << c.chipset;
        EXPECT_EQ(Lines(first_clock, first_clock + 5),
                  (Lines{"clock", "clock", "clock", "clock", c.mode_call}))
            << c.chipset;
        // The fourth read is the first to be three seconds past the first one.
        EXPECT_EQ(platform.calls()[first_clock - log.begin() + 3].value, 503u);
        // The text has a "<" only when less than 512 KB was found. Video 7 keeps its own name in
        // that case but still gets the 360 x 480 mode.
        EXPECT_EQ(has(log, "out_word 3C4 0604"), c.printed.find("<") != std::string::npos)
            << c.chipset;
    }
}

TEST_F(Display, VesaWindowMovesBySixtyFourKilobytesOfItsGranularity) {
    struct Case {
        int granularity_kb;
        std::string bank_1_call;
    };
    const Case cases[] = {
        {4, "bios AX=4F05 BX=0000 CX=0000 DX=0010"},
        {64, "bios AX=4F05 BX=0000 CX=0000 DX=0001"},
        {0, "bios AX=4F05 BX=0000 CX=0000 DX=0040"},
    };
    for (const Case& c : cases) {
        Recording_Platform platform;
        // Builds the script and applies it at once; the answers must be in place before opening
        // starts the detection.
        vesa(static_cast<std::uint8_t>(c.granularity_kb))(platform);
        Pixel_Plotter* plotter = open(platform, '0', 640, 480);
        const std::size_t before = platform.calls().size();
        // Offset 102 * 640 + 256 = 65536 is the start of bank 1, so DX shows the window step
        // itself: 10h for 4 KB, 1 for 64 KB and 40h for 0.
        plotter->plot_pixel(256, 102, 0, 0, 0);
        EXPECT_EQ(platform.log(before),
                  (Lines{"interrupts_off", c.bank_1_call, "interrupts_on", "write A0000 00"}))
            << c.granularity_kb;
    }
}

TEST_F(Display, CloseReturnsToTextMode) {
    Recording_Platform platform;
    open(platform, '1', 100, 100);
    // Drops the calls made by opening, so that the log holds only what closing does.
    platform.clear_log();
    close_display();
    EXPECT_EQ(platform.log(), Lines{"bios AX=0003 BX=0000 CX=0000 DX=0000"});
}

} // namespace
} // namespace orv::testing
