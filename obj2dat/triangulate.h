#pragma once

#include "core/vec3.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orv {

// Three corners of a polygon, by their place in it.
using Corner_Triple = std::array<std::uint32_t, 3>;

// Cuts the polygon of the points, in the order written, into triangles that
// keep its turn, appended to `triangles`. A convex polygon becomes a fan from
// its first corner; any other is cut ear by ear in the coordinate plane it
// faces most. A polygon with no area, or one that crosses itself, still
// gives points.size() - 2 triangles, some of them without area.
void triangulate(const std::vector<Vec3>& points, std::vector<Corner_Triple>& triangles);

} // namespace orv
