#pragma once

#include "display/video_platform.h"

#include <cstdint>

namespace orv {

// Adapter kinds: the display option's character minus '0', so '1'..'9' give
// 1..9 and 'A'..'G' give 17..23.
enum Adapter_Kind : int {
    STANDARD_VGA = 1,
    SIMULATED_SVGA = 2, // 360 x 480 on a standard VGA
    TSENG_3000 = 3,
    TSENG_4000 = 4,
    ATT_VDC600 = 5,
    OAK = 6,
    VIDEO_7 = 7,
    VIDEO_7_VEGA = 8, // shown as SIMULATED_SVGA
    PARADISE = 9,
    AHEAD_A = 17,
    AHEAD_B = 18,
    CHIPS_TECHNOLOGIES = 19,
    ATI = 20,
    EVEREX = 21,
    TRIDENT = 22,
    VESA = 23,
};

// The name detection prints; empty for kinds without an adapter.
const char* adapter_name(int kind);

struct Screen_Size {
    int width = 0, height = 0;
};

// Switches to the kind's 256-colour mode; kind 2 also gets the 360 x 480
// register program. A kind without an adapter gets 320 x 200.
Screen_Size set_mode(Video_Platform& platform, int kind);

// Loads the 256 DAC registers: the four greys, then each hue step in its
// four brightness and saturation groups.
void load_palette(Video_Platform& platform);

// Maps 64 KB bank number bank into the window at A0000h. window_step
// converts banks into VESA window positions.
void select_bank(Video_Platform& platform, int kind, std::uint8_t bank, int window_step);

} // namespace orv
