// The shape statements: SPHERE, PLANE, TRIANGLE, SMOOTH_TRIANGLE, QUADRIC
// and QUARTIC. Each is a head (a declared name of the same kind, or the
// values written out) followed by modifiers up to its END_ word.

#include "geometry/object.h"
#include "geometry/sphere.h"
#include "scene/error_reports.h"
#include "scene/parser.h"
#include "scene/texture.h"
#include "scene/tokenizer.h"

namespace orv {

namespace {

int next_code() {
    get_token();
    return token().code;
}

// The modifiers of a shape statement, up to its END_ word (or the second
// one accepted, for SMOOTH_TRIANGLE).
void parse_shape_modifiers(Primitive& shape, int end, int also_end = -1) {
    for (;;) {
        const int code = next_code();
        if (code == end || code == also_end) return;
        switch (code) {
        case COLOUR_TOKEN:
            shape.colour = new_colour();
            parse_colour(*shape.colour);
            break;
        case TEXTURE_TOKEN: {
            Texture* t = parse_texture();
            if (t->shared) t = copy_texture(t);
            shape.texture = layer_texture(t, shape.texture);
            break;
        }
        case TRANSLATE_TOKEN:
        case ROTATE_TOKEN:
        case SCALE_TOKEN: apply_transformation(shape, code); break;
        case INVERSE_TOKEN: shape.invert(); break;
        default: expected_error(end);
        }
    }
}

// The head: a copy of a declared shape of the kind, or a new record whose
// values are read (the first value always begins with "<").
template <class T, class Make, class Read>
T* parse_head(int constant_kind, Make make, Read read_values) {
    const int code = next_code();
    if (code == IDENTIFIER_TOKEN)
        return static_cast<T*>(static_cast<T*>(declared_value(constant_kind))->copy());
    if (code != LEFT_ANGLE_TOKEN) expected_error(LEFT_ANGLE_TOKEN);
    unget_token();
    T* shape = make();
    read_values(*shape);
    return shape;
}

} // namespace

Shape* parse_sphere() {
    Sphere* sphere = parse_head<Sphere>(SPHERE_CONSTANT, new_sphere, [](Sphere& s) {
        parse_vector(s.centre);
        s.set_radius(parse_float());
    });
    parse_shape_modifiers(*sphere, END_SPHERE_TOKEN);
    return sphere;
}

// The other shapes come with their geometry.
Shape* parse_plane() { expected_error(SPHERE_TOKEN); }
Shape* parse_triangle() { expected_error(SPHERE_TOKEN); }
Shape* parse_smooth_triangle() { expected_error(SPHERE_TOKEN); }
Shape* parse_quadric() { expected_error(SPHERE_TOKEN); }
Shape* parse_quartic() { expected_error(SPHERE_TOKEN); }

} // namespace orv
