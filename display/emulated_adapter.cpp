/*
 * Imitates a VGA with an optional VESA BIOS closely enough for the display code to run on it. BIOS
 * calls and port writes change arrays of register values; those values decide where a screen write
 * lands in memory_ and, when a frame is read back, what size and start the picture has. One mutex
 * guards registers, memory and palette: the public calls take it, and the private helpers that
 * touch this state rely on it being held. The watcher is told of a switch between text and
 * graphics only after the lock is released.
 */
#include "display/emulated_adapter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace orv {

namespace {

constexpr std::size_t VIDEO_MEMORY = 1024 * 1024;
constexpr std::size_t ROM_SIZE = 32 * 1024;
constexpr std::uint8_t ABSENT = 0xFF; // an undriven bus reads all ones

constexpr std::uint16_t VESA_MODE_640X480 = 0x0101;
constexpr int VESA_WIDTH = 640, VESA_HEIGHT = 480;
constexpr std::uint32_t VESA_WINDOW_SIZE = 64 * 1024;

// The register values the BIOS programs for its two modes.
struct Register_Set {
    std::array<std::uint8_t, 5> sequencer;
    std::array<std::uint8_t, 9> graphics;
    std::array<std::uint8_t, 25> crtc;
    std::uint8_t misc_output;
};

// Graphics register 6 is 0Eh: bit 0 is clear, which means text, and bits 2 and 3 select map 3, the
// CPU window at B8000h.
constexpr Register_Set text_80x25 = {
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    0x67,
};

// Graphics register 6 is 05h: graphics, with a 64 KB window at A0000h. Bit 3 of sequencer register
// 4 turns chain-4 on.
constexpr Register_Set graphics_320x200 = {
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    0x63,
};

// Offsets in the ROM of what the VESA information block points at.
constexpr std::uint16_t ROM_OEM_NAME = 0x0060;
constexpr std::uint16_t ROM_MODE_LIST = 0x0100;
constexpr char OEM_NAME[] = "ORV emulated VGA";

void put16(Bios_Buffer& buffer, std::size_t at, std::uint16_t value) {
    buffer[at] = low_byte(value);
    buffer[at + 1] = high_byte(value);
}

void put_far_pointer(Bios_Buffer& buffer, std::size_t at, std::uint16_t segment,
                     std::uint16_t offset) {
    put16(buffer, at, offset);
    put16(buffer, at + 2, segment);
}

// Scales 0..63 to 0..255, and adding 31 rounds to the nearest value: 32 gives 8191 / 63 = 130, and
// 63 gives 255.
std::uint8_t dac_to_8_bits(std::uint8_t component) {
    return static_cast<std::uint8_t>((component * 255 + 31) / 63);
}

} // namespace

Emulated_Adapter::Emulated_Adapter(Emulated_Adapter_Settings settings)
    : settings_(settings), memory_(VIDEO_MEMORY, 0), rom_(ROM_SIZE, 0) {
    // An option ROM header, a name, and the VESA mode list.
    rom_[0] = 0x55;
    rom_[1] = 0xAA;
    rom_[2] = static_cast<std::uint8_t>(ROM_SIZE / 512);
    std::memcpy(&rom_[ROM_OEM_NAME], OEM_NAME, sizeof OEM_NAME);
    // The word FFFFh ends the list, so a reader needs no count.
    const std::uint8_t modes[] = {low_byte(VESA_MODE_640X480), high_byte(VESA_MODE_640X480), 0xFF,
                                  0xFF};
    std::memcpy(&rom_[ROM_MODE_LIST], modes, sizeof modes);

    sequencer_ = text_80x25.sequencer;
    graphics_ = text_80x25.graphics;
    crtc_ = text_80x25.crtc;
    misc_output_ = text_80x25.misc_output;
}

void Emulated_Adapter::set_watcher(Screen_Watcher* watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = watcher;
}

// Callers hold the lock. Graphics can be entered through the BIOS or by a plain port write to
// graphics register 6, so the answer is worked out from the registers each time.
bool Emulated_Adapter::in_graphics() const {
    return vesa_mode_ || (graphics_[6] & 0x01);
}

