// The statements that set the scene itself: VIEW_POINT and FOG.

#include "scene/error_reports.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "scene/view_point.h"

namespace orv {

namespace {

// LOOK_AT normalises the way to the target and the right side of the view;
// a zero length of either would leave a camera that sees nothing.
void aim(View_Point& view, Vec3 target) {
    // With the location at the origin and SKY (0, 1, 0), a target of (0, 5, 0) gives a zero cross
    // product and is reported. Both tests must come before look_at, which does the normalising.
    const Vec3 way = target - view.location;
    if (dot(way, way) == 0.0) parse_error("LOOK_AT point is the same as the view point location\n");
    const Vec3 side = cross(way, view.sky);
    if (dot(side, side) == 0.0) parse_error("LOOK_AT direction is parallel to the SKY vector\n");
    look_at(view, target);
}

} // namespace

// Starts from the default view, so nothing set earlier in the same record remains. Words act in
// the order written: LOOK_AT uses the location and SKY read so far, and a LOCATION after it moves
// the view without aiming again.
void parse_view_point(View_Point& view) {
    view = View_Point{};
    for (;;) {
        get_token();
        const int code = token().code;
        Vec3 v;
        switch (code) {
        case LOCATION_TOKEN: parse_vector(view.location); break;
        case DIRECTION_TOKEN: parse_vector(view.direction); break;
        case UP_TOKEN: parse_vector(view.up); break;
        case RIGHT_TOKEN: parse_vector(view.right); break;
        case SKY_TOKEN: parse_vector(view.sky); break;
        case LOOK_AT_TOKEN:
            parse_vector(v);
            aim(view, v);
            break;
        case TRANSLATE_TOKEN:
            parse_vector(v);
            translate_view_point(view, v);
            break;
        case ROTATE_TOKEN:
            parse_vector(v);
            rotate_view_point(view, v);
            break;
        case SCALE_TOKEN:
            parse_vector(v);
            scale_view_point(view, v);
            break;
        case IDENTIFIER_TOKEN: {
            const View_Point& declared =
                *static_cast<View_Point*>(declared_value(VIEW_POINT_CONSTANT));
            // These five vectors replace whatever the statement has set so far; words after the
            // name then change this view and leave the declared one as it was.
            view.location = declared.location;
            view.direction = declared.direction;
            view.up = declared.up;
            view.right = declared.right;
            view.sky = declared.sky;
            break;
        }
        case END_VIEW_POINT_TOKEN: return;
        default: expected_error(END_VIEW_POINT_TOKEN);
        }
    }
}

// Writes straight into the scene, so a value not given keeps what it had and a repeated one takes
// the last. trace_ray takes a distance of 0 as no fog.
void parse_fog() {
    Scene& sc = *parser().scene;
    for (;;) {
        get_token();
        switch (token().code) {
        case COLOUR_TOKEN: parse_colour(sc.fog_colour); break;
        case FLOAT_TOKEN: sc.fog_distance = token().value; break;
        case END_FOG_TOKEN: return;
        default: expected_error(END_FOG_TOKEN);
        }
    }
}

} // namespace orv
