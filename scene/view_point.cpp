/*
 * Moves, turns, scales and aims a view point in place; rotation and scaling share one helper that
 * sends the location and the three axes through the same transform, which suits directions too
 * because neither shifts the origin.
 */
#include "scene/view_point.h"

#include "core/transform.h"

namespace orv {

View_Point copy_view_point(const View_Point& view) {
    View_Point copy;
    copy.location = view.location;
    copy.direction = view.direction;
    copy.up = view.up;
    copy.right = view.right;
    return copy;
}

void translate_view_point(View_Point& view, Vec3 offset) { view.location += offset; }

namespace {
void transform_view_point(View_Point& view, const Transform& t) {
    view.location = transform_point(view.location, t);
    view.direction = transform_point(view.direction, t);
    view.up = transform_point(view.up, t);
    view.right = transform_point(view.right, t);
}
} // namespace

void rotate_view_point(View_Point& view, Vec3 angles) {
    transform_view_point(view, make_rotation(angles));
}

void scale_view_point(View_Point& view, Vec3 factors) {
    transform_view_point(view, make_scaling(factors));
}

void look_at(View_Point& view, Vec3 target) {
    // Keep the lengths, and the handedness of right against direction x up.
    const double direction_length = length(view.direction);
    const double up_length = length(view.up);
    const double right_length = length(view.right);
    // Taken before the axes are overwritten, because the ones built below come out with a positive
    // product.
    const double handedness = dot(view.right, cross(view.direction, view.up));

    view.direction = normalised(target - view.location);
    view.right = normalised(cross(view.direction, view.sky));
    view.up = cross(view.right, view.direction);
    view.direction = view.direction * direction_length;
    // With direction (0, 0, 1) and sky (0, 1, 0) the cross product gives right as (-1, 0, 0); a
    // view that had right (1, 0, 0) and up (0, 1, 0) has handedness -1, so right is turned back.
    view.right = handedness < 0.0 ? view.right * -right_length : view.right * right_length;
    view.up = view.up * up_length;
}

} // namespace orv
