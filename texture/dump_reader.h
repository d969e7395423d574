#pragma once

#include "texture/picture.h"

#include <string>

namespace orv {

// Reads a picture in the dump format the program writes (a header of width
// and height, then numbered lines of a red, a green and a blue plane) as a
// true-colour picture. The file is found along the library path. Lines may
// come in any order; a line the file omits stays black. Ends the run with a
// Fatal_Error for a file that cannot be read, cannot be held, or holds a line
// outside the picture.
void read_dump_image(Picture& picture, const std::string& name);

} // namespace orv
