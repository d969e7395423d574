#include "display/display.h"

#include "core/messages.h"
#include "core/options.h"
#include "display/adapter.h"
#include "display/detect.h"
#include "display/emulated_adapter.h"
#include "display/palette.h"
#include "display/terminal_view.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace orv {

namespace {

constexpr std::uint8_t NO_BANK = 255;

// The display is one per process and serial: open, plot line by line, close.
struct Display_State {
    Video_Platform* hardware = nullptr;
    int kind = STANDARD_VGA;
    int render_width = 0, render_height = 0;
    Screen_Size screen{640, 480};
    std::uint8_t bank = NO_BANK;
    int window_step = 1;
    bool has_512k = false;
    int screen_row = -1;          // of the pixel last drawn
    int previous_screen_row = -1; // of the line before
    int last_screen_column = -1;  // on the current line
};

Display_State state;
Video_Platform* chosen_platform = nullptr;

Video_Platform& platform() {
    if (chosen_platform) return *chosen_platform;
    // Built on first use and kept to the end, so that the terminal view can
    // give the terminal back at exit if the display was never closed.
    static Emulated_Adapter adapter;
    static const std::unique_ptr<Terminal_View> view = Terminal_View::for_standard_output(adapter);
    return adapter;
}

class Display_Plotter : public Pixel_Plotter {
public:
    void plot_pixel(int column, int row, int red, int green, int blue) override {
        orv::plot_pixel(column, row, red, green, blue);
    }
};

Display_Plotter plotter;

constexpr std::int64_t DETECTION_PAUSE_SECONDS = 3;

// Detection names the adapter and then gives the user time to read it.
int detected_kind(Video_Platform& hw) {
    const Detection found = detect_adapter(hw);
    state.has_512k = found.has_512k;
    state.window_step = found.window_step;
    print_message(Stream::out, "VGA detected: %s, with %s 512K RAM\n", adapter_name(found.kind),
                  found.has_512k ? ">=" : "<");
    std::fflush(stdout);
    const std::int64_t start = hw.clock_seconds();
    while (hw.clock_seconds() - start < DETECTION_PAUSE_SECONDS)
        continue;
    return found.has_512k ? found.kind : SIMULATED_SVGA;
}

// The screen position a render position maps to, or -1 when an earlier
// render position already drew it.
int scaled(int position, int render_size, int screen_size, int last_drawn) {
    if (render_size <= screen_size) return position;
    const int at =
        static_cast<int>(std::floor(position / (static_cast<double>(render_size) / screen_size)));
    return at > last_drawn ? at : -1;
}

} // namespace

Video_Platform* set_video_platform(Video_Platform* replacement) {
    Video_Platform* previous = chosen_platform;
    chosen_platform = replacement;
    state = Display_State{}; // nothing is open on the new hardware
    return previous;
}

Pixel_Plotter* open_display(int width, int height) {
    Video_Platform& hw = platform();
    state = Display_State{};
    state.hardware = &hw;
    state.render_width = width;
    state.render_height = height;

    const char format = options().display_format;
    int kind = format == '0' ? detected_kind(hw) : format - '0';
    if (kind == VIDEO_7_VEGA) kind = SIMULATED_SVGA;
    if (height <= 200 || width <= 320) kind = STANDARD_VGA;
    state.kind = kind;

    state.screen = set_mode(hw, kind);
    load_palette(hw);
    return &plotter;
}

void plot_pixel(int column, int row, int red, int green, int blue) {
    Display_State& s = state;
    if (!s.hardware) return; // not open
    if (column == 0) {
        s.last_screen_column = -1;
        s.previous_screen_row = s.screen_row;
    }

    const int y = scaled(row, s.render_height, s.screen.height, s.previous_screen_row);
    if (y < 0) return;
    if (s.render_height > s.screen.height) s.screen_row = y;
    const int x = scaled(column, s.render_width, s.screen.width, s.last_screen_column);
    if (x < 0) return;
    if (s.render_width > s.screen.width) s.last_screen_column = x;

    const std::uint8_t index = palette_index(red, green, blue);
    Video_Platform& hw = *s.hardware;
    switch (s.kind) {
    case STANDARD_VGA:
        hw.write_screen_byte(GRAPHICS_WINDOW + static_cast<std::uint32_t>(y * 320 + x), index);
        break;
    case SIMULATED_SVGA:
        // Four pixels side by side lie in the four planes at one address.
        hw.out_word(0x3C4, make_word(static_cast<std::uint8_t>(1 << (x & 3)), 0x02));
        hw.write_screen_byte(GRAPHICS_WINDOW + static_cast<std::uint32_t>(y * 90 + x / 4), index);
        break;
    default: {
        const std::uint32_t offset = static_cast<std::uint32_t>(y) * s.screen.width + x;
        const std::uint8_t bank = static_cast<std::uint8_t>(offset >> 16);
        if (bank != s.bank) {
            hw.interrupts_off();
            s.bank = bank;
            select_bank(hw, s.kind, bank, s.window_step);
            hw.interrupts_on();
        }
        hw.write_screen_byte(GRAPHICS_WINDOW + (offset & 0xFFFF), index);
        break;
    }
    }
}

void close_display() {
    Video_Registers regs;
    regs.ax = 0x0003; // 80 x 25 text
    (state.hardware ? *state.hardware : platform()).bios_video_call(regs, nullptr);
}

} // namespace orv
