#pragma once

#include "display/palette.h"
#include "display/video_platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orv {

struct Emulated_Adapter_Settings {
    bool vesa_bios = true;          // a VESA BIOS extension answers 4Fxxh calls
    int window_granularity_kb = 64; // of the VESA window
    bool stepping_clock = false;    // each read of the clock is a second later
};

// What the monitor shows: one palette index per pixel.
struct Indexed_Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // row by row
};

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Rgb_Frame {
    int width = 0, height = 0;
    std::vector<Rgb> pixels; // row by row
};

// Learns when the emulated monitor starts or stops showing graphics.
class Screen_Watcher {
public:
    virtual ~Screen_Watcher() = default;
    // Called on the thread that changed the mode, after the change.
    virtual void graphics_mode(bool on) = 0;
};

// A VGA with 1 MB of video memory and a VESA BIOS extension, in software. It
// decodes what the display writes (the BIOS mode sets 13h and 03h, VESA mode
// 101h and its window, the DAC registers, the sequencer, graphics controller
// and CRTC registers, so also the unchained 360 x 480 program) and shows the
// frame the registers describe. Ports, registers and BIOS functions it does
// not have answer as absent hardware does: reads give FFh, calls change
// nothing. It starts in text mode. The display writes from one thread while a
// viewer may read the frame from another.
class Emulated_Adapter : public Video_Platform {
public:
    explicit Emulated_Adapter(Emulated_Adapter_Settings settings = {});

    void bios_video_call(Video_Registers& registers, Bios_Buffer* buffer) override;
    void out_byte(std::uint16_t port, std::uint8_t value) override;
    void out_word(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t in_byte(std::uint16_t port) override;
    void write_screen_byte(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t read_screen_byte(std::uint32_t address) override;
    std::uint8_t read_rom_byte(std::uint32_t address) override;
    void interrupts_off() override {}
    void interrupts_on() override {}
    std::int64_t clock_seconds() override;

    bool graphics_shown() const;
    // Empty in text mode.
    Indexed_Frame frame() const;
    std::array<Dac_Colour, 256> dac() const;
    // The frame seen through the DAC, in 8-bit components.
    Rgb_Frame colours() const;
    // Goes up with every change to what is shown.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

    void set_watcher(Screen_Watcher* watcher);

private:
    struct Geometry {
        int width = 0, height = 0;
        std::uint32_t stride = 0, start = 0; // in pixels of video memory
    };

    void set_standard_mode(std::uint8_t mode);
    void vesa_call(Video_Registers& registers, Bios_Buffer* buffer);
    void write_port(std::uint16_t port, std::uint8_t value);
    bool in_graphics() const; // with the mutex held
    Geometry geometry() const;
    // The byte of video memory a CPU address reaches in plane (when the planes
    // are unchained), or -1; a write also needs the plane enabled.
    long memory_at(std::uint32_t address, int plane, bool writing) const;
    void changed() { changes_.fetch_add(1, std::memory_order_release); }
    void tell_watcher(bool was_graphics);

    Emulated_Adapter_Settings settings_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> rom_;
    std::array<std::uint8_t, 5> sequencer_{};
    std::array<std::uint8_t, 9> graphics_{};
    std::array<std::uint8_t, 25> crtc_{};
    std::uint8_t sequencer_index_ = 0, graphics_index_ = 0, crtc_index_ = 0;
    std::uint8_t misc_output_ = 0;
    std::array<Dac_Colour, 256> dac_{};
    bool vesa_mode_ = false;
    std::uint16_t window_ = 0; // in granularity units
    std::int64_t stepped_seconds_ = 0;
    std::atomic<std::uint64_t> changes_{0};
    Screen_Watcher* watcher_ = nullptr;
};

} // namespace orv