bool Emulated_Adapter::graphics_shown() const {
    std::lock_guard lock(mutex_);
    return in_graphics();
}

// Call it without the lock, with the state read before the change. Only a difference is reported,
// so a palette load or a mode change from graphics to graphics stays silent. The pointer is copied
// under the lock, so a watcher replaced at that moment can still receive this one call.
void Emulated_Adapter::tell_watcher(bool was_graphics) {
    Screen_Watcher* watcher;
    bool now;
    {
        std::lock_guard lock(mutex_);
        watcher = watcher_;
        now = in_graphics();
    }
    // Outside the lock: the watcher reads the frame.
    if (watcher && now != was_graphics) watcher->graphics_mode(now);
}

// Bit 7 of the mode asks to keep the memory: 93h is mode 13h without clearing. The DAC and the
// selected register indexes stay as they are. Callers hold the lock.
void Emulated_Adapter::set_standard_mode(std::uint8_t mode) {
    const bool keep_memory = (mode & 0x80) != 0;
    const Register_Set* set = nullptr;
    switch (mode & 0x7F) {
    case 0x03:
        set = &text_80x25;
        break;
    case 0x13:
        set = &graphics_320x200;
        break;
    default:
        return; // a mode this adapter does not have: nothing happens
    }
    sequencer_ = set->sequencer;
    graphics_ = set->graphics;
    crtc_ = set->crtc;
    misc_output_ = set->misc_output;
    vesa_mode_ = false;
    window_ = 0;
    if (!keep_memory) std::fill(memory_.begin(), memory_.end(), 0);
    changed();
}

// AL = 4Fh on return says the function exists; AH is 0 for success and 1 for failure. Callers hold
// the lock.
void Emulated_Adapter::vesa_call(Video_Registers& regs, Bios_Buffer* buffer) {
    constexpr std::uint16_t DONE = 0x004F, FAILED = 0x014F;
    const std::uint32_t granularity =
        static_cast<std::uint32_t>(settings_.window_granularity_kb) * 1024;
    switch (low_byte(regs.ax)) {
    case 0x00: { // controller information
        if (!buffer) {
            regs.ax = FAILED;
            return;
        }
        buffer->fill(0);
        std::memcpy(buffer->data(), "VESA", 4);
        put16(*buffer, 4, 0x0102);
        put_far_pointer(*buffer, 6, VIDEO_ROM >> 4, ROM_OEM_NAME);
        put_far_pointer(*buffer, 14, VIDEO_ROM >> 4, ROM_MODE_LIST);
        put16(*buffer, 18, static_cast<std::uint16_t>(VIDEO_MEMORY / (64 * 1024)));
        regs.ax = DONE;
        return;
    }
    case 0x01: { // mode information
        if (!buffer || (regs.cx & 0x3FFF) != VESA_MODE_640X480) {
            regs.ax = FAILED;
            return;
        }
        buffer->fill(0);
        put16(*buffer, 0x00, 0x001B); // supported, colour graphics, no BIOS text output
        (*buffer)[0x02] = 0x07;       // window A exists, readable, writable
        put16(*buffer, 0x04, static_cast<std::uint16_t>(settings_.window_granularity_kb));
        put16(*buffer, 0x06, VESA_WINDOW_SIZE / 1024);
        put16(*buffer, 0x08, GRAPHICS_WINDOW >> 4);
        put16(*buffer, 0x10, VESA_WIDTH);
        put16(*buffer, 0x12, VESA_WIDTH);
        put16(*buffer, 0x14, VESA_HEIGHT);
        (*buffer)[0x16] = 8; // character cell
        (*buffer)[0x17] = 16;
        (*buffer)[0x18] = 1; // planes
        (*buffer)[0x19] = 8; // bits per pixel
        (*buffer)[0x1A] = 1; // banks
        (*buffer)[0x1B] = 4; // packed pixel
        (*buffer)[0x1D] = static_cast<std::uint8_t>(VIDEO_MEMORY / (VESA_WIDTH * VESA_HEIGHT) - 1);
        (*buffer)[0x1E] = 1;
        regs.ax = DONE;
        return;
    }
    case 0x02: { // set mode
        const std::uint16_t mode = regs.bx & 0x3FFF;
        if (regs.bx & 0x4000) { // no linear frame buffer
            regs.ax = FAILED;
        } else if (mode == VESA_MODE_640X480) {
            // Bit 15 asks to keep the memory and becomes bit 7 of the standard mode, so 8101h
            // leads to 93h. The mode 13h registers are still needed under VESA, because memory_at
            // takes the window address from them.
            set_standard_mode(static_cast<std::uint8_t>(0x13 | (regs.bx & 0x8000 ? 0x80 : 0)));
            // Must follow set_standard_mode, which clears this flag.
            vesa_mode_ = true;
            regs.ax = DONE;
        } else if (mode == 0x03 || mode == 0x13) {
            set_standard_mode(static_cast<std::uint8_t>(mode | (regs.bx & 0x8000 ? 0x80 : 0)));
            regs.ax = DONE;
        } else {
            regs.ax = FAILED;
        }
        return;
    }
    case 0x03: // current mode
        regs.bx = vesa_mode_ ? VESA_MODE_640X480 : (in_graphics() ? 0x13 : 0x03);
        regs.ax = DONE;
        return;
    case 0x05: { // window control: window A only
        const std::uint8_t window = low_byte(regs.bx);
        if (window != 0) {
            regs.ax = FAILED;
        } else if (high_byte(regs.bx) == 0x01) {
            regs.dx = window_;
            regs.ax = DONE;
        } else if (high_byte(regs.bx) == 0x00 &&
                   static_cast<std::uint64_t>(regs.dx) * granularity < VIDEO_MEMORY) {
            // The position has to start inside video memory: with 4 KB granularity 255 is
            // accepted, while 256 would start at exactly 1 MB and is refused.
            window_ = regs.dx;
            regs.ax = DONE;
        } else {
            regs.ax = FAILED;
        }
        return;
    }
    default:
        return; // not a function of this extension: AL does not come back as 4Fh
    }
}

