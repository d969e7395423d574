#pragma once

#include "core/scene.h"

namespace orv {

// The operations of a view point. A copy takes location, direction, up and
// right; sky stays at its default. Rotations and scalings turn location,
// direction, up and right, never sky.
View_Point copy_view_point(const View_Point& view);
void translate_view_point(View_Point& view, Vec3 offset);
void rotate_view_point(View_Point& view, Vec3 angles);
void scale_view_point(View_Point& view, Vec3 factors);

// Aims the view at the target, keeping the lengths of direction, up and right
// and the handedness of the three.
void look_at(View_Point& view, Vec3 target);

} // namespace orv
