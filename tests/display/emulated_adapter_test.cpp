/*
 * Opens formats on the emulated adapter, plots pixels through the plotter that open() returns, and
 * reads back what its screen would show. Plotted colours end up as palette indices in frame(),
 * dac() gives the colour registers, and colours() joins the two. Other tests work beneath the
 * plotter, on detection and on raw port and BIOS calls. Graphics last until close_display(), after
 * which the frame has width 0.
 */
#include "display/emulated_adapter.h"

#include "display/detect.h"
#include "display/display_fixture.h"

#include <gtest/gtest.h>

namespace orv::testing {
namespace {

using EmulatedAdapter = Display_Fixture;

// A picture of eight colours whose palette indices are known, laid out so
// that any shift of a pixel along a line or a column changes its colour.
struct Shade {
    // Pixels are plotted by these components but compared by index; palette_test.cpp checks the
    // same eight pairs.
    int red, green, blue;
    std::uint8_t index;
};
constexpr Shade shades[8] = {
    {255, 0, 0, 255},     {255, 255, 255, 64},  {0, 0, 0, 0},     {0, 255, 0, 213},
    {100, 100, 100, 128}, {180, 180, 180, 192}, {127, 0, 0, 127}, {0, 0, 255, 234},
};
const Shade& shade_at(int x, int y) {
    // Since 3 and 8 share no factor, a shift of 1 to 7 either way lands on another entry: (0, 1)
    // takes shades[3] where (0, 0) takes shades[0]. A shift by 8 goes unseen.
    return shades[(x + 3 * y) % 8];
}

void plot_pattern(Pixel_Plotter& plotter, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Shade& s = shade_at(x, y);
            plotter.plot_pixel(x, y, s.red, s.green, s.blue);
        }
}

TEST_F(EmulatedAdapter, ShowsTheQuantisedPictureOnEveryKindItHas) {
    struct Case {
        const char* name;
        char format;
        Emulated_Adapter_Settings settings;
        int width, height;
        int screen_width, screen_height;
        int scale; // render pixels per screen pixel
        std::string printed;
    };
    // Detections that do not wait: the clock steps a second a read.
    const Emulated_Adapter_Settings vesa{true, 64, true}, vesa_4k{true, 4, true},
        plain_vga{false, 64, true};
    const std::string found_vesa =
        "VGA detected: (G) VESA Standard SVGA Adapter, with >= 512K RAM\n";
    const std::string found_vga = "VGA detected: (1) Standard VGA, with < 512K RAM\n";
    const Case cases[] = {
        {"standard VGA", '1', {}, 320, 200, 320, 200, 1, ""},
        {"360 x 480", '2', {}, 360, 480, 360, 480, 1, ""},
        {"VESA", 'G', {}, 640, 480, 640, 480, 1, ""},
        {"VESA detected", '0', vesa, 640, 480, 640, 480, 1, found_vesa},
        {"VESA of 4 KB granularity detected", '0', vesa_4k, 640, 480, 640, 480, 1, found_vesa},
        {"plain VGA detected: 360 x 480", '0', plain_vga, 360, 480, 360, 480, 1, found_vga},
        {"no such adapter", 'H', {}, 640, 400, 320, 200, 2, ""},
        {"Cirrus, scaled", '8', {}, 720, 960, 360, 480, 2, ""},
        {"VESA, scaled", 'G', {}, 1280, 960, 640, 480, 2, ""},
    };
    for (const Case& c : cases) {
        Emulated_Adapter adapter(c.settings);
        Captured_Output output;
        // Only what open() prints is captured, and the old sink is back before output goes out of
        // scope.
        Message_Sink* previous = set_message_sink(&output);
        Pixel_Plotter* plotter = open(adapter, c.format, c.width, c.height);
        set_message_sink(previous);
        EXPECT_EQ(output.out, c.printed) << c.name;
        plot_pattern(*plotter, c.width, c.height);

        const Indexed_Frame frame = adapter.frame();
        ASSERT_EQ(frame.width, c.screen_width) << c.name;
        ASSERT_EQ(frame.height, c.screen_height) << c.name;
        // The top left render pixel of each block must win. At scale 2 that is shades[(2x + 6y) %
        // 8], an even entry; the pixels beside and below it have odd entries and the diagonal one
        // lies 4 entries on, so taking another pixel counts as wrong.
        int wrong = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.pixels[static_cast<std::size_t>(y) * frame.width + x] !=
                    shade_at(x * c.scale, y * c.scale).index)
                    ++wrong;
        EXPECT_EQ(wrong, 0) << c.name;

        const std::array<Dac_Colour, 256> dac = adapter.dac();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(dac[i], palette_colour(static_cast<std::uint8_t>(i))) << c.name << " " << i;

        close_display();
        EXPECT_FALSE(adapter.graphics_shown()) << c.name;
        EXPECT_EQ(adapter.frame().width, 0) << c.name;
    }
}

