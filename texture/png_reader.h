#pragma once

#include "texture/picture.h"

#include <string>

namespace orv {

// Reads a PNG file as a picture: a palette picture keeps its palette, each
// entry's alpha taken from the tRNS chunk; grey, grey and alpha, RGB and RGBA
// pictures become true colour, with an alpha plane when the file gives its
// pixels an alpha (an alpha channel, or the one transparent colour of a tRNS
// chunk). Samples of 16 bits are rounded to 8; interlaced pictures are put
// back in row order; no gamma is applied. The file is found along the
// library path. Ends the run with a Fatal_Error for a file that is not a
// PNG, ends early, is damaged, cannot be held, or uses a colour its palette
// lacks.
void read_png_image(Picture& picture, const std::string& name);

} // namespace orv
