#pragma once

#include "display/pixel_plotter.h"
#include "display/video_platform.h"

namespace orv {

// Shows the picture while it is rendered. The adapter kind comes from the
// character of option d ('0': detect it); a render of at most 320 x 200
// always uses the standard VGA. Every call starts the display afresh.
// Returns the display's plotter.
Pixel_Plotter* open_display(int width, int height);

// Quantises one render pixel (components 0..255) to the palette, scales it
// down to the screen and writes it into video memory.
void plot_pixel(int column, int row, int red, int green, int blue);

// Back to text mode.
void close_display();

// The video hardware the display uses: by default the emulated adapter, shown
// in the terminal when standard output is one. Tests put their own (null for
// the default), and the display state starts afresh. Returns the one
// replaced.
Video_Platform* set_video_platform(Video_Platform* platform);

} // namespace orv
