#pragma once

#include "texture/picture.h"

#include <string>

namespace orv {

// Reads the first image of a GIF file as a palette picture, with the image's
// own colour table when it has one, otherwise the file's global table; an
// interlaced image has its rows put back in picture order. The file is found
// along the library path. Ends the run with a Fatal_Error for a file that is
// not a GIF with a global colour table, ends early, cannot be held, or uses a
// colour its table lacks. Damaged compressed data does not end the run: the
// rows it fails to fill keep palette entry 0.
void read_gif_image(Picture& picture, const std::string& name);

} // namespace orv
