// OBJECT, COMPOSITE, BOUNDED_BY and the CSG statements.

#include "geometry/object.h"
#include "scene/error_reports.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "texture/texture.h"

namespace orv {

namespace {

// Moves to the next token; a caller that finds the word is not its own calls unget_token, and the
// next call here reads it again.
int next_code() {
    get_token();
    return token().code;
}

bool is_primitive_keyword(int code) {
    return code == SPHERE_TOKEN || code == PLANE_TOKEN || code == TRIANGLE_TOKEN ||
           code == SMOOTH_TRIANGLE_TOKEN || code == QUADRIC_TOKEN || code == QUARTIC_TOKEN;
}

bool is_csg_keyword(int code) {
    return code == UNION_TOKEN || code == INTERSECTION_TOKEN || code == DIFFERENCE_TOKEN;
}

// Call it after is_csg_keyword has accepted the code: anything but union or intersection comes out
// as a difference.
int csg_kind(int code) {
    return code == UNION_TOKEN ? UNION_TYPE
           : code == INTERSECTION_TOKEN ? INTERSECTION_TYPE
                                        : DIFFERENCE_TYPE;
}

int csg_end(int kind) {
    return kind == UNION_TYPE ? END_UNION_TOKEN
           : kind == INTERSECTION_TYPE ? END_INTERSECTION_TOKEN
                                       : END_DIFFERENCE_TOKEN;
}

// The primitive statement of the keyword just read.
Shape* parse_primitive(int code) {
    // QUARTIC falls to the default, so the code must have passed is_primitive_keyword; another
    // code would be read as a quartic.
    switch (code) {
    case SPHERE_TOKEN: return parse_sphere();
    case PLANE_TOKEN: return parse_plane();
    case TRIANGLE_TOKEN: return parse_triangle();
    case SMOOTH_TRIANGLE_TOKEN: return parse_smooth_triangle();
    case QUADRIC_TOKEN: return parse_quadric();
    default: return parse_quartic();
    }
}

// The bounding shapes after BOUNDED_BY, each put at the front of the list.
void parse_bounds(Scene_Object& owner) {
    while (next_code() != END_BOUND_TOKEN) {
        // The word just read is the keyword of a bound, and parse_shape reads that keyword itself,
        // so it goes back first.
        unget_token();
        Shape* bound = parse_shape(&owner);
        bound->next = owner.bounds;
        owner.bounds = bound;
    }
}

bool is_transformation(int code) {
    return code == TRANSLATE_TOKEN || code == ROTATE_TOKEN || code == SCALE_TOKEN;
}

} // namespace

// Reads one shape with its opening keyword, unlike parse_csg and the primitive parsers, which
// start after theirs. The owner is the object or composite that the shape belongs to.
Shape* parse_shape(Scene_Object* owner) {
    const int code = next_code();
    if (is_primitive_keyword(code)) {
        Shape* shape = parse_primitive(code);
        shape->owner = owner;
        return shape;
    }
    if (is_csg_keyword(code)) return parse_csg(csg_kind(code), owner);
    expected_error(QUADRIC_TOKEN);
}

// Starts after the opening keyword and reads members first, then modifiers up to an end word. A
// nested CSG statement recurses with the same owner, so members at any depth point to the
// enclosing object rather than to their parent node.
Csg_Node* parse_csg(int kind, Scene_Object* owner) {
    const Nesting level(CSG_NESTING);
    // A difference is built as an intersection with inverted members: A minus B minus C becomes A
    // and not-A's-rest, that is, A intersected with inverted B and inverted C.
    Csg_Node* node = kind == UNION_TYPE ? new_union() : new_intersection();
    node->owner = owner;
    bool first_member_read = false;

    // Members.
    for (;;) {
        const int code = next_code();
        Shape* member = nullptr;
        if (is_primitive_keyword(code)) {
            member = parse_primitive(code);
            member->owner = owner;
        } else if (is_csg_keyword(code)) {
            member = parse_csg(csg_kind(code), owner);
        } else if (code == IDENTIFIER_TOKEN) {
            // Looked up by hand because a declared union, intersection or difference will do here,
            // whichever statement is open, while declared_constant takes a single kind.
            const Constant* c = find_constant();
            if (!c) undeclared_error();
            if (c->kind != UNION_CONSTANT && c->kind != INTERSECTION_CONSTANT &&
                c->kind != DIFFERENCE_CONSTANT)
                wrong_type_error();
            count_declared_levels(*c, CSG_NESTING);
            // What was built so far is dropped: the node is the declared one.
            node = static_cast<Csg_Node*>(static_cast<Csg_Node*>(c->value)->copy());
            node->owner = owner;
            set_owner(*node, owner);
            continue;
        } else {
            // The first word that begins no member goes back for the modifier loop, so members
            // cannot follow a modifier.
            unget_token();
            break;
        }
        // In a difference every member after the first is turned inside out.
        if (kind == DIFFERENCE_TYPE && first_member_read) member->invert();
        first_member_read = true;
        // Members go in at the front, so A, B, C end up linked as C, B, A.
        member->next = node->children;
        node->children = member;
    }

    // Modifiers.
    for (;;) {
        // Any of the three end words closes the statement; kind merely picks the word named in the
        // error message.
        const int code = next_code();
        if (code == END_UNION_TOKEN || code == END_INTERSECTION_TOKEN ||
            code == END_DIFFERENCE_TOKEN)
            return node;
        if (is_transformation(code))
            apply_transformation(*node, code);
        else if (code == INVERSE_TOKEN)
            node->invert();
        else
            expected_error(csg_end(kind));
    }
}

// Reads one shape, or a declared object to copy, then modifiers up to END_OBJECT. Modifiers act as
// they are read, so a texture or bound written after a TRANSLATE is not yet there when that
// transformation is applied.
Object* parse_object() {
    Parser_State& p = parser();
    Object* object = nullptr;

    // The one shape, first.
    const int code = next_code();
    if (is_primitive_keyword(code) || is_csg_keyword(code)) {
        unget_token();
        // The object is made before its shape because parse_shape stores the pointer as the owner
        // throughout the shape.
        object = new_object();
        // The default texture also marks an object that has no texture of its own yet; the TEXTURE
        // case compares against this pointer.
        object->texture = p.default_texture;
        object->shape = parse_shape(object);
    } else if (code == IDENTIFIER_TOKEN) {
        const Constant& declared = declared_constant(OBJECT_CONSTANT);
        count_declared_levels(declared, NESTING_KINDS);
        object = static_cast<Object*>(static_cast<Object*>(declared.value)->copy());
    } else {
        expected_error(QUADRIC_TOKEN);
    }

    // Modifiers.
    for (;;) {
        const int c = next_code();
        switch (c) {
        case LIGHT_SOURCE_TOKEN: object->is_light = true; break;
        case COLOUR_TOKEN:
            object->colour = new_colour();
            parse_colour(*object->colour);
            break;
        case BOUNDED_BY_TOKEN: parse_bounds(*object); break;
        case TEXTURE_TOKEN: {
            Texture* t = parse_texture();
            // A shared texture is copied so that the object gets its own. The first texture then
            // replaces the default and later ones are layered: T1 followed by T2 calls
            // layer_texture(T2, T1).
            if (t->shared) t = copy_texture(t);
            if (object->texture == p.default_texture)
                object->texture = t;
            else
                object->texture = layer_texture(t, object->texture);
            break;
        }
        case TRANSLATE_TOKEN:
        case ROTATE_TOKEN:
        case SCALE_TOKEN: apply_transformation(*object, c); break;
        case INVERSE_TOKEN: object->invert(); break;
        case END_OBJECT_TOKEN: return object;
        default: expected_error(END_OBJECT_TOKEN);
        }
    }
}

// Reads members, then modifiers up to END_COMPOSITE. The composite is made when first needed, so a
// statement that opens with a declared name takes the copy without building an empty one first; a
// statement with no members still gets one.
Composite* parse_composite() {
    const Nesting level(COMPOSITE_NESTING);
    Composite* composite = nullptr;

    // Members.
    for (bool members = true; members;) {
        // A break inside the switch leaves just the switch, so the loop ends through the members
        // flag, cleared at the first word that begins no member.
        const int code = next_code();
        Scene_Object* member = nullptr;
        switch (code) {
        case OBJECT_TOKEN:
            if (!composite) composite = new_composite();
            member = parse_object();
            break;
        case COMPOSITE_TOKEN:
            if (!composite) composite = new_composite();
            member = parse_composite();
            break;
        case IDENTIFIER_TOKEN: {
            // What was built so far is dropped: later members go into the copy.
            const Constant& declared = declared_constant(COMPOSITE_CONSTANT);
            count_declared_levels(declared, COMPOSITE_NESTING);
            composite = static_cast<Composite*>(static_cast<Composite*>(declared.value)->copy());
            break;
        }
        default:
            unget_token();
            if (!composite) composite = new_composite();
            members = false;
            break;
        }
        // After a declared name there is no member to link: the copy has become the composite
        // itself.
        if (member) {
            member->next = composite->children;
            composite->children = member;
        }
    }

    // Modifiers.
    for (;;) {
        // From here on another OBJECT or COMPOSITE is an error, as the member loop is over.
        const int code = next_code();
        if (code == BOUNDED_BY_TOKEN)
            parse_bounds(*composite);
        else if (is_transformation(code))
            apply_transformation(*composite, code);
        else if (code == INVERSE_TOKEN)
            composite->invert();
        else if (code == END_COMPOSITE_TOKEN)
            return composite;
        else
            expected_error(END_COMPOSITE_TOKEN);
    }
}

} // namespace orv