void Emulated_Adapter::bios_video_call(Video_Registers& regs, Bios_Buffer* buffer) {
    bool was_graphics;
    {
        std::lock_guard lock(mutex_);
        was_graphics = in_graphics();
        if (high_byte(regs.ax) == 0x00) {
            set_standard_mode(low_byte(regs.ax));
        } else if (regs.ax == 0x1010) { // set one DAC register
            dac_[low_byte(regs.bx)] = {static_cast<std::uint8_t>(high_byte(regs.dx) & 0x3F),
                                       static_cast<std::uint8_t>(high_byte(regs.cx) & 0x3F),
                                       static_cast<std::uint8_t>(low_byte(regs.cx) & 0x3F)};
            changed();
        } else if (high_byte(regs.ax) == 0x4F && settings_.vesa_bios) {
            vesa_call(regs, buffer);
        }
        // Any other function is not in this BIOS: the registers come back as they went in.
    }
    tell_watcher(was_graphics);
}

void Emulated_Adapter::write_port(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x3C2:
        misc_output_ = value;
        break;
    case 0x3C4:
        sequencer_index_ = value;
        break;
    case 0x3C5:
        // An index beyond the registers held here is remembered, but its data is dropped, and
        // in_byte returns FFh for it.
        if (sequencer_index_ < sequencer_.size()) sequencer_[sequencer_index_] = value;
        break;
    case 0x3CE:
        graphics_index_ = value;
        break;
    case 0x3CF:
        if (graphics_index_ < graphics_.size()) graphics_[graphics_index_] = value;
        break;
    case 0x3D4:
        crtc_index_ = value;
        break;
    case 0x3D5:
        if (crtc_index_ >= crtc_.size()) break;
        // Bit 7 of register 11h protects registers 0..7, all but bit 4 of register 7.
        if (crtc_index_ <= 7 && (crtc_[0x11] & 0x80)) {
            if (crtc_index_ == 7)
                crtc_[7] = static_cast<std::uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
        } else {
            // Register 11h is outside the protected range, so a program can clear its bit 7 here
            // and then write registers 0..7.
            crtc_[crtc_index_] = value;
        }
        break;
    default:
        return; // no such port
    }
    changed();
}

