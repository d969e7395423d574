/*
 * Answers ray and point queries on trees of shapes and scene objects, and copies, transforms and
 * inverts them, by walking linked lists and recursing through virtual calls. A query starts at
 * first_hit, which borrows a queue and runs all_hits; objects and composites check their bounds
 * before passing the ray down, and primitives queue their crossings. Hits carry the owner of the
 * primitive, so set_owner has to run on a copied CSG tree before its hits name the new object. New
 * records come from the scene's store, and prepare_eye_ray passes the eye position down the same
 * trees.
 */
#include "geometry/object.h"

#include "core/ray.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "texture/texture.h"

namespace orv {

// Equal depths mean one hit: when keep_hit_depths turns crossings at -2 and 5 into 5 and 5, a
// single hit at 5 is queued.
void Primitive::insert_crossings(const Ray& ray, Hit_Queue& queue, double t1, double t2) {
    insert_hit(queue, {t1, owner, ray.origin + t1 * ray.direction, this});
    if (t2 != t1) insert_hit(queue, {t2, owner, ray.origin + t2 * ray.direction, this});
}

// The hit is copied into the result before the queue goes back to the pool. The queue stays taken
// for the whole of all_hits, so nested calls that need queues draw further ones from the same pool
// of 20.
std::optional<Hit> Geometry::first_hit(const Ray& ray) {
    Pooled_Queue queue;
    if (all_hits(ray, *queue))
        if (const Hit* top = top_hit(*queue)) return *top;
    return std::nullopt;
}

Object* new_object() { return scene().records.make<Object>(); }
Composite* new_composite() { return scene().records.make<Composite>(); }
Csg_Node* new_union() { return scene().records.make<Csg_Node>(UNION_TYPE); }
Csg_Node* new_intersection() { return scene().records.make<Csg_Node>(INTERSECTION_TYPE); }

// Changes the members below the node, not the owner of the node itself.
void set_owner(Csg_Node& node, Scene_Object* object) {
    for (Shape* member = node.children; member; member = member->next) {
        member->owner = object;
        if (is_csg(member)) set_owner(*static_cast<Csg_Node*>(member), object);
    }
}

namespace {

// Copies of every shape of a list, each put at the front of the new list, so
// the copy holds them in the reverse order.
Shape* copy_reversed(const Shape* list) {
    Shape* copies = nullptr;
    for (const Shape* s = list; s; s = s->next) {
        Shape* c = s->copy();
        c->next = copies;
        copies = c;
    }
    return copies;
}

// The link is read after op has run, so op must leave next alone.
template <class Op> void each(Shape* list, Op op) {
    for (Shape* s = list; s; s = s->next) op(*s);
}

template <class Op> void each(Scene_Object* list, Op op) {
    for (Scene_Object* o = list; o; o = o->next) op(*o);
}

} // namespace

// CSG nodes

bool Csg_Node::all_hits(const Ray& ray, Hit_Queue& queue) {
    bool any = false;
    if (type == UNION_TYPE) {
        // Every member is asked, even after one has hit, and surfaces lying inside another member
        // are queued too.
        for (Shape* member = children; member; member = member->next)
            if (member->all_hits(ray, queue)) any = true;
        return any;
    }

    // A hit on one member counts where it lies inside every other member.
    Pooled_Queue local;
    // One local queue serves all members in turn. It is drained before the next member starts, so
    // the hits in it belong to the current member alone, which is the one skipped in the inside
    // tests.
    for (Shape* member = children; member; member = member->next) {
        member->all_hits(ray, *local);
        while (const Hit* hit = top_hit(*local)) {
            bool passes = true;
            for (Shape* other = children; other && passes; other = other->next)
                if (other != member && !other->inside(hit->point)) passes = false;
            if (passes) {
                insert_hit(queue, *hit);
                any = true;
            }
            // Popped only after the insert, because hit points into the local queue.
            pop_hit(*local);
        }
    }
    return any;
}

// With no members, a union holds no point and an intersection holds every point.
bool Csg_Node::inside(Vec3 point) const {
    if (type == UNION_TYPE) {
        for (const Shape* member = children; member; member = member->next)
            if (member->inside(point)) return true;
        return false;
    }
    for (const Shape* member = children; member; member = member->next)
        if (!member->inside(point)) return false;
    return true;
}

Shape* Csg_Node::copy() const {
    Csg_Node* c = scene().records.make<Csg_Node>(type);
    c->owner = owner;
    c->children = copy_reversed(children);
    return c;
}

void Csg_Node::translate(Vec3 v) { each(children, [&](Shape& s) { s.translate(v); }); }
void Csg_Node::rotate(Vec3 v) { each(children, [&](Shape& s) { s.rotate(v); }); }
void Csg_Node::scale(Vec3 v) { each(children, [&](Shape& s) { s.scale(v); }); }

void Csg_Node::invert() {
    // The inverse of a union is the intersection of the inverted members, and
    // the other way round.
    type = type == INTERSECTION_TYPE ? UNION_TYPE : INTERSECTION_TYPE;
    // For a union of A and B, a point in A alone is inside; afterwards the inverted A rejects it,
    // and so does the intersection.
    each(children, [](Shape& s) { s.invert(); });
}

void Csg_Node::prepare_eye_ray(Vec3 origin) {
    each(children, [&](Shape& s) { s.prepare_eye_ray(origin); });
}

// Bounds

bool Scene_Object::passes_bounds(const Ray& ray) const {
    Statistics& stats = statistics();
    // An object without bounds passes. The inside test covers an origin within a bound whose
    // surface gives no hit ahead. If the second of three bounds fails, two tests and one hit are
    // counted and the third is not tried.
    for (Shape* bound = bounds; bound; bound = bound->next) {
        ++stats.bounds_tests;
        if (!bound->first_hit(ray) && !bound->inside(ray.origin)) return false;
        ++stats.bounds_hits;
    }
    return true;
}

// Bounds limit the inside test itself, whereas all_hits uses them only to reject a ray and does
// not clip single hits to them.
bool Scene_Object::inside_bounds(Vec3 point) const {
    for (const Shape* bound = bounds; bound; bound = bound->next)
        if (!bound->inside(point)) return false;
    return true;
}

void Scene_Object::prepare_bounds(Vec3 origin) {
    each(bounds, [&](Shape& s) { s.prepare_eye_ray(origin); });
}

// OBJECT

bool Object::all_hits(const Ray& ray, Hit_Queue& queue) {
    if (!passes_bounds(ray)) return false;
    shape->all_hits(ray, queue);
    // Tells whether the queue holds anything, including hits queued earlier by others. A missed
    // object after a hit sibling in a composite therefore still returns true.
    return !queue_empty(queue);
}

bool Object::inside(Vec3 point) const { return inside_bounds(point) && shape->inside(point); }

Scene_Object* Object::copy() const {
    // The assignment below first makes the copy share all pointers. The list link is cleared and
    // bounds, shape and texture are then replaced with copies, while the colour stays shared.
    Object* c = new_object();
    *c = *this;
    c->next = nullptr;
    c->bounds = nullptr;
    // The copied bounds end up in reverse order, which does not change whether all of them pass.
    for (const Shape* b = bounds; b; b = b->next) {
        Shape* bound = b->copy();
        bound->next = c->bounds;
        c->bounds = bound;
        if (is_csg(bound)) set_owner(*static_cast<Csg_Node*>(bound), c);
    }
    if (shape) {
        // Primitives report their owner in each hit, so without a new owner the copy's hits would
        // name the source object.
        c->shape = shape->copy();
        if (is_csg(c->shape))
            set_owner(*static_cast<Csg_Node*>(c->shape), c);
        else
            c->shape->owner = c;
    }
    if (texture) c->texture = copy_texture(texture);
    return c;
}

// The shape must be set for this and the other transforms. Bounds, light position and texture move
// along with it, so that they keep their place relative to the surface.
void Object::translate(Vec3 v) {
    each(bounds, [&](Shape& s) { s.translate(v); });
    shape->translate(v);
    light_location += v;
    translate_texture(texture, v);
}

void Object::rotate(Vec3 v) {
    each(bounds, [&](Shape& s) { s.rotate(v); });
    shape->rotate(v);
    light_location = transform_point(light_location, make_rotation(v));
    rotate_texture(texture, v);
}

void Object::scale(Vec3 v) {
    each(bounds, [&](Shape& s) { s.scale(v); });
    shape->scale(v);
    // Scaling is about the world origin: a light at (1, 2, 3) scaled by (2, 2, 1) moves to (2, 4,
    // 3).
    light_location = {light_location.x * v.x, light_location.y * v.y, light_location.z * v.z};
    scale_texture(texture, v);
}

void Object::invert() {
    each(bounds, [](Shape& s) { s.invert(); });
    shape->invert();
}

void Object::prepare_eye_ray(Vec3 origin) {
    prepare_bounds(origin);
    if (shape) shape->prepare_eye_ray(origin);
}

// COMPOSITE

bool Composite::all_hits(const Ray& ray, Hit_Queue& queue) {
    // One failed bound skips the whole group. Otherwise the children share the caller's queue,
    // which merges their hits by depth.
    if (!passes_bounds(ray)) return false;
    bool any = false;
    for (Scene_Object* child = children; child; child = child->next)
        if (child->all_hits(ray, queue)) any = true;
    return any;
}

bool Composite::inside(Vec3 point) const {
    if (!inside_bounds(point)) return false;
    for (const Scene_Object* child = children; child; child = child->next)
        if (child->inside(point)) return true;
    return false;
}

// Starts from a fresh record, so the copy is in no list yet. Children are copied deeply through
// their own copy and end up in reverse order.
Scene_Object* Composite::copy() const {
    Composite* c = new_composite();
    for (const Scene_Object* child = children; child; child = child->next) {
        Scene_Object* copy = child->copy();
        copy->next = c->children;
        c->children = copy;
    }
    c->bounds = copy_reversed(bounds);
    return c;
}

// Children are moved in place, nested composites included, and hold world positions; no transform
// is kept on the group.
void Composite::translate(Vec3 v) {
    each(children, [&](Scene_Object& o) { o.translate(v); });
    each(bounds, [&](Shape& s) { s.translate(v); });
}

void Composite::rotate(Vec3 v) {
    each(children, [&](Scene_Object& o) { o.rotate(v); });
    each(bounds, [&](Shape& s) { s.rotate(v); });
}

void Composite::scale(Vec3 v) {
    each(children, [&](Scene_Object& o) { o.scale(v); });
    each(bounds, [&](Shape& s) { s.scale(v); });
}

void Composite::invert() {
    each(children, [](Scene_Object& o) { o.invert(); });
    each(bounds, [](Shape& s) { s.invert(); });
}

void Composite::prepare_eye_ray(Vec3 origin) {
    // Eye rays are tested against the bounds before they reach the children, so the bounds need
    // the same preparation.
    prepare_bounds(origin);
    each(children, [&](Scene_Object& o) { o.prepare_eye_ray(origin); });
}

} // namespace orv
