/*
 * Puts a VGA-family adapter into a 256-colour mode, fills its colour registers and moves the 64 KB
 * window over video memory, all through the Video_Platform passed in. The kind number picks the
 * BIOS mode from a table and later the bank-switching sequence of that chip. A caller sets the
 * mode first, loads the palette, then selects a bank whenever the next pixel lies outside the
 * mapped one. Nothing here remembers which bank is mapped, so the caller has to.
 */
#include "display/adapter.h"

#include "display/palette.h"

#include <array>

namespace orv {

namespace {

constexpr std::uint16_t SEQUENCER = 0x3C4, SEQUENCER_DATA = 0x3C5;
constexpr std::uint16_t GRAPHICS = 0x3CE, GRAPHICS_DATA = 0x3CF;
constexpr std::uint16_t CRTC = 0x3D4, CRTC_DATA = 0x3D5;
constexpr std::uint16_t MISC_WRITE = 0x3C2, MISC_READ = 0x3CC;

// Indexed directly by kind, so the empty entries must stay: '9' - '0' is 9 but 'A' - '0' is 17,
// which leaves 10..16 without an adapter.
constexpr std::array<const char*, 24> names = {
    "",
    "(1) Standard VGA",
    "(2) Simulated SVGA",
    "(3) Tseng Labs 3000 SVGA",
    "(4) Tseng Labs 4000 SVGA",
    "(5) AT&T VDC600 SVGA",
    "(6) Oak Technologies SVGA",
    "(7) Video 7 SVGA",
    "(8) Video 7 Vega (Cirrus) VGA",
    "(9) Paradise SVGA",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "(A) Ahead Systems Ver. A SVGA",
    "(B) Ahead Systems Ver. B SVGA",
    "(C) Chips & Technologies SVGA",
    "(D) ATI SVGA",
    "(E) Everex SVGA",
    "(F) Trident SVGA",
    "(G) VESA Standard SVGA Adapter",
};

struct Mode_Row {
    int kind;
    std::uint16_t ax, bx;
    Screen_Size screen;
};

// VIDEO_7_VEGA has no row and would get 320 x 200; open_display turns it into SIMULATED_SVGA
// before calling set_mode.
constexpr Mode_Row mode_rows[] = {
    {STANDARD_VGA, 0x0013, 0, {320, 200}},
    {SIMULATED_SVGA, 0x0013, 0, {360, 480}},
    {TSENG_3000, 0x002E, 0, {640, 480}},
    {TSENG_4000, 0x002E, 0, {640, 480}},
    {ATT_VDC600, 0x005E, 0, {640, 400}},
    {OAK, 0x0053, 0, {640, 480}},
    {VIDEO_7, 0x6F05, 0x0067, {640, 480}},
    {PARADISE, 0x005F, 0, {640, 480}},
    {AHEAD_A, 0x0061, 0, {640, 480}},
    {AHEAD_B, 0x0061, 0, {640, 480}},
    {CHIPS_TECHNOLOGIES, 0x0079, 0, {640, 480}},
    {ATI, 0x0062, 0, {640, 480}},
    {EVEREX, 0x0070, 0x0030, {640, 480}},
    {TRIDENT, 0x005D, 0, {640, 480}},
    {VESA, 0x4F02, 0x0101, {640, 480}},
};

constexpr Mode_Row no_adapter = {0, 0x0013, 0, {320, 200}};

// The CRTC timing of 360 x 480: index and value.
constexpr std::uint8_t crtc_360x480[][2] = {
    {0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
    {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAC}, {0x12, 0xDF},
    {0x13, 0x2D}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3},
};

// Bytes per plane of the 360 x 480 screen.
constexpr std::uint32_t UNCHAINED_PLANE_BYTES = 360 / 4 * 480;

// Mode 13h must already be set, since the registers not written here keep its values. A word sent
// to an index port has the register number in its low byte and the value in its high byte: 0604h
// stores 06h in sequencer register 4.
void unchain_360x480(Video_Platform& hw) {
    // Chain-4 off, so that each plane holds every fourth pixel; write all planes.
    hw.out_word(SEQUENCER, 0x0604);
    hw.out_word(SEQUENCER, 0x0F02);
    for (std::uint32_t i = 0; i < UNCHAINED_PLANE_BYTES; ++i)
        hw.write_screen_byte(GRAPHICS_WINDOW + i, 0);

    // The 28 MHz dot clock needs a synchronous reset around the change.
    hw.out_word(SEQUENCER, 0x0100);
    hw.out_byte(MISC_WRITE, 0xE7);
    hw.out_word(SEQUENCER, 0x0300);

    // CRTC registers 0..7 are write-protected until bit 7 of register 11h clears.
    hw.out_byte(CRTC, 0x11);
    const std::uint8_t protect = hw.in_byte(CRTC_DATA);
    hw.out_byte(CRTC_DATA, protect & 0x7F);

    // Register 11h must come after 0..7 in the table: its value ACh has bit 7 set and turns the
    // write protection back on.
    for (const auto& reg : crtc_360x480)
        hw.out_word(CRTC, make_word(reg[1], reg[0]));
}

// Bank 3 gives 33h. The port holds two four-bit bank fields, and both get the same bank so that
// reads and writes reach the same memory.
std::uint8_t both_nibbles(std::uint8_t bank) {
    return static_cast<std::uint8_t>(((bank & 0x0F) << 4) | (bank & 0x0F));
}

} // namespace

const char* adapter_name(int kind) {
    return kind >= 0 && kind < static_cast<int>(names.size()) ? names[kind] : "";
}

Screen_Size set_mode(Video_Platform& hw, int kind) {
    const Mode_Row* row = &no_adapter;
    for (const Mode_Row& candidate : mode_rows)
        if (candidate.kind == kind) row = &candidate;

    Video_Registers regs;
    regs.ax = row->ax;
    regs.bx = row->bx;
    hw.bios_video_call(regs, nullptr);
    if (kind == SIMULATED_SVGA) unchain_360x480(hw);
    return row->screen;
}

void load_palette(Video_Platform& hw) {
    auto load = [&hw](std::uint8_t index) {
        const Dac_Colour c = palette_colour(index);
        Video_Registers regs;
        regs.ax = 0x1010;
        regs.bx = index;
        regs.dx = make_word(c.red, 0);
        regs.cx = make_word(c.green, c.blue);
        hw.bios_video_call(regs, nullptr);
    };
    for (int grey : {0, 64, 128, 192})
        load(static_cast<std::uint8_t>(grey));
    // Four greys plus 63 steps in four groups make 4 + 252 = 256, so each index is loaded once;
    // the highest is 192 + 63 = 255.
    for (int step = 1; step <= 63; ++step)
        for (int group : {0, 64, 128, 192})
            load(static_cast<std::uint8_t>(group + step));
}

// Expects interrupts to be off, as plot_pixel arranges: several chips need an index write followed
// by a data access, and a handler using the same port in between would redirect that access.
void select_bank(Video_Platform& hw, int kind, std::uint8_t b, int window_step) {
    auto byte = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
    switch (kind) {
    case TSENG_3000:
        hw.out_byte(0x3CD, byte(0x40 | ((b & 7) << 3) | (b & 7)));
        break;
    case TSENG_4000:
        hw.out_byte(0x3BF, 0x03);
        hw.out_byte(0x3D8, 0xA0);
        hw.out_byte(0x3CD, both_nibbles(b));
        break;
    case ATT_VDC600:
        hw.out_word(GRAPHICS, 0x050F);
        hw.out_byte(GRAPHICS, 0x09);
        hw.out_byte(GRAPHICS_DATA, byte(b << 4));
        break;
    case OAK:
        hw.out_byte(0x3DF, both_nibbles(b));
        break;
    // The bank number is split over three registers: bit 0 goes to F9h, bits 2 and 3 go twice into
    // F6h, and bit 1 becomes bit 5 of the miscellaneous output. Bank 6 gives 0, 5 and a set bit 5.
    case VIDEO_7: {
        hw.out_word(SEQUENCER, 0xEA06);
        hw.out_word(SEQUENCER, make_word(b & 1, 0xF9));
        const std::uint8_t w = byte((b & 0x0C) | ((b & 0x0C) >> 2));
        hw.out_word(SEQUENCER, make_word(w, 0xF6));
        const std::uint8_t r = hw.in_byte(SEQUENCER_DATA);
        hw.out_word(SEQUENCER, make_word(byte((r & 0xF0) | w), 0xF6));
        const std::uint8_t m = hw.in_byte(MISC_READ);
        hw.out_byte(MISC_WRITE, byte((m & 0xDF) | ((b & 2) << 4)));
        break;
    }
    case PARADISE:
        hw.out_word(GRAPHICS, 0x050F);
        hw.out_word(GRAPHICS, make_word(byte(b << 4), 0x09));
        break;
    case AHEAD_A: {
        hw.out_word(GRAPHICS, 0x200F);
        std::uint8_t m = hw.in_byte(MISC_READ) & 0xDF;
        if (b & 1) m |= 0x20;
        hw.out_byte(MISC_WRITE, m);
        hw.out_byte(GRAPHICS_DATA, 0x00);
        const std::uint8_t r = hw.in_byte(0x3D0);
        hw.out_word(GRAPHICS_DATA, make_word(byte((b >> 1) | (r & 0xF8)), 0x00));
        break;
    }
    case AHEAD_B:
        hw.out_word(GRAPHICS, 0x200F);
        hw.out_word(GRAPHICS_DATA, make_word(byte((b << 4) | b), 0x0D));
        break;
    case CHIPS_TECHNOLOGIES:
        hw.out_word(0x46E8, 0x001E);
        hw.out_word(0x103, 0x0080);
        hw.out_word(0x46E8, 0x000E);
        hw.out_word(0x3D6, make_word(byte(b << 2), 0x10));
        break;
    case ATI: {
        hw.out_byte(0x1CE, 0xB2);
        const std::uint8_t r = hw.in_byte(0x1CF);
        hw.out_word(0x1CE, make_word(byte((b << 1) | (r & 0xE1)), 0xB2));
        break;
    }
    case EVEREX: {
        hw.out_byte(SEQUENCER, 0x08);
        std::uint8_t r = hw.in_byte(SEQUENCER_DATA);
        // Bank bit 0 becomes bit 7 of sequencer register 8. Bank bit 1 goes inverted into bit 5 of
        // the miscellaneous output below, so bank 2 clears both.
        r = (b & 1) ? (r | 0x80) : (r & 0x7F);
        hw.out_word(SEQUENCER, make_word(r, 0x08));
        std::uint8_t m = hw.in_byte(MISC_READ) & 0xDF;
        if (!(b & 2)) m |= 0x20;
        hw.out_byte(MISC_WRITE, m);
        break;
    }
    case TRIDENT: {
        hw.out_byte(GRAPHICS, 0x06);
        const std::uint8_t r = hw.in_byte(GRAPHICS_DATA);
        hw.out_word(GRAPHICS, make_word(r | 4, 0x06));
        hw.out_byte(SEQUENCER, 0x0B);
        // The register takes the bank with bit 1 inverted: bank 0 is written as 2 and bank 3 as 1.
        hw.out_word(SEQUENCER, make_word(b ^ 2, 0x0E));
        break;
    }
    case VESA: {
        Video_Registers regs;
        regs.ax = 0x4F05;
        regs.bx = 0x0000; // set window A
        // The BIOS counts positions in units of its granularity. With 4 KB units window_step is
        // 16, so bank 3 becomes position 48.
        regs.dx = static_cast<std::uint16_t>(b * window_step);
        hw.bios_video_call(regs, nullptr);
        break;
    }
    default:
        break; // no bank register: the window holds the whole screen
    }
}

} // namespace orv
