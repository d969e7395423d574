#pragma once

#include "display/video_platform.h"

namespace orv {

struct Detection {
    int kind = 1;
    bool has_512k = false; // at least 512 KB of video memory
    int window_step = 1;   // VESA window positions per 64 KB bank
};

// Probes the video hardware for the supported chipsets, in a fixed order,
// stopping at the first one found; a standard VGA when none is. Runs in text
// mode, before any mode is set. Prints the board lines of Everex and Trident.
Detection detect_adapter(Video_Platform& platform);

} // namespace orv
