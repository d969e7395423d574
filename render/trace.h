#pragma once

#include "core/colour.h"
#include "core/ray.h"
#include "geometry/hit_queue.h"

#include <optional>

namespace orv {

class Object_Hierarchy;

// Rays beyond this recursion level are black.
constexpr int MAX_TRACE_LEVEL = 5;

// The recursion level of the ray being traced on this thread: 0 for an eye
// ray, one more for each reflected, refracted or transmitted ray.
extern constinit thread_local int trace_level;

// Points the eye ray through the picture position (x, y); 0 for x is the left
// edge, 0 for y the top line. The origin is left as it is.
void make_eye_ray(Ray& ray, double width, double height, double x, double y);

// The nearest hit of the ray over the scene's objects; of two hits at the
// same depth the one of the earlier object wins.
std::optional<Hit> nearest_hit(const Ray& ray);

// The colour seen along the ray.
Colour trace_ray(const Ray& ray);

// From now on rays find their hits through the hierarchy (none: by testing
// every object in turn). Set before rendering starts.
void use_object_hierarchy(const Object_Hierarchy* hierarchy);
const Object_Hierarchy* object_hierarchy();

// Fills what the shapes keep for the eye ray, before rendering starts, so
// that rendering only reads the scene.
void prepare_eye_ray_caches();

} // namespace orv
