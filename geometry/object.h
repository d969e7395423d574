#pragma once

#include "core/colour.h"
#include "core/vec3.h"
#include "geometry/hit_queue.h"

#include <optional>

namespace orv {

struct Ray;
struct Texture;

// Type codes of scene objects, CSG nodes and shapes.
enum Type_Code : int {
    SPHERE_TYPE = 0,
    TRIANGLE_TYPE = 1,
    SMOOTH_TRIANGLE_TYPE = 2,
    PLANE_TYPE = 3,
    QUADRIC_TYPE = 4,
    QUARTIC_TYPE = 5,
    COMPOSITE_TYPE = 6,
    OBJECT_TYPE = 7,
    UNION_TYPE = 8,
    INTERSECTION_TYPE = 9,
    DIFFERENCE_TYPE = 10, // only asked of the parser; every difference is an intersection
};

class Scene_Object;

// What every scene object, CSG node and shape answers. Records never look at
// each other's kind: they call these operations.
class Geometry {
public:
    explicit Geometry(int type) : type(type) {}
    virtual ~Geometry() = default;

    // The nearest hit, through all_hits into a queue from the pool.
    std::optional<Hit> first_hit(const Ray& ray);

    // Adds the record's hits along the ray to the queue.
    virtual bool all_hits(const Ray& ray, Hit_Queue& queue) = 0;
    virtual bool inside(Vec3 point) const = 0;
    virtual void translate(Vec3 offset) = 0;
    virtual void rotate(Vec3 angles) = 0; // degrees about x, y and z
    virtual void scale(Vec3 factors) = 0;
    virtual void invert() = 0;

    // Fills what the record keeps for the eye ray, whose origin is fixed for
    // the whole picture; called once before rendering.
    virtual void prepare_eye_ray(Vec3 origin) = 0;

    int type;
};

// A primitive or a CSG node.
class Shape : public Geometry {
public:
    using Geometry::Geometry;
    virtual Shape* copy() const = 0;

    Shape* next = nullptr;           // in a CSG node's children or an object's bounds
    Scene_Object* owner = nullptr;   // the object whose shape tree (or bounds) holds it
};

// Hits nearer a ray's origin than this are the surface the ray leaves from.
constexpr double MIN_HIT_DEPTH = 0.001;
constexpr double MAX_HIT_DEPTH = 10000000.0;

// Sphere, plane, triangles, quadric, quartic.
class Primitive : public Shape {
public:
    using Shape::Shape;
    virtual Vec3 normal(Vec3 point) const = 0;
    void prepare_eye_ray(Vec3) override {}

    Texture* texture = nullptr; // the shape's own layers, or none
    Colour* colour = nullptr;

protected:
    // Of a ray's two crossings of a surface, keeps those at a hit depth; one
    // that is stands for both. False when neither is.
    static bool keep_hit_depths(double& t1, double& t2) {
        auto valid = [](double t) { return t >= MIN_HIT_DEPTH && t <= MAX_HIT_DEPTH; };
        if (!valid(t1)) {
            if (!valid(t2)) return false;
            t1 = t2;
        } else if (!valid(t2)) {
            t2 = t1;
        }
        return true;
    }
    // Queues the hits at t1 and t2, once when they are the same.
    void insert_crossings(const Ray& ray, Hit_Queue& queue, double t1, double t2);
};

// UNION (type 8) or INTERSECTION (type 9); inverting one turns it into the
// other, so the node keeps its kind in its type code.
class Csg_Node : public Shape {
public:
    explicit Csg_Node(int type) : Shape(type) {}
    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    Shape* children = nullptr; // in the reverse of the order written
};

// An OBJECT or a COMPOSITE.
class Scene_Object : public Geometry {
public:
    using Geometry::Geometry;
    virtual Scene_Object* copy() const = 0;

    Scene_Object* next = nullptr;
    Scene_Object* next_light = nullptr;
    Shape* bounds = nullptr;

    // Whether the ray may reach the record: each bound is hit or holds the ray's origin.
    bool passes_bounds(const Ray& ray) const;

protected:
    bool inside_bounds(Vec3 point) const;
    void prepare_bounds(Vec3 origin);
};

// One shape with its bounds, colour, texture and light-source mark.
class Object : public Scene_Object {
public:
    Object() : Scene_Object(OBJECT_TYPE) {}
    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Scene_Object* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    Shape* shape = nullptr;
    bool is_light = false;
    Vec3 light_location{0.0, 0.0, 0.0};
    Colour* colour = nullptr;
    Texture* texture = nullptr;
};

// A group of scene objects under common bounds.
class Composite : public Scene_Object {
public:
    Composite() : Scene_Object(COMPOSITE_TYPE) {}
    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Scene_Object* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    Scene_Object* children = nullptr;
};

// New records owned by the scene. A new OBJECT's texture is given by the caller.
Object* new_object();
Composite* new_composite();
Csg_Node* new_union();
Csg_Node* new_intersection();

// Sets the owner of every member of the node, down through nested nodes.
void set_owner(Csg_Node& node, Scene_Object* object);

inline bool is_csg(const Shape* shape) {
    return shape->type == UNION_TYPE || shape->type == INTERSECTION_TYPE;
}

} // namespace orv