void Emulated_Adapter::out_byte(std::uint16_t port, std::uint8_t value) {
    bool was_graphics;
    {
        std::lock_guard lock(mutex_);
        was_graphics = in_graphics();
        write_port(port, value);
    }
    tell_watcher(was_graphics);
}

void Emulated_Adapter::out_word(std::uint16_t port, std::uint16_t value) {
    bool was_graphics;
    {
        std::lock_guard lock(mutex_);
        was_graphics = in_graphics();
        // The low byte goes first: 0604h to 3C4h selects register 4, then stores 06h through 3C5h.
        // One lock covers both writes, so no other thread can change the index between them.
        write_port(port, low_byte(value));
        write_port(static_cast<std::uint16_t>(port + 1), high_byte(value));
    }
    tell_watcher(was_graphics);
}

std::uint8_t Emulated_Adapter::in_byte(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    switch (port) {
    case 0x3CC:
        return misc_output_;
    case 0x3C4:
        return sequencer_index_;
    case 0x3C5:
        return sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : ABSENT;
    case 0x3CE:
        return graphics_index_;
    case 0x3CF:
        return graphics_index_ < graphics_.size() ? graphics_[graphics_index_] : ABSENT;
    case 0x3D4:
        return crtc_index_;
    case 0x3D5:
        return crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : ABSENT;
    default:
        // Ports of other chips read as FFh, which makes their probes fail: probe_tseng, for
        // example, expects AAh back from 3CDh.
        return ABSENT;
    }
}

