#pragma once

#include "core/colour.h"
#include "core/scene.h"
#include "core/vec3.h"

#include <vector>

namespace orv {

class Geometry;
class Object;
class Composite;
class Csg_Node;
class Scene_Object;
class Shape;
struct Texture;

// Reads the scene file through the tokenizer into the scene. Called once,
// after open_tokenizer.
void parse_scene(Scene& scene);

// What a declared name stands for.
enum Constant_Kind : int {
    OBJECT_CONSTANT = 0,
    VIEW_POINT_CONSTANT = 1,
    VECTOR_CONSTANT = 2,
    FLOAT_CONSTANT = 3,
    COLOUR_CONSTANT = 4,
    QUADRIC_CONSTANT = 5,
    QUARTIC_CONSTANT = 6,
    SPHERE_CONSTANT = 7,
    PLANE_CONSTANT = 8,
    TRIANGLE_CONSTANT = 9,
    SMOOTH_TRIANGLE_CONSTANT = 10,
    INTERSECTION_CONSTANT = 11,
    UNION_CONSTANT = 12,
    DIFFERENCE_CONSTANT = 13,
    COMPOSITE_CONSTANT = 14,
    TEXTURE_CONSTANT = 15,
};

constexpr int MAX_CONSTANTS = 250; // slot 0 stays empty

// Statements that nest in statements of their own kind: composites in
// composites, CSG nodes in CSG nodes, textures in the tiles of checker
// textures. Each level is a level of recursion while parsing, copying and
// rendering, so each kind is limited on its own, well within the stack; a
// copy of a declared record counts the levels it brings along.
enum Nesting_Kind : int {
    COMPOSITE_NESTING = 0,
    CSG_NESTING = 1,
    TEXTURE_NESTING = 2,
    NESTING_KINDS = 3,
};

constexpr int MAX_NESTING = 1000;

// The levels of each kind a record's tree holds, the record's own included.
struct Nesting_Depth {
    int levels[NESTING_KINDS] = {};
};

// One declared name; value points at the record of its kind.
struct Constant {
    int symbol = 0;
    int kind = 0;
    void* value = nullptr;
    Nesting_Depth depth; // of the record's tree
};

// The parser's state for the one parse of a run.
struct Parser_State {
    Scene* scene = nullptr;
    std::vector<Constant> constants; // slot 0 unused
    std::vector<int> constant_slots; // by symbol number: its slot in constants, 0 for none
    Texture* default_texture = nullptr;
    bool degenerate_triangles = false;
    Nesting_Depth nesting;  // levels open now
    Nesting_Depth deepest;  // the most levels reached since the last DECLARE began
};

Parser_State& parser();

// Counts one level of a kind for its lifetime; too many end the run.
class Nesting {
public:
    explicit Nesting(Nesting_Kind kind);
    ~Nesting() { --parser().nesting.levels[kind_]; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    Nesting_Kind kind_;
};

// Counts the levels a copy of the declared record brings where it stands: in
// place of the record of the statement of kind replaced being read (or of
// none, NESTING_KINDS). Too many end the run.
void count_declared_levels(const Constant& declared, Nesting_Kind replaced);

// Readers shared by every statement.
double parse_float();
void parse_vector(Vec3& v);
void parse_colour(Colour& c); // after the word COLOUR
Constant* find_constant();     // for the current IDENTIFIER token

// The value of a declared name of the given kind at the current IDENTIFIER
// token; an undeclared name or one of another kind ends the run.
void* declared_value(int kind);
const Constant& declared_constant(int kind);

Colour* new_colour();
Vec3* new_vector();
double* new_float();
View_Point* new_view_point();

// Statements, each entered after its keyword has been read.
void parse_declare();
void parse_view_point(View_Point& view);
void parse_fog();
Object* parse_object();
Composite* parse_composite();
Shape* parse_shape(Scene_Object* owner); // entered before the shape's keyword
Csg_Node* parse_csg(int kind, Scene_Object* owner);
void collect_lights(Composite& composite);

// Shape statements (after their keyword).
Shape* parse_sphere();
Shape* parse_plane();
Shape* parse_triangle();
Shape* parse_smooth_triangle();
Shape* parse_quadric();
Shape* parse_quartic();

// Texture statements.
Texture* parse_texture(); // after TEXTURE; may return a list still shared

// Reads one TRANSLATE, ROTATE or SCALE vector (the keyword is the current
// token) and applies it to the record.
void apply_transformation(Geometry& record, int keyword);

} // namespace orv
