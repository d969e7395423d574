#pragma once

#include "core/vec3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// One corner of a face: positions in the mesh's vertex and normal lists.
struct Obj_Corner {
    std::int32_t vertex = 0;
    std::int32_t normal = -1; // -1: the corner has no normal
};

struct Obj_Face {
    std::uint32_t first_corner = 0; // in Obj_Mesh::corners
    std::uint32_t corner_count = 0;
    std::int32_t material = -1; // in Obj_Mesh::materials, or -1: none
    std::uint32_t groups = 0;   // in Obj_Mesh::group_sets
    std::uint32_t object = 0;   // in Obj_Mesh::object_names
    std::size_t source_end = 0; // where its line ends in the file, for messages
};

// The diffuse colour of a material of the MTL files the mesh names.
struct Obj_Material {
    std::string name;
    double red = 0.0, green = 0.0, blue = 0.0;
};

// What obj2dat takes from an OBJ file: the polygons with their corners, the
// group and object each belongs to and the material each uses.
struct Obj_Mesh {
    std::string file_name;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Obj_Corner> corners;
    std::vector<Obj_Face> faces;
    // The group names that faces share; a face before any "g" is in "default".
    std::vector<std::vector<std::string>> group_sets;
    // The object names ("o"); entry 0, "", holds the faces before any "o".
    std::vector<std::string> object_names;
    std::vector<Obj_Material> materials;
    // Faces of one or two corners, which enclose nothing and are left out.
    std::size_t short_faces = 0;
    // Messages about input that was passed over, each a whole line.
    std::vector<std::string> warnings;
};

} // namespace orv
