#pragma once

#include "geometry/bvh.h"
#include "geometry/hit_queue.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

class Build_Pool;
class Geometry;
class Scene_Object;
struct Ray;
struct Statistics;

// A bounding hierarchy over a list of scene objects, and over the children of
// every composite among them, built once after parsing and then only read.
//
// It answers what testing every object in list order answers, bit for bit:
// an object it leaves out is one whose test would have found nothing that
// counts. Boxes come from the shapes (geometry/bounds.h) and are met with a
// margin that grows with the ray's distance from the scene, so that rounding
// in a shape's test never puts a hit outside them. Objects without a finite
// box are tested by every ray, and so is everything on a ray that is not at a
// number.
class Object_Hierarchy {
public:
    // Built on as many threads as given; the hierarchy is the same on any
    // number.
    explicit Object_Hierarchy(Scene_Object* objects, int threads = 1);

    // The hit that first_hit of each object in list order would leave: the
    // smallest depth, and of equal ones that of the earlier object.
    std::optional<Hit> nearest_hit(const Ray& ray) const;

    // A ray made ready for the box tests; it refers to the ray.
    struct Query {
        const Ray& ray;
        Box_Ray box;
        Statistics& stats;
        bool sane; // false: every object is tested as it is
    };
    Query query(const Ray& ray) const;

    // The positions in the list of the objects that may have a hit between
    // the ray's origin and `distance` along it, ascending; appended to out.
    void objects_on_segment(const Query& q, double distance, std::vector<std::uint32_t>& out) const;

    // The list position of a light source that is one of the objects, or
    // NO_POSITION when it is not (it is inside a composite, or no light).
    static constexpr std::uint32_t NO_POSITION = UINT32_MAX;
    std::uint32_t light_position(const Scene_Object& light) const;

    // Queues the hits of the object at the position, in the order and number
    // its own all_hits would queue them; returns what that would return.
    bool all_hits(const Query& q, std::uint32_t position, Hit_Queue& queue) const;

    // What the hierarchy holds beyond the scene itself.
    std::size_t memory_bytes() const;
    std::size_t object_count() const { return object_count_; }

private:
    struct Member {
        // The object, or for an object of one sphere and no bounds that
        // sphere, whose owner the object is: a ray reads it and not the object.
        Geometry* record;
        std::int32_t inner; // the set of a composite's children, or -1: tested as it is
        bool one_sphere = false;
        Scene_Object* object() const;
    };
    // Members by how a ray can leave them out.
    struct Object_Set {
        std::vector<Member> members; // in list order
        Bvh hits;                    // those whose hits lie in a finite box
        Bvh gated;                   // those met anywhere, but only past a finite box of bounds
        std::vector<std::uint32_t> always; // the rest, ascending
        bool nan_hits = false;       // a member may queue a hit at no number
    };
    struct Nearest {
        std::optional<Hit> hit;
        std::uint32_t position = 0;
    };

    struct Built;
    Built build_set(Scene_Object* list, int depth, Build_Pool& pool);
    bool sane(const Ray& ray) const;
    double margin(const Ray& ray) const;

    std::optional<Hit> first_hit(const Member& member, const Query& q) const;
    bool all_hits(const Member& member, const Query& q, Hit_Queue& queue) const;
    void nearest_in(const Object_Set& set, const Query& q, Nearest& best, bool& nan) const;
    void consider(const Object_Set& set, std::uint32_t member, const Query& q, Nearest& best, bool& nan) const;
    // The members of set.hits, nearest boxes first, by the box test given.
    template <class Test> void nearest_boxed(const Object_Set& set, const Query& q, Nearest& best, bool& nan) const;
    // Appends the members that may be met between the depths near and far.
    void gather(const Object_Set& set, const Query& q, double far_hits, std::vector<std::uint32_t>& out) const;

    Scene_Object* objects_;
    std::vector<std::pair<const Scene_Object*, std::uint32_t>> lights_; // by address
    std::vector<Object_Set> sets_; // sets_[0]: the scene's list
    double scale_ = 0.0;           // the largest coordinate of any box
    std::size_t object_count_ = 0;
};

} // namespace orv