TEST_F(EmulatedAdapter, ScreenColoursAreTheFrameSeenThroughTheDac) {
    Emulated_Adapter adapter;
    Pixel_Plotter* plotter = open(adapter, '1', 320, 200);
    plotter->plot_pixel(0, 0, 255, 255, 255);
    plotter->plot_pixel(1, 0, 100, 100, 100);
    plotter->plot_pixel(2, 0, 180, 180, 180);
    plotter->plot_pixel(3, 0, 255, 0, 0);
    const Rgb_Frame colours = adapter.colours();
    ASSERT_EQ(colours.width, 320);
    ASSERT_EQ(colours.height, 200);
    // DAC components have 6 bits and are stretched by 255 / 63. Grey 100 has index 128, whose
    // registers hold 31, and 31 * 255 / 63 = 125.48 shows as 125. Pixel 4 was never plotted and
    // stays black.
    EXPECT_EQ(colours.pixels[0], (Rgb{255, 255, 255}));
    EXPECT_EQ(colours.pixels[1], (Rgb{125, 125, 125}));
    EXPECT_EQ(colours.pixels[2], (Rgb{194, 194, 194}));
    EXPECT_EQ(colours.pixels[3], (Rgb{255, 0, 20})); // step 63 of the hue circle
    EXPECT_EQ(colours.pixels[4], (Rgb{0, 0, 0}));
}

TEST_F(EmulatedAdapter, DetectionFindsOnlyTheVesaAdapterAndAbsentHardwareOtherwise) {
    struct Case {
        Emulated_Adapter_Settings settings;
        int kind;
        bool has_512k;
        int window_step;
    };
    // The window step is 64 KB over the granularity: 64 / 4 = 16.
    const Case cases[] = {
        {{true, 64, true}, 23, true, 1},
        {{true, 4, true}, 23, true, 16},
        {{false, 64, true}, 1, false, 1}, // every other probe finds nothing
    };
    for (const Case& c : cases) {
        Emulated_Adapter adapter(c.settings);
        const Detection found = detect_adapter(adapter);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.has_512k, c.has_512k);
        EXPECT_EQ(found.window_step, c.window_step);
        EXPECT_FALSE(adapter.graphics_shown());
    }
}

TEST_F(EmulatedAdapter, ModesItDoesNotHaveLeaveTheTextScreen) {
    for (char format : {'3', '5', '7', '9', 'A', 'D', 'E', 'F'}) {
        Emulated_Adapter adapter;
        open(adapter, format, 640, 480);
        EXPECT_FALSE(adapter.graphics_shown()) << format;
    }
}

TEST_F(EmulatedAdapter, CrtcTimingRegistersStayLockedUntilUnprotected) {
    Emulated_Adapter adapter;
    Video_Registers mode_13h{0x0013, 0, 0, 0};
    adapter.bios_video_call(mode_13h, nullptr);
    // The low byte selects register 01h and the high byte is its data: 59h is 89, one less than
    // the count of clocks. At 4 pixels a clock, 90 clocks make 360 pixels and the 80 of mode 13h
    // make 320, so an unchanged width shows that the write was dropped.
    adapter.out_word(0x3D4, 0x5901); // 90 character clocks
    EXPECT_EQ(adapter.frame().width, 320);
    // Bit 7 of register 11h guards registers 00h to 07h. The index goes first, because both the
    // read and the write of 3D5h reach the register it names; the mask clears the guard and keeps
    // the other bits.
    adapter.out_byte(0x3D4, 0x11);
    adapter.out_byte(0x3D5, adapter.in_byte(0x3D5) & 0x7F);
    adapter.out_word(0x3D4, 0x5901);
    EXPECT_EQ(adapter.frame().width, 360);
}

TEST_F(EmulatedAdapter, WatcherLearnsWhenGraphicsStartAndEnd) {
    struct Recorder : Screen_Watcher {
        std::vector<bool> modes;
        void graphics_mode(bool on) override { modes.push_back(on); }
    };
    for (char format : {'1', '2', 'G'}) {
        Emulated_Adapter adapter;
        Recorder recorder;
        // Set before open() so that the first change is heard. Comparing the whole list also
        // catches a notice sent twice.
        adapter.set_watcher(&recorder);
        open(adapter, format, 640, 480);
        EXPECT_EQ(recorder.modes, std::vector<bool>{true}) << format;
        close_display();
        EXPECT_EQ(recorder.modes, (std::vector<bool>{true, false})) << format;
        // recorder is declared after adapter and so destroyed first; detaching it leaves the
        // adapter no pointer to a dead watcher.
        adapter.set_watcher(nullptr);
    }
}

} // namespace
} // namespace orv::testing
