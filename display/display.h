#pragma once

#include "render/render_loop.h"

namespace orv {

// Shows the picture while it is rendered. The adapter kind comes from the
// character of option d ('0': detect it). Returns the display's plotter.
Pixel_Plotter* open_display(int width, int height);

// Back to text mode.
void close_display();

} // namespace orv
