#pragma once

#include <array>
#include <cstdint>

namespace orv {

// The registers of a video BIOS call, set before the call and read after it.
struct Video_Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

inline std::uint8_t low_byte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}
inline std::uint8_t high_byte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}
inline std::uint16_t make_word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

// The information blocks that the VESA BIOS functions fill (ES:DI).
using Bios_Buffer = std::array<std::uint8_t, 256>;

// Physical addresses the display reaches.
constexpr std::uint32_t GRAPHICS_WINDOW = 0xA0000;
constexpr std::uint32_t TEXT_MEMORY = 0xB8000;
constexpr std::uint32_t VIDEO_ROM = 0xC0000;

// The PC video hardware, as the display and the adapter detection see it.
// Nothing else in the program reaches the video hardware.
class Video_Platform {
public:
    virtual ~Video_Platform() = default;

    // Software interrupt 10h; buffer is ES:DI for the calls that take one,
    // null for the others.
    virtual void bios_video_call(Video_Registers& registers, Bios_Buffer* buffer) = 0;
    virtual void out_byte(std::uint16_t port, std::uint8_t value) = 0;
    // The low byte goes to port, the high byte to port + 1.
    virtual void out_word(std::uint16_t port, std::uint16_t value) = 0;
    virtual std::uint8_t in_byte(std::uint16_t port) = 0;
    // A byte of the graphics window at A0000h, or of text memory at B8000h.
    virtual void write_screen_byte(std::uint32_t address, std::uint8_t value) = 0;
    // Reads back what write_screen_byte reaches; the memory test of the
    // Paradise detection needs it.
    virtual std::uint8_t read_screen_byte(std::uint32_t address) = 0;
    // A byte of the video BIOS ROM at C0000h and up.
    virtual std::uint8_t read_rom_byte(std::uint32_t address) = 0;
    // Hardware interrupts are masked while a bank switch runs.
    virtual void interrupts_off() = 0;
    virtual void interrupts_on() = 0;
    // Calendar time in whole seconds.
    virtual std::int64_t clock_seconds() = 0;
};

} // namespace orv
