// The shape statements: SPHERE, PLANE, TRIANGLE, SMOOTH_TRIANGLE, QUADRIC
// and QUARTIC. Each is a head (a declared name of the same kind, or the
// values written out) followed by modifiers up to its END_ word.

#include "core/messages.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/quartic.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/error_reports.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "texture/texture.h"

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
    if (code == IDENTIFIER_TOKEN) {
        const Constant& declared = declared_constant(constant_kind);
        count_declared_levels(declared, NESTING_KINDS);
        return static_cast<T*>(static_cast<T*>(declared.value)->copy());
    }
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

Shape* parse_plane() {
    Plane* plane = parse_head<Plane>(PLANE_CONSTANT, new_plane, [](Plane& p) {
        parse_vector(p.normal_vector);
        p.distance = -parse_float();
    });
    parse_shape_modifiers(*plane, END_PLANE_TOKEN);
    return plane;
}

namespace {

// A degenerate triangle is reported at the last token of its last vector; the
// scene is still read to its end, so that every such triangle is listed.
void set_up_triangle(Triangle& t) {
    if (compute_triangle(t)) return;
    print_message(Stream::err, "Degenerate triangle on line %d.  Please remove.\n", token().line);
    parser().degenerate_triangles = true;
}

// A vertex normal is made unit length; one of no length has no direction.
Vec3 parse_vertex_normal() {
    Vec3 n;
    parse_vector(n);
    const double len = length(n);
    if (len == 0.0) parse_error("A SMOOTH_TRIANGLE normal has no length\n");
    return n / len;
}

} // namespace

Shape* parse_triangle() {
    Triangle* triangle = parse_head<Triangle>(TRIANGLE_CONSTANT, new_triangle, [](Triangle& t) {
        parse_vector(t.p1);
        parse_vector(t.p2);
        parse_vector(t.p3);
        set_up_triangle(t);
    });
    parse_shape_modifiers(*triangle, END_TRIANGLE_TOKEN);
    return triangle;
}

Shape* parse_smooth_triangle() {
    Smooth_Triangle* triangle = parse_head<Smooth_Triangle>(
        SMOOTH_TRIANGLE_CONSTANT, new_smooth_triangle, [](Smooth_Triangle& t) {
            parse_vector(t.p1);
            t.normal1 = parse_vertex_normal();
            parse_vector(t.p2);
            t.normal2 = parse_vertex_normal();
            parse_vector(t.p3);
            t.normal3 = parse_vertex_normal();
            set_up_triangle(t);
        });
    parse_shape_modifiers(*triangle, END_SMOOTH_TRIANGLE_TOKEN, END_TRIANGLE_TOKEN);
    return triangle;
}

Shape* parse_quadric() {
    Quadric* quadric = parse_head<Quadric>(QUADRIC_CONSTANT, new_quadric, [](Quadric& q) {
        parse_vector(q.squared_terms);
        parse_vector(q.mixed_terms);
        parse_vector(q.linear_terms);
        q.constant = parse_float();
        const Vec3 a = q.squared_terms, d = q.mixed_terms;
        q.quadratic = a.x != 0.0 || a.y != 0.0 || a.z != 0.0 || d.x != 0.0 || d.y != 0.0 || d.z != 0.0;
    });
    parse_shape_modifiers(*quadric, END_QUADRIC_TOKEN);
    return quadric;
}

Shape* parse_quartic() {
    Quartic* quartic = parse_head<Quartic>(QUARTIC_CONSTANT, new_quartic, [](Quartic& q) {
        get_token(); // the "<" the head handed back
        for (double& c : q.coefficients) c = parse_float();
        get_token();
        if (token().code != RIGHT_ANGLE_TOKEN) expected_error(RIGHT_ANGLE_TOKEN);
    });
    parse_shape_modifiers(*quartic, END_QUARTIC_TOKEN);
    return quartic;
}

} // namespace orv