// Turns a CPU address into an index into memory_, or -1 when nothing answers there or the plane is
// masked off for a write. Callers hold the lock. In each layout the pixels end up in screen order,
// which lets frame() read them all the same way. Unchained, pixel 5 of the top row is address 1 in
// plane 1, and 1 x 4 + 1 = 5. The other layouts ignore plane.
long Emulated_Adapter::memory_at(std::uint32_t address, int plane, bool writing) const {
    // The memory map select of graphics register 6 places the CPU window.
    static constexpr std::uint32_t bases[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr std::uint32_t sizes[4] = {0x20000, 0x10000, 0x8000, 0x8000};
    const int map = (graphics_[6] >> 2) & 3;
    if (address < bases[map] || address - bases[map] >= sizes[map]) return -1;
    const std::uint32_t a = address - bases[map];

    std::uint64_t at;
    if (vesa_mode_) {
        if (a >= VESA_WINDOW_SIZE) return -1;
        at = static_cast<std::uint64_t>(window_) * settings_.window_granularity_kb * 1024 + a;
    } else if ((sequencer_[4] & 0x08) || !(sequencer_[4] & 0x04)) {
        // Chain-4 (and the odd/even text layout): the address picks the plane.
        if (writing && !(sequencer_[2] & (1 << (a & 3)))) return -1;
        at = a;
    } else {
        // Unchained: one address holds a byte in each of the four planes.
        at = static_cast<std::uint64_t>(a) * 4 + static_cast<std::uint64_t>(plane);
    }
    return at < memory_.size() ? static_cast<long>(at) : -1;
}

void Emulated_Adapter::write_screen_byte(std::uint32_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    const bool planar = !vesa_mode_ && !(sequencer_[4] & 0x08) && (sequencer_[4] & 0x04);
    // Sequencer register 2 is the plane mask. With 0Fh one write fills four neighbouring pixels,
    // as the clearing in unchain_360x480 does; with a single bit it sets one, as plot_pixel does.
    if (planar) {
        for (int plane = 0; plane < 4; ++plane)
            if (sequencer_[2] & (1 << plane))
                if (const long at = memory_at(address, plane, true); at >= 0) memory_[at] = value;
    } else if (const long at = memory_at(address, 0, true); at >= 0) {
        memory_[at] = value;
    }
    changed();
}

std::uint8_t Emulated_Adapter::read_screen_byte(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    // Reads come from the plane that graphics register 4 selects.
    const long at = memory_at(address, graphics_[4] & 3, false);
    return at >= 0 ? memory_[at] : ABSENT;
}

std::uint8_t Emulated_Adapter::read_rom_byte(std::uint32_t address) {
    // No lock is taken, because the ROM does not change after construction. The first test also
    // keeps the unsigned subtraction from wrapping.
    if (address < VIDEO_ROM || address - VIDEO_ROM >= rom_.size()) return ABSENT;
    return rom_[address - VIDEO_ROM];
}

std::int64_t Emulated_Adapter::clock_seconds() {
    // The value grows by one per read, so the three-second detection pause ends after a fixed
    // number of reads: 0 as the start, then 1, 2 and 3.
    if (settings_.stepping_clock) return stepped_seconds_++;
    // Only a wait polls this clock; resting a moment per read keeps the wait
    // from spinning a processor.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return static_cast<std::int64_t>(std::time(nullptr));
}

Emulated_Adapter::Geometry Emulated_Adapter::geometry() const {
    Geometry g;
    if (vesa_mode_) {
        g.width = VESA_WIDTH;
        g.height = VESA_HEIGHT;
        g.stride = VESA_WIDTH;
        return g;
    }
    if (!(graphics_[6] & 0x01)) return g; // text

    // The CRTC describes the picture: character clocks of four 256-colour
    // pixels, display lines, scan lines per pixel row, and the row offset.
    constexpr int LIMIT = 2048;
    // Mode 13h has 4Fh here, and 80 clocks of four pixels make 320; the 360 x 480 table has 59h,
    // which makes 360.
    g.width = std::min(LIMIT, (crtc_[0x01] + 1) * 4);
    // Bits 8 and 9 of the last display line are kept in bits 1 and 6 of register 7. For 360 x 480,
    // DFh and 3Eh give 1DFh = 479.
    const int display_end = crtc_[0x12] | ((crtc_[0x07] & 0x02) << 7) | ((crtc_[0x07] & 0x40) << 3);
    // Mode 13h has 41h in register 9, two scan lines per row, so its 400 lines make 200 rows. Bit
    // 7 doubles the count again.
    const int scans = ((crtc_[0x09] & 0x1F) + 1) * ((crtc_[0x09] & 0x80) ? 2 : 1);
    g.height = std::min(LIMIT, (display_end + 1) / scans);
    g.stride = static_cast<std::uint32_t>(crtc_[0x13]) * 8;
    g.start = static_cast<std::uint32_t>((crtc_[0x0C] << 8) | crtc_[0x0D]) * 4;
    return g;
}

Indexed_Frame Emulated_Adapter::frame() const {
    std::lock_guard lock(mutex_);
    const Geometry g = geometry();
    Indexed_Frame f;
    f.width = g.width;
    f.height = g.height;
    f.pixels.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            // Registers can describe a picture that runs past the end of memory; those pixels keep
            // index 0.
            const std::uint64_t at = g.start + static_cast<std::uint64_t>(y) * g.stride + x;
            if (at < memory_.size())
                f.pixels[static_cast<std::size_t>(y) * g.width + x] = memory_[at];
        }
    return f;
}

std::array<Dac_Colour, 256> Emulated_Adapter::dac() const {
    std::lock_guard lock(mutex_);
    return dac_;
}

Rgb_Frame Emulated_Adapter::colours() const {
    // frame() and dac() each take the lock, so it must not be held here. Pixels and palette are
    // two snapshots, taken one after the other.
    const Indexed_Frame indices = frame();
    const std::array<Dac_Colour, 256> palette = dac();
    Rgb_Frame f;
    f.width = indices.width;
    f.height = indices.height;
    f.pixels.reserve(indices.pixels.size());
    for (std::uint8_t index : indices.pixels) {
        const Dac_Colour c = palette[index];
        f.pixels.push_back({dac_to_8_bits(c.red), dac_to_8_bits(c.green), dac_to_8_bits(c.blue)});
    }
    return f;
}

} // namespace orv
