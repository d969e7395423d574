/*
 * Builds scripts that make a Recording_Platform answer like a given graphics chipset, so that
 * detection can run without the hardware. A builder only stores its arguments; the answers are
 * registered when the returned function is called with a platform, which must happen before the
 * code under test runs. Where a port has several answers listed, they are meant for successive
 * reads.
 */
#pragma once

#include "display/recording_platform.h"

#include <functional>

namespace orv::testing {

using Script = std::function<void(Recording_Platform&)>;

// Impersonations of the chipsets, each as its probe sees it.
inline Script vesa(std::uint8_t granularity_kb, const char* signature = "VESA") {
    // The lambda copies the pointer, not the characters, so signature must outlive the script and
    // hold at least four characters. String literals do.
    return [=](Recording_Platform& p) {
        p.answer_bios(0x4F00, {0x004F, 0, 0, 0},
                      std::vector<std::uint8_t>(signature, signature + 4));
        // The granularity is a 16-bit word at offset 4, low byte first.
        p.answer_bios(0x4F01, {0x004F, 0, 0x0101, 0}, {0x1B, 0, 7, 0, granularity_kb, 0});
    };
}

inline Script ati(std::uint8_t extended_register) {
    return [=](Recording_Platform& p) {
        p.answer_rom(0xC0040, "31");
        p.answer_register(0x1CF, 0xBB, {extended_register});
    };
}

inline Script everex(std::uint16_t board, std::uint8_t memory) {
    return [=](Recording_Platform& p) {
        // The memory code travels in the high byte of CX and the board number in DX: 40h is sent
        // as 4000.
        p.answer_bios(0x7000, {0x0070, 0, static_cast<std::uint16_t>(memory << 8), board});
    };
}

inline Script trident(std::uint8_t version) {
    return [=](Recording_Platform& p) { p.answer_register(0x3C5, 0x0B, {version}); };
}

inline Script cirrus(std::uint8_t second_read) {
    return [=](Recording_Platform& p) {
        p.answer_register(0x3D5, 0x0C, {0x12});
        p.answer_register(0x3D5, 0x1F, {0x8A});
        // The first read gives 00 and the second the caller's value, which decides whether the
        // chip counts as unlocked.
        p.answer_register(0x3C5, 0x06, {0x00, second_read});
    };
}

inline Script video_7(std::uint16_t id, std::uint8_t memory) {
    return [=](Recording_Platform& p) {
        p.answer_bios(0x6F00, {0x6F00, id, 0, 0});
        p.answer_bios(0x6F07, {static_cast<std::uint16_t>(memory << 8), 0, 0, 0});
    };
}

// With 512 KB the two banks keep the two bytes; with 256 KB they are the same
// memory and the second write wins.
inline Script paradise(bool has_512k, const char* rom = "") {
    return [=](Recording_Platform& p) {
        p.answer_register(0x3CF, 0x09, {0x00});
        p.answer_rom(0xC0039, rom);
        // The first two answers are the bytes to be saved, the next two the test pattern read
        // back. With 512 KB the banks return 34 and 12, and a second round follows; with 256 KB
        // both return 12, so one round is enough.
        if (has_512k)
            p.answer_screen(0xB8000, {0xAA, 0xBB, 0x34, 0x12, 0xAA, 0xBB, 0x21, 0x43});
        else
            p.answer_screen(0xB8000, {0xAA, 0xBB, 0x12, 0x12});
    };
}

inline Script chips(std::uint16_t bx) {
    return [=](Recording_Platform& p) { p.answer_bios(0x5F00, {0x005F, bx, 0, 0}); };
}

inline Script tseng(bool et4000, bool segment_port = true) {
    return [=](Recording_Platform& p) {
        // The first value is the original content, and the next two echo the test values the probe
        // writes.
        if (et4000) p.answer_register(0x3D5, 0x33, {0x00, 0x0A, 0x05});
        if (segment_port) p.answer_port(0x3CD, {0x00, 0xAA, 0x55});
    };
}

inline Script ahead(std::uint8_t version) {
    return [=](Recording_Platform& p) { p.answer_register(0x3CF, 0x0F, {version}); };
}

inline Script oak(std::uint8_t id, std::uint8_t memory) {
    return [=](Recording_Platform& p) {
        p.answer_port(0x3DE, {id});
        p.answer_register(0x3DF, 0x0D, {memory});
    };
}

inline Script both(Script first, Script second) {
    return [=](Recording_Platform& p) {
        first(p);
        second(p);
    };
}

} // namespace orv::testing
