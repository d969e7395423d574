/*
 * Finds out which chipset is present by running a list of probes until one answers with a kind.
 * The probes compare BIOS replies, text in the video ROM, or what registers return after a write,
 * and they record memory size and window step in the Detection that is handed from one to the
 * next. Several write to chip registers and some leave extensions unlocked, so detection has to be
 * finished before a mode is set. With no answer the result is a standard VGA.
 */
#include "display/detect.h"

#include "core/messages.h"
#include "display/adapter.h"

#include <optional>

namespace orv {

namespace {

constexpr std::uint16_t SEQUENCER = 0x3C4, SEQUENCER_DATA = 0x3C5;
constexpr std::uint16_t GRAPHICS = 0x3CE, GRAPHICS_DATA = 0x3CF;
constexpr std::uint16_t CRTC = 0x3D4, CRTC_DATA = 0x3D5;

Video_Registers bios(Video_Platform& hw, std::uint16_t ax, std::uint16_t bx = 0,
                     std::uint16_t cx = 0, Bios_Buffer* buffer = nullptr) {
    Video_Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    hw.bios_video_call(regs, buffer);
    return regs;
}

bool rom_text(Video_Platform& hw, std::uint32_t offset, char first, char second) {
    return hw.read_rom_byte(VIDEO_ROM + offset) == static_cast<std::uint8_t>(first) &&
           hw.read_rom_byte(VIDEO_ROM + offset + 1) == static_cast<std::uint8_t>(second);
}

// Each probe answers the kind it recognises, and may set the 512 KB flag.
using Probe_Result = std::optional<int>;

Probe_Result probe_vesa(Video_Platform& hw, Detection& found) {
    Bios_Buffer buffer{};
    const Video_Registers info = bios(hw, 0x4F00, 0, 0, &buffer);
    if (info.ax != 0x004F || buffer[0] != 'V' || buffer[1] != 'E' || buffer[2] != 'S' ||
        buffer[3] != 'A')
        return {};
    bios(hw, 0x4F01, 0, 0x0101, &buffer);
    int granularity = buffer[4]; // KB; the low byte of the word at offset 4
    // One position is one granule, so 64 KB banks lie 64 / granularity positions apart: 4 KB gives
    // 16. Zero is replaced first because it would be a divisor.
    if (granularity == 0) granularity = 1;
    found.window_step = 64 / granularity;
    // Set without measuring memory. If it stayed false, detected_kind would use SIMULATED_SVGA
    // instead of the VESA mode.
    found.has_512k = true;
    return VESA;
}

Probe_Result probe_ati(Video_Platform& hw, Detection& found) {
    if (!rom_text(hw, 0x40, '3', '1')) return {};
    // A handler that touched port 1CEh between the two accesses would change which register is
    // read.
    hw.interrupts_off();
    hw.out_byte(0x1CE, 0xBB);
    if (hw.in_byte(0x1CF) & 0x20) found.has_512k = true;
    hw.interrupts_on();
    return ATI;
}

Probe_Result probe_everex(Video_Platform& hw, Detection& found) {
    const Video_Registers regs = bios(hw, 0x7000);
    if (low_byte(regs.ax) != 0x70) return {};
    if (high_byte(regs.cx) & 0xC0) found.has_512k = true;
    // The low hex digit is masked off, so 6784h counts as 6780h. Two of the boards that answer
    // this BIOS call are driven as TRIDENT.
    switch (regs.dx & 0xFFF0) {
    case 0x6780:
        print_message(Stream::out, "\nT6780\n");
        return TRIDENT;
    case 0x2360:
        print_message(Stream::out, "\nT2360\n");
        return TRIDENT;
    case 0x6730:
        print_message(Stream::out, "\nE6730\n");
        return EVEREX;
    default:
        print_message(Stream::out, "\nE0000\n");
        return EVEREX;
    }
}

Probe_Result probe_trident(Video_Platform& hw, Detection& found) {
    hw.out_byte(SEQUENCER, 0x0B);
    const std::uint8_t version = hw.in_byte(SEQUENCER_DATA);
    // A port that nothing drives reads FFh, which is above 15 and so is not taken for a version.
    if (version < 2 || version > 15) return {};
    found.has_512k = true;
    print_message(Stream::out, "\nT0000\n");
    return TRIDENT;
}

Probe_Result probe_cirrus(Video_Platform& hw, Detection&) {
    // The chip id sits in CRTC register 1Fh while the start address high is 0.
    hw.out_byte(CRTC, 0x0C);
    // Register 0Ch has to be 0 only while the id is read; the saved value goes back below whether
    // or not the chip is recognised.
    const std::uint8_t saved = hw.in_byte(CRTC_DATA);
    hw.out_byte(CRTC_DATA, 0);
    hw.out_byte(CRTC, 0x1F);
    const std::uint8_t id = hw.in_byte(CRTC_DATA);

    // Extensions lock with the id's nibbles swapped (reads 0) and unlock with
    // the id itself (reads 1).
    const std::uint8_t swapped = static_cast<std::uint8_t>((id << 4) | (id >> 4));
    // An id of ECh is written as CEh first. Both replies have to match, so a register that returns
    // one constant value is not taken for the lock.
    hw.out_word(SEQUENCER, make_word(swapped, 0x06));
    bool cirrus = false;
    if (hw.in_byte(SEQUENCER_DATA) == 0) {
        hw.out_word(SEQUENCER, make_word(id, 0x06));
        cirrus = hw.in_byte(SEQUENCER_DATA) == 1;
    }
    hw.out_word(CRTC, make_word(saved, 0x0C));
    if (!cirrus) return {};
    return VIDEO_7_VEGA;
}

Probe_Result probe_video_7(Video_Platform& hw, Detection& found) {
    const Video_Registers id = bios(hw, 0x6F00);
    if (high_byte(id.bx) != 'V' || low_byte(id.bx) != '7') return {};
    const Video_Registers memory = bios(hw, 0x6F07);
    if ((high_byte(memory.ax) & 0x7F) > 1) found.has_512k = true;
    return VIDEO_7;
}

// Writes different bytes through banks 0 and 1 at the same address; with
// less than 512 KB both banks reach the same memory and the bytes clash.
bool paradise_banks_differ(Video_Platform& hw) {
    auto bank = [&hw](std::uint8_t n) { hw.out_word(GRAPHICS, make_word(n, 0x09)); };
    for (std::uint16_t pattern : {0x1234, 0x4321}) {
        const std::uint8_t low = low_byte(pattern), high = high_byte(pattern);
        bank(1);
        const std::uint8_t s1 = hw.read_screen_byte(TEXT_MEMORY);
        hw.write_screen_byte(TEXT_MEMORY, low);
        bank(0);
        const std::uint8_t s0 = hw.read_screen_byte(TEXT_MEMORY);
        hw.write_screen_byte(TEXT_MEMORY, high);
        bank(1);
        // If both banks reach the same byte, the 12h written through bank 0 has replaced the 34h
        // written through bank 1, and 34h ^ 12h = 26h is not zero.
        const std::uint8_t difference1 = low ^ hw.read_screen_byte(TEXT_MEMORY);
        bank(0);
        const std::uint8_t difference0 = high ^ hw.read_screen_byte(TEXT_MEMORY);
        bank(1);
        hw.write_screen_byte(TEXT_MEMORY, s1);
        bank(0);
        hw.write_screen_byte(TEXT_MEMORY, s0);
        bank(0);
        if (difference0 | difference1) return false;
    }
    return true;
}

Probe_Result probe_paradise(Video_Platform& hw, Detection& found) {
    hw.out_byte(GRAPHICS, 0x09);
    if (hw.in_byte(GRAPHICS_DATA) != 0) return {};
    hw.out_word(GRAPHICS, 0x050F); // unlock the bank registers
    // A board whose banks share memory is left to the later probes, so both kinds returned here
    // have at least 512 KB.
    if (!paradise_banks_differ(hw)) return {};
    found.has_512k = true;
    return rom_text(hw, 0x39, '1', '6') ? ATT_VDC600 : PARADISE;
}

Probe_Result probe_chips(Video_Platform& hw, Detection& found) {
    const Video_Registers regs = bios(hw, 0x5F00);
    if (low_byte(regs.ax) != 0x5F) return {};
    if (high_byte(regs.bx) >= 1) found.has_512k = true;
    return CHIPS_TECHNOLOGIES;
}

Probe_Result probe_tseng(Video_Platform& hw, Detection& found) {
    // Only the ET4000 keeps values written to CRTC register 33h.
    hw.out_byte(CRTC, 0x33);
    const std::uint8_t saved = hw.in_byte(CRTC_DATA);
    hw.out_word(CRTC, 0x0A33);
    bool et4000 = false;
    // Ah and 5h are complements, so each of the four low bits must hold both a 1 and a 0 before
    // the register counts as present.
    if ((hw.in_byte(CRTC_DATA) & 0x0F) == 0x0A) {
        hw.out_word(CRTC, 0x0533);
        if ((hw.in_byte(CRTC_DATA) & 0x0F) == 0x05) {
            et4000 = true;
            hw.out_word(CRTC, make_word(saved, 0x33));
            hw.out_byte(0x3BF, 0x03); // the key that unlocks the extensions
            hw.out_byte(0x3D8, 0xA0);
        }
    }

    // Both chips have a segment select port that keeps what is written.
    const std::uint8_t segment = hw.in_byte(0x3CD);
    // AAh and 55h try every bit of the port both ways. A port that nothing drives reads FFh and
    // fails the first comparison.
    hw.out_byte(0x3CD, 0xAA);
    if (hw.in_byte(0x3CD) != 0xAA) return {};
    hw.out_byte(0x3CD, 0x55);
    if (hw.in_byte(0x3CD) != 0x55) return {};
    hw.out_byte(0x3CD, segment);
    found.has_512k = true;
    return et4000 ? TSENG_4000 : TSENG_3000;
}

Probe_Result probe_ahead(Video_Platform& hw, Detection& found) {
    // Register 0Fh stays selected after the word write, so the read returns that same register:
    // 20h means AHEAD_A and 21h AHEAD_B.
    hw.out_word(GRAPHICS, 0x200F);
    const std::uint8_t version = hw.in_byte(GRAPHICS_DATA);
    if (version != 0x21 && version != 0x20) return {};
    found.has_512k = true;
    return version == 0x21 ? AHEAD_B : AHEAD_A;
}

Probe_Result probe_oak(Video_Platform& hw, Detection& found) {
    if ((hw.in_byte(0x3DE) & 0xE0) != 0x60) return {};
    hw.out_byte(0x3DE, 0x0D);
    if (hw.in_byte(0x3DF) & 0x80) found.has_512k = true;
    return OAK;
}

} // namespace

Detection detect_adapter(Video_Platform& hw) {
    // The order matters: several chips would also answer later probes.
    using Probe = Probe_Result (*)(Video_Platform&, Detection&);
    static constexpr Probe probes[] = {probe_vesa,   probe_ati,     probe_everex,   probe_trident,
                                       probe_cirrus, probe_video_7, probe_paradise, probe_chips,
                                       probe_tseng,  probe_ahead,   probe_oak};
    Detection found;
    // The condition tests whether the probe returned a kind at all. Because found is shared, a
    // probe sets its flags only once it has recognised its chip.
    for (Probe probe : probes)
        if (const Probe_Result kind = probe(hw, found)) {
            found.kind = *kind;
            return found;
        }
    // has_512k is still false here, so detected_kind goes on to use SIMULATED_SVGA.
    found.kind = STANDARD_VGA;
    return found;
}

} // namespace orv
