#pragma once

#include "texture/picture.h"

#include <string>

namespace orv {

// Fills picture from the IFF ILBM file name, found on the library path:
// palette pictures of 1 to 8 bitplanes, hold-and-modify pictures of 6
// bitplanes and 24-bitplane true-colour pictures, plain or ByteRun1
// compressed, with or without a mask plane. Any fault in the file ends the
// run with a Fatal_Error.
void read_iff_image(Picture& picture, const std::string& name);

} // namespace orv
