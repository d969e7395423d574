#pragma once

#include "obj2dat/obj_mesh.h"

#include <string>

namespace orv {

// Reads a Wavefront OBJ file, and the MTL files it names, through
// tinyobjloader. Positions and normals are taken as the library reads them;
// every line that gives them is checked first, so that nothing the library
// would pass over or read as 0 gets into the mesh unnoticed. A file that is
// not OBJ, a number that is not one, a face corner that names no vertex or
// normal of the file: Fatal_Error with the file and line (counted from 1).
// A material file that cannot be read, or a material it does not hold, is a
// warning; those faces have no material.
Obj_Mesh read_obj(const std::string& path);

} // namespace orv
