/*
 * Turns the token stream into the scene's lists and a table of declared names. parse_scene resets
 * the shared Parser_State, then hands each top-level keyword to its statement reader until the
 * file ends. A reader whose statement has no closing word takes tokens until one is not its own
 * and gives that back with unget_token. parse_declare stores a record with its kind and nesting
 * depth, and later uses of the name fetch it through find_constant and declared_constant. Records
 * made here belong to the scene, so nothing here frees them.
 */
#include "scene/parser.h"

#include "core/fatal_error.h"
#include "core/options.h"
#include "geometry/object.h"
#include "scene/error_reports.h"
#include "scene/tokenizer.h"
#include "scene/view_point.h"
#include "texture/texture.h"

namespace orv {

Parser_State& parser() {
    static Parser_State state;
    return state;
}

namespace {

// Indexed by Nesting_Kind, so the order must follow that enum.
const char* const NESTING_NAMES[NESTING_KINDS] = {
    "COMPOSITE",
    "UNION, INTERSECTION and DIFFERENCE",
    "TEXTURE",
};

} // namespace

// The level is raised before the test, so it counts this statement itself: level 1000 passes and
// 1001 ends the run.
Nesting::Nesting(Nesting_Kind kind) : kind_(kind) {
    Parser_State& p = parser();
    const int level = ++p.nesting.levels[kind];
    if (level > MAX_NESTING)
        parse_error(format_text("%s statements are nested more than %d deep\n", NESTING_NAMES[kind],
                                MAX_NESTING));
    if (level > p.deepest.levels[kind]) p.deepest.levels[kind] = level;
}

// Every kind is checked, since a declared composite can bring CSG nodes and textures with it. With
// three textures open and a declared texture two levels deep, the count is (3 - 1) + 2 = 4.
void count_declared_levels(const Constant& declared, Nesting_Kind replaced) {
    Parser_State& p = parser();
    for (int kind = 0; kind < NESTING_KINDS; ++kind) {
        // The copy's top record takes the place of the one being read.
        const int above = p.nesting.levels[kind] - (kind == replaced ? 1 : 0);
        const int level = above + declared.depth.levels[kind];
        if (level > MAX_NESTING)
            parse_error(format_text("%s statements are nested more than %d deep, counting those "
                                    "inside %s\n",
                                    NESTING_NAMES[kind], MAX_NESTING, token().text.c_str()));
        // No Nesting object stands for the copied levels, so they are noted here; otherwise a
        // DECLARE built from another name would record too small a depth.
        if (level > p.deepest.levels[kind]) p.deepest.levels[kind] = level;
    }
}

namespace {

int next_code() {
    get_token();
    return token().code;
}

// A record owned by the scene; memory exhaustion is reported at the token.
template <class T> T* make_record(const char* message) {
    try {
        return parser().scene->records.make<T>();
    } catch (const std::bad_alloc&) {
        parse_error(message);
    }
}

void expect(int code) {
    if (next_code() != code) expected_error(code);
}

} // namespace

// Framework

double parse_float() {
    // The tokenizer delivers a sign as a token of its own, so it is gathered here. One sign may
    // stand before a number or a declared name; a second ends the run.
    bool negative = false;
    bool signed_ = false;
    for (;;) {
        switch (next_code()) {
        case DASH_TOKEN:
        case PLUS_TOKEN:
            if (signed_) expected_error(FLOAT_TOKEN);
            signed_ = true;
            negative = token().code == DASH_TOKEN;
            break;
        case FLOAT_TOKEN:
            return negative ? -token().value : token().value;
        case IDENTIFIER_TOKEN: {
            const double v = *static_cast<double*>(declared_value(FLOAT_CONSTANT));
            return negative ? -v : v;
        }
        default:
            expected_error(FLOAT_TOKEN);
        }
    }
}

// Either a declared name or three numbers in angle brackets, as in <1 2 3>. Commas are refused,
// because parse_float accepts none.
void parse_vector(Vec3& v) {
    switch (next_code()) {
    case IDENTIFIER_TOKEN:
        v = *static_cast<Vec3*>(declared_value(VECTOR_CONSTANT));
        break;
    case LEFT_ANGLE_TOKEN:
        v.x = parse_float();
        v.y = parse_float();
        v.z = parse_float();
        expect(RIGHT_ANGLE_TOKEN);
        break;
    default:
        expected_error(LEFT_ANGLE_TOKEN);
    }
}

// Parts may come in any order, and the last of a kind counts. A declared name replaces the whole
// colour, so in RED 1 followed by a name the RED is lost, while parts after the name adjust it. No
// part at all leaves the default colour.
void parse_colour(Colour& c) {
    c = Colour{};
    for (;;) {
        switch (next_code()) {
        case RED_TOKEN: c.red = parse_float(); break;
        case GREEN_TOKEN: c.green = parse_float(); break;
        case BLUE_TOKEN: c.blue = parse_float(); break;
        case ALPHA_TOKEN: c.alpha = parse_float(); break;
        case IDENTIFIER_TOKEN: c = *static_cast<Colour*>(declared_value(COLOUR_CONSTANT)); break;
        default:
            unget_token();
            return;
        }
    }
}

// A symbol is declared in one slot at most, so the slot it was given is the
// first slot that holds it.
Constant* find_constant() {
    // The returned pointer stays valid while names are added, because parse_scene reserves room
    // for MAX_CONSTANTS and parse_declare keeps within that.
    Parser_State& p = parser();
    const int symbol = token().symbol;
    if (symbol < 0 || static_cast<std::size_t>(symbol) >= p.constant_slots.size()) return nullptr;
    const int slot = p.constant_slots[symbol];
    return slot ? &p.constants[slot] : nullptr;
}

const Constant& declared_constant(int kind) {
    const Constant* c = find_constant();
    if (!c) undeclared_error();
    if (c->kind != kind) wrong_type_error();
    return *c;
}

// The caller must cast to the pointer type that parse_declare stored: a SPHERE_CONSTANT holds a
// Shape pointer, since that is what parse_sphere returns.
void* declared_value(int kind) { return declared_constant(kind).value; }

Colour* new_colour() { return make_record<Colour>("Cannot allocate colour"); }
Vec3* new_vector() { return make_record<Vec3>("Cannot allocate vector"); }
double* new_float() { return make_record<double>("Cannot allocate float"); }
View_Point* new_view_point() { return make_record<View_Point>("Cannot allocate viewpoint"); }

// The keyword is passed in because parse_vector moves the current token on. Whatever is neither
// TRANSLATE nor ROTATE scales.
void apply_transformation(Geometry& record, int keyword) {
    Vec3 v;
    parse_vector(v);
    if (keyword == TRANSLATE_TOKEN)
        record.translate(v);
    else if (keyword == ROTATE_TOKEN)
        record.rotate(v);
    else
        record.scale(v);
}

// The scene

void parse_scene(Scene& sc) {
    Parser_State& p = parser();
    p = Parser_State{};
    p.scene = &sc;
    p.constants.reserve(MAX_CONSTANTS);
    // Slot 0 is taken up front so that a 0 in constant_slots can mean undeclared. That leaves 249
    // of the 250 slots for names.
    p.constants.resize(1);
    p.constant_slots.assign(MAX_SYMBOLS, 0);
    p.default_texture = new_texture();

    sc.view_point = View_Point{};
    sc.light_sources = nullptr;
    sc.objects = nullptr;
    sc.atmosphere_ior = 1.0;
    sc.antialias_threshold = options().antialias_threshold;
    sc.fog_distance = 0.0;
    sc.fog_colour = Colour{};

    for (;;) {
        switch (next_code()) {
        case OBJECT_TOKEN: {
            Object* object = parse_object();
            // New entries go on the front, so the list runs backwards through the file. Lights
            // have a link of their own and can stand in both lists.
            object->next = sc.objects;
            sc.objects = object;
            if (object->is_light) {
                object->next_light = sc.light_sources;
                sc.light_sources = object;
            }
            break;
        }
        case COMPOSITE_TOKEN: {
            Composite* composite = parse_composite();
            composite->next = sc.objects;
            sc.objects = composite;
            collect_lights(*composite);
            break;
        }
        case DECLARE_TOKEN: parse_declare(); break;
        case FOG_TOKEN: parse_fog(); break;
        case VIEW_POINT_TOKEN: parse_view_point(sc.view_point); break;
        case END_OF_FILE_TOKEN:
            // Tested only here, so the rest of the file is still read after the flag is raised.
            if (p.degenerate_triangles)
                throw Fatal_Error("Cannot continue due to degenerate triangles.\n");
            return;
        default:
            expected_error(OBJECT_TOKEN);
        }
    }
}

// Puts the lights at every depth of the composite on the scene's flat list. It must run once per
// composite: linking a light that is already on the list could close the list into a loop.
void collect_lights(Composite& composite) {
    Scene& sc = *parser().scene;
    for (Scene_Object* child = composite.children; child; child = child->next) {
        if (child->type == OBJECT_TYPE) {
            Object* object = static_cast<Object*>(child);
            if (object->is_light) {
                object->next_light = sc.light_sources;
                sc.light_sources = object;
            }
        } else {
            collect_lights(*static_cast<Composite*>(child));
        }
    }
}

// DECLARE

namespace {

// A list of TEXTURE statements; the one written last is the top layer.
Texture* parse_texture_list() {
    Texture* list = nullptr;
    while (next_code() == TEXTURE_TOKEN) {
        Texture* t = parse_texture();
        if (t->shared) t = copy_texture(t);
        // Marked as shared so that parse_texture copies the list before a keyword changes it, and
        // the declared value stays as it was.
        t->shared = true;
        list = layer_texture(t, list);
    }
    unget_token();
    return list;
}

} // namespace

void parse_declare() {
    Parser_State& p = parser();
    expect(IDENTIFIER_TOKEN);
    // Kept now, because reading the value replaces the current token.
    const int symbol = token().symbol;
    Constant* slot = find_constant();
    // A name declared before reuses its slot, so it can be declared again even when the table is
    // full.
    if (!slot && static_cast<int>(p.constants.size()) >= MAX_CONSTANTS)
        parse_error("Too many constants \"DECLARED\"");
    expect(EQUALS_TOKEN);

    // Declarations stand at the top, outside every statement.
    p.deepest = Nesting_Depth{};
    void* value = nullptr;
    int kind = 0;
    switch (next_code()) {
    case OBJECT_TOKEN:
        value = parse_object();
        kind = OBJECT_CONSTANT;
        break;
    case COMPOSITE_TOKEN:
        value = parse_composite();
        kind = COMPOSITE_CONSTANT;
        break;
    case SPHERE_TOKEN: value = parse_sphere(); kind = SPHERE_CONSTANT; break;
    case PLANE_TOKEN: value = parse_plane(); kind = PLANE_CONSTANT; break;
    case TRIANGLE_TOKEN: value = parse_triangle(); kind = TRIANGLE_CONSTANT; break;
    case SMOOTH_TRIANGLE_TOKEN:
        value = parse_smooth_triangle();
        kind = SMOOTH_TRIANGLE_CONSTANT;
        break;
    case QUADRIC_TOKEN: value = parse_quadric(); kind = QUADRIC_CONSTANT; break;
    case QUARTIC_TOKEN: value = parse_quartic(); kind = QUARTIC_CONSTANT; break;
    case UNION_TOKEN: value = parse_csg(UNION_TYPE, nullptr); kind = UNION_CONSTANT; break;
    case INTERSECTION_TOKEN:
        value = parse_csg(INTERSECTION_TYPE, nullptr);
        kind = INTERSECTION_CONSTANT;
        break;
    case DIFFERENCE_TOKEN:
        value = parse_csg(DIFFERENCE_TYPE, nullptr);
        kind = DIFFERENCE_CONSTANT;
        break;
    case COLOUR_TOKEN: {
        Colour* c = new_colour();
        parse_colour(*c);
        value = c;
        kind = COLOUR_CONSTANT;
        break;
    }
    case VIEW_POINT_TOKEN: {
        View_Point* v = new_view_point();
        parse_view_point(*v);
        value = v;
        kind = VIEW_POINT_CONSTANT;
        break;
    }
    case LEFT_ANGLE_TOKEN: {
        unget_token();
        Vec3* v = new_vector();
        parse_vector(*v);
        value = v;
        kind = VECTOR_CONSTANT;
        break;
    }
    // A number may begin with its sign, so all three tokens lead here. A bare name has no case, so
    // one constant cannot be declared as just the name of another.
    case FLOAT_TOKEN:
    case DASH_TOKEN:
    case PLUS_TOKEN: {
        unget_token();
        double* f = new_float();
        *f = parse_float();
        value = f;
        kind = FLOAT_CONSTANT;
        break;
    }
    case TEXTURE_TOKEN:
        // Given back because parse_texture_list looks for the word TEXTURE itself. This also means
        // its loop runs at least once and the value is not null.
        unget_token();
        value = parse_texture_list();
        kind = TEXTURE_CONSTANT;
        break;
    default:
        expected_error(OBJECT_TOKEN);
    }

    // A new name is entered only now that its value is read, so a use of the
    // name inside its own declaration is an undeclared name, not an empty one;
    // a name declared before keeps its slot and meant the old value until here.
    if (!slot) {
        p.constants.emplace_back();
        slot = &p.constants.back();
        p.constant_slots[symbol] = static_cast<int>(p.constants.size() - 1);
    }
    slot->symbol = symbol;
    slot->value = value;
    slot->kind = kind;
    // No statement was open when deepest was cleared, so it now holds the levels of this record
    // alone: a checker texture with plain tiles gives 2 for TEXTURE.
    slot->depth = p.deepest;
}

} // namespace orv
