#pragma once

#include "core/vec3.h"
#include "obj2dat/obj2dat_options.h"
#include "obj2dat/obj_mesh.h"

#include <cstddef>
#include <cstdio>

namespace orv {

// What was written, and the box of the triangles as the scene reads them.
struct Mesh_Report {
    std::size_t written = 0;
    std::size_t degenerate = 0;   // triangles the scene would refuse, left out
    std::size_t written_flat = 0; // with --smooth: TRIANGLEs, for want of vertex normals
    Vec3 low, high;
};

// Writes the selected faces of the mesh as one COMPOSITE of OBJECTs, one
// TRIANGLE or SMOOTH_TRIANGLE each, to `out`, after the DECLAREs of the
// textures it uses (or to the file options.declarations). Every number is
// written as the scene will read it back, and a triangle is left out when
// the scene would find it degenerate with those numbers. Nothing is written
// when a check fails: a selection that names nothing the file has, an empty
// mesh, a number that cannot be written, too many materials. Those are a
// Fatal_Error, and so is output that cannot be written.
Mesh_Report write_mesh(const Obj_Mesh& mesh, const Obj2dat_Options& options, std::FILE* out);

} // namespace orv
