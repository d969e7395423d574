#pragma once

#include "core/arena.h"
#include "core/colour.h"
#include "core/vec3.h"

#include <cstdint>

namespace orv {

class Scene_Object;

constexpr int VIEW_POINT_TYPE = 11;

// The camera. Its operations (copy, translate, rotate, scale) belong to the
// scene language, which is the only place a view point is changed.
struct View_Point {
    int type = VIEW_POINT_TYPE;
    Vec3 location{0.0, 0.0, 0.0};
    Vec3 direction{0.0, 0.0, 1.0};
    Vec3 up{0.0, 1.0, 0.0};
    Vec3 right{1.0, 0.0, 0.0};
    Vec3 sky{0.0, 1.0, 0.0};
};

// The one scene of a run: filled by the parser, then only read by the renderer.
struct Scene {
    View_Point view_point;
    std::int32_t screen_height = 100;
    std::int32_t screen_width = 100;
    Scene_Object* light_sources = nullptr; // linked through next_light
    Scene_Object* objects = nullptr;       // linked through next
    double atmosphere_ior = 1.0;
    double antialias_threshold = 0.3;
    double fog_distance = 0.0;
    Colour fog_colour;

    // Every record built for the scene (objects, shapes, textures, colours,
    // transforms, pictures) lives here until the scene is destroyed.
    Arena records;
};

// The scene of this run.
Scene& scene();

} // namespace orv
