#include "geometry/object_hierarchy.h"

#include "core/ray.h"
#include "core/statistics.h"
#include "geometry/build_pool.h"
#include "geometry/object.h"
#include "geometry/sphere.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orv {

namespace {

// The most hit queues an object's all_hits may hold for the hierarchy to
// leave it out: with the caller's own queue the pool never runs dry, on any
// ray. An object that may need more is tested by every ray, as it is, so
// that it runs out of queues exactly where the plain scan does.
constexpr int MAX_QUEUES = QUEUE_POOL_SIZE - 1;

// Boxes are met with this share of the ray's distance from the scene's
// centre as a margin: the hits of a shape test wander from the true surface
// by about the square root of the rounding error times that distance.
constexpr double MARGIN = 1e-5;

// A walk takes a node off its stack and puts back at most all of its
// children: at most WIDTH - 1 more a level.
constexpr int WALK_STACK = (Bvh::WIDTH - 1) * Bvh::MAX_DEPTH + 2;

// The set bits of a mask of children.
constexpr int MET[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The box tests for the ray, one for each sign of its direction along the
// axes, in floats and in doubles: walks[ray.signs() + 8 * !ray.floats].
template <template <class> class Walk> struct Walks {
    using Type = decltype(&Walk<Float_Box_Test<0>>::run);
    static constexpr Type table[16] = {
        &Walk<Float_Box_Test<0>>::run,  &Walk<Float_Box_Test<1>>::run,  &Walk<Float_Box_Test<2>>::run,
        &Walk<Float_Box_Test<3>>::run,  &Walk<Float_Box_Test<4>>::run,  &Walk<Float_Box_Test<5>>::run,
        &Walk<Float_Box_Test<6>>::run,  &Walk<Float_Box_Test<7>>::run,  &Walk<Double_Box_Test<0>>::run,
        &Walk<Double_Box_Test<1>>::run, &Walk<Double_Box_Test<2>>::run, &Walk<Double_Box_Test<3>>::run,
        &Walk<Double_Box_Test<4>>::run, &Walk<Double_Box_Test<5>>::run, &Walk<Double_Box_Test<6>>::run,
        &Walk<Double_Box_Test<7>>::run};
    static Type of(const Box_Ray& ray) { return table[ray.signs() + 8 * !ray.floats]; }
};

// Lists of this many objects or more have their members sorted on several
// threads, in runs of SORT_RUN objects.
constexpr std::size_t PARALLEL_SORT = 16384;
constexpr std::size_t SORT_RUN = 4096;

double largest_coordinate(const Box& b) {
    return std::max({std::fabs(b.min.x), std::fabs(b.min.y), std::fabs(b.min.z), std::fabs(b.max.x),
                     std::fabs(b.max.y), std::fabs(b.max.z)});
}

// Members gathered for a walk, kept in one vector per thread used as a stack,
// so that composites inside composites each take a part of it.
thread_local std::vector<std::uint32_t> gathered;

class Gathered_Part {
public:
    Gathered_Part() : start_(gathered.size()) {}
    ~Gathered_Part() { gathered.resize(start_); }
    Gathered_Part(const Gathered_Part&) = delete;
    Gathered_Part& operator=(const Gathered_Part&) = delete;
    std::size_t start() const { return start_; }

private:
    std::size_t start_;
};

// Appends the items of the leaves the ray meets up to `far`, in no order
// that matters: they are sorted afterwards.
template <class Test> struct Gather_Walk {
    static void run(const Bvh& bvh, const Box_Ray& ray, double far_limit, std::vector<std::uint32_t>& out,
                    std::int64_t& tests, std::int64_t& met) {
        using Depth = typename Test::Depth;
        const Test box(ray);
        const Depth far = Test::limit(far_limit);
        const Bvh::Node* const nodes = bvh.nodes();
        const std::uint32_t* const items = bvh.items();
        std::uint32_t stack[WALK_STACK];
        int top = 0;
        stack[top++] = 0;
        std::int64_t tested = 0, passed = 0;
        while (top > 0) {
            const Bvh::Node& n = nodes[stack[--top]];
            alignas(16) Depth entry[Bvh::WIDTH];
            const unsigned mask = box.meets(n, far, entry);
            tested += Bvh::children(n);
            passed += MET[mask];
            for (unsigned m = mask; m; m &= m - 1) {
                const int c = std::countr_zero(m);
                const std::uint32_t child = n.child[c], count = n.count[c];
                if (count) {
                    out.insert(out.end(), items + child, items + child + count);
                } else {
                    __builtin_prefetch(nodes + child);
                    __builtin_prefetch(reinterpret_cast<const char*>(nodes + child) + 64);
                    stack[top++] = child;
                }
            }
        }
        tests += tested;
        met += passed;
    }
};

} // namespace

struct Object_Hierarchy::Built {
    std::int32_t set;
    Object_Extent members; // where any of the members may be met: hits, queues and hits at no number
};

Object_Hierarchy::Object_Hierarchy(Scene_Object* objects, int threads) : objects_(objects) {
    Build_Pool pool(threads);
    build_set(objects, 0, pool);
    std::sort(lights_.begin(), lights_.end());
}

std::uint32_t Object_Hierarchy::light_position(const Scene_Object& light) const {
    const auto it = std::lower_bound(lights_.begin(), lights_.end(), std::pair<const Scene_Object*, std::uint32_t>{&light, 0});
    return it != lights_.end() && it->first == &light ? it->second : NO_POSITION;
}

namespace {

// What sorting the members of a run of list places gives, in list order.
struct Sorted_Run {
    std::vector<Box> hit_boxes, gate_boxes;
    std::vector<std::uint32_t> hit_ids, gate_ids, always;
    std::vector<std::pair<const Scene_Object*, std::uint32_t>> lights;
    Object_Extent members; // where any of them may be met
    double scale = 0.0;    // the largest coordinate of their boxes

    // Appends the run that follows this one.
    void add(const Sorted_Run& next) {
        hit_boxes.insert(hit_boxes.end(), next.hit_boxes.begin(), next.hit_boxes.end());
        gate_boxes.insert(gate_boxes.end(), next.gate_boxes.begin(), next.gate_boxes.end());
        hit_ids.insert(hit_ids.end(), next.hit_ids.begin(), next.hit_ids.end());
        gate_ids.insert(gate_ids.end(), next.gate_ids.begin(), next.gate_ids.end());
        always.insert(always.end(), next.always.begin(), next.always.end());
        lights.insert(lights.end(), next.lights.begin(), next.lights.end());
        members.hits = hull(members.hits, next.members.hits);
        members.queues = std::max(members.queues, next.members.queues);
        members.nan_hits = members.nan_hits || next.members.nan_hits;
        scale = std::max(scale, next.scale);
    }
};

} // namespace

Object_Hierarchy::Built Object_Hierarchy::build_set(Scene_Object* list, int depth, Build_Pool& pool) {
    const std::int32_t index = static_cast<std::int32_t>(sets_.size());
    sets_.emplace_back();
    std::vector<Scene_Object*> objects;
    std::vector<std::size_t> composites; // their places
    for (Scene_Object* o = list; o; o = o->next) {
        if (o->type == COMPOSITE_TYPE) composites.push_back(objects.size());
        objects.push_back(o);
    }
    const std::size_t length = objects.size();
    object_count_ += length;
    Object_Set set;
    set.members.resize(length);

    // The composites first, in list order, so that their children's sets
    // are numbered in the order they come.
    struct Inner {
        std::size_t position;
        Built children;
        Object_Extent extent;
    };
    std::vector<Inner> inner;
    for (std::size_t i : composites) {
        const Composite& c = static_cast<const Composite&>(*objects[i]);
        const Built children = build_set(c.children, depth + 1, pool);
        inner.push_back({i, children, composite_extent(c, {children.members})});
    }

    // Each member is sorted by how a ray can leave it out; each reads only
    // its object, so that runs of a long list are sorted on the pool's threads.
    auto sort_run = [&](std::size_t begin, std::size_t end, Sorted_Run& run) {
        run.members.hits = Box::nothing();
        auto next_inner = std::lower_bound(inner.begin(), inner.end(), begin,
                                           [](const Inner& in, std::size_t i) { return in.position < i; });
        for (std::size_t place = begin; place < end; ++place) {
            Scene_Object* o = objects[place];
            const std::uint32_t i = static_cast<std::uint32_t>(place);
            Member& member = set.members[place];
            Object_Extent e;
            if (o->type == COMPOSITE_TYPE) {
                e = next_inner->extent;
                member = {o, next_inner->children.set};
                ++next_inner;
            } else {
                const Object& object = static_cast<const Object&>(*o);
                e = object_extent(object);
                if (depth == 0 && object.is_light) run.lights.push_back({o, i});
                const bool one_sphere =
                    !object.bounds && object.shape && object.shape->type == SPHERE_TYPE && object.shape->owner == o;
                if (one_sphere)
                    member = {object.shape, -1, true};
                else
                    member = {o, -1, false};
            }
            run.members.hits = hull(run.members.hits, e.hits);
            run.members.queues = std::max(run.members.queues, e.queues);
            run.members.nan_hits = run.members.nan_hits || e.nan_hits;
            if (e.queues > MAX_QUEUES) {
                member = {o, -1, false};
                run.always.push_back(i);
            } else if (e.hits.empty() || e.bounds.empty()) {
                // Never met: no ray gets a hit from it.
            } else if (e.hits.finite()) {
                run.hit_boxes.push_back(padded(e.hits));
                run.hit_ids.push_back(i);
                run.scale = std::max(run.scale, largest_coordinate(run.hit_boxes.back()));
            } else if (e.bounds.finite()) {
                run.gate_boxes.push_back(padded(e.bounds));
                run.gate_ids.push_back(i);
                run.scale = std::max(run.scale, largest_coordinate(run.gate_boxes.back()));
            } else {
                run.always.push_back(i);
            }
        }
    };
    const bool in_runs = pool.threads() > 1 && length >= PARALLEL_SORT;
    std::vector<Sorted_Run> runs(in_runs ? (length + SORT_RUN - 1) / SORT_RUN : 1);
    if (in_runs) {
        pool.run(runs.size(), [&](std::size_t r) {
            runs[r].hit_boxes.reserve(SORT_RUN);
            runs[r].hit_ids.reserve(SORT_RUN);
            sort_run(r * SORT_RUN, std::min(length, (r + 1) * SORT_RUN), runs[r]);
        });
    } else {
        runs[0].hit_boxes.reserve(length);
        runs[0].hit_ids.reserve(length);
        sort_run(0, length, runs[0]);
    }
    // The runs joined in list order give what one run over the list gives.
    Sorted_Run& all = runs[0];
    if (runs.size() > 1) {
        std::size_t hits = 0;
        for (const Sorted_Run& r : runs) hits += r.hit_boxes.size();
        all.hit_boxes.reserve(hits);
        all.hit_ids.reserve(hits);
        for (std::size_t r = 1; r < runs.size(); ++r) {
            all.add(runs[r]);
            runs[r] = {};
        }
    }

    set.always = std::move(all.always);
    set.always.shrink_to_fit();
    set.nan_hits = all.members.nan_hits;
    lights_.insert(lights_.end(), all.lights.begin(), all.lights.end());
    scale_ = std::max(scale_, all.scale);
    set.hits = Bvh(all.hit_boxes, all.hit_ids, &pool);
    set.gated = Bvh(all.gate_boxes, all.gate_ids, &pool);
    sets_[static_cast<std::size_t>(index)] = std::move(set);
    return {index, all.members};
}

Scene_Object* Object_Hierarchy::Member::object() const {
    return one_sphere ? static_cast<Sphere*>(record)->owner : static_cast<Scene_Object*>(record);
}

std::size_t Object_Hierarchy::memory_bytes() const {
    std::size_t bytes = sizeof(*this) + sets_.capacity() * sizeof(Object_Set) + lights_.capacity() * sizeof(lights_[0]);
    for (const Object_Set& s : sets_)
        bytes += s.members.capacity() * sizeof(Member) + s.always.capacity() * sizeof(std::uint32_t) +
                 s.hits.memory_bytes() + s.gated.memory_bytes();
    return bytes;
}

bool Object_Hierarchy::sane(const Ray& ray) const {
    const Vec3 o = ray.origin, d = ray.direction;
    // The sphere test takes the direction as unit length: a ray far from it
    // finds hits away from the surface.
    const double dd = dot(d, d);
    return std::fabs(o.x) < 1e100 && std::fabs(o.y) < 1e100 && std::fabs(o.z) < 1e100 &&
           std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::fabs(dd - 1.0) <= 1e-12;
}

double Object_Hierarchy::margin(const Ray& ray) const {
    const Vec3 o = ray.origin;
    return MARGIN * (std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)}) + scale_) + 1e-12;
}

Object_Hierarchy::Query Object_Hierarchy::query(const Ray& ray) const {
    const bool ok = sane(ray);
    return {ray, Box_Ray(ray, ok ? margin(ray) : 0.0, scale_), statistics(), ok};
}

// Nearest hit

std::optional<Hit> Object_Hierarchy::nearest_hit(const Ray& ray) const {
    if (sane(ray)) {
        const Query q{ray, Box_Ray(ray, margin(ray), scale_), statistics(), true};
        Nearest best;
        bool nan = false;
        nearest_in(sets_[0], q, best, nan);
        if (!nan) return best.hit;
        // A hit at no number keeps its place only in the scan's own order.
    }
    std::optional<Hit> nearest;
    for (Scene_Object* object = objects_; object; object = object->next) {
        std::optional<Hit> hit = object->first_hit(ray);
        if (hit && (!nearest || hit->depth < nearest->depth)) nearest = hit;
    }
    return nearest;
}

void Object_Hierarchy::consider(const Object_Set& set, std::uint32_t i, const Query& q, Nearest& best,
                                bool& nan) const {
    std::optional<Hit> hit = first_hit(set.members[i], q);
    if (!hit) return;
    if (hit->depth != hit->depth) {
        nan = true;
        return;
    }
    if (!best.hit || hit->depth < best.hit->depth || (hit->depth == best.hit->depth && i < best.position)) {
        best.hit = hit;
        best.position = i;
    }
}

void Object_Hierarchy::nearest_in(const Object_Set& set, const Query& q, Nearest& best, bool& nan) const {
    auto consider = [&](std::uint32_t i) { this->consider(set, i, q, best, nan); };
    for (std::uint32_t i : set.always) consider(i);

    // Members behind a box of bounds are met anywhere along the ray.
    if (!set.gated.empty()) {
        const Gathered_Part part;
        std::int64_t tests = 0, met = 0;
        Walks<Gather_Walk>::of(q.box)(set.gated, q.box, INFINITE_EXTENT, gathered, tests, met);
        q.stats.box_tests += tests;
        q.stats.box_hits += met;
        // By index: a composite among them gathers its own after these.
        const std::size_t end = gathered.size();
        for (std::size_t k = part.start(); k < end; ++k) consider(gathered[k]);
    }

    // Members whose hits lie in their boxes: nearest boxes first, and none
    // that starts beyond the nearest hit found (a hit at the same depth may
    // still win by its place in the list).
    if (set.hits.empty()) return;
    using Walk = void (Object_Hierarchy::*)(const Object_Set&, const Query&, Nearest&, bool&) const;
    static constexpr Walk walks[16] = {
        &Object_Hierarchy::nearest_boxed<Float_Box_Test<0>>,  &Object_Hierarchy::nearest_boxed<Float_Box_Test<1>>,
        &Object_Hierarchy::nearest_boxed<Float_Box_Test<2>>,  &Object_Hierarchy::nearest_boxed<Float_Box_Test<3>>,
        &Object_Hierarchy::nearest_boxed<Float_Box_Test<4>>,  &Object_Hierarchy::nearest_boxed<Float_Box_Test<5>>,
        &Object_Hierarchy::nearest_boxed<Float_Box_Test<6>>,  &Object_Hierarchy::nearest_boxed<Float_Box_Test<7>>,
        &Object_Hierarchy::nearest_boxed<Double_Box_Test<0>>, &Object_Hierarchy::nearest_boxed<Double_Box_Test<1>>,
        &Object_Hierarchy::nearest_boxed<Double_Box_Test<2>>, &Object_Hierarchy::nearest_boxed<Double_Box_Test<3>>,
        &Object_Hierarchy::nearest_boxed<Double_Box_Test<4>>, &Object_Hierarchy::nearest_boxed<Double_Box_Test<5>>,
        &Object_Hierarchy::nearest_boxed<Double_Box_Test<6>>, &Object_Hierarchy::nearest_boxed<Double_Box_Test<7>>};
    (this->*walks[q.box.signs() + 8 * !q.box.floats])(set, q, best, nan);
}

template <class Test>
void Object_Hierarchy::nearest_boxed(const Object_Set& set, const Query& q, Nearest& best, bool& nan) const {
    using Depth = typename Test::Depth;
    // A node, or a leaf of `count` items, and where the ray enters its box.
    struct Pending {
        std::uint32_t child, count;
        Depth entry;
    };
    const Test box(q.box);
    const Bvh::Node* const nodes = set.hits.nodes();
    const std::uint32_t* const items = set.hits.items();
    Pending stack[WALK_STACK];
    int top = 0;
    Depth far = Test::limit(best.hit ? best.hit->depth : INFINITE_EXTENT);
    stack[top++] = {0, 0, 0};
    std::int64_t tests = 0, met = 0;
    while (top > 0) {
        const Pending p = stack[--top];
        if (p.entry > far) continue;
        if (p.count) {
            for (std::uint32_t k = 0; k < p.count; ++k) consider(set, items[p.child + k], q, best, nan);
            if (best.hit) far = Test::limit(best.hit->depth);
            continue;
        }
        const Bvh::Node& n = nodes[p.child];
        alignas(16) Depth entry[Bvh::WIDTH];
        const unsigned mask = box.meets(n, far, entry);
        tests += Bvh::children(n);
        met += MET[mask];
        // The children met go on the stack nearest on top, of equal entries
        // the first child.
        const int first = top;
        for (unsigned m = mask; m; m &= m - 1) {
            const int c = std::countr_zero(m);
            const Pending e{n.child[c], n.count[c], entry[c]};
            if (e.count == 0) {
                __builtin_prefetch(nodes + e.child);
                __builtin_prefetch(reinterpret_cast<const char*>(nodes + e.child) + 64);
            }
            int i = top++;
            for (; i > first && stack[i - 1].entry <= e.entry; --i) stack[i] = stack[i - 1];
            stack[i] = e;
        }
    }
    q.stats.box_tests += tests;
    q.stats.box_hits += met;
}

std::optional<Hit> Object_Hierarchy::first_hit(const Member& member, const Query& q) const {
    if (member.one_sphere) {
        const Sphere* sphere = static_cast<const Sphere*>(member.record);
        // What the object's first_hit gives without a queue: its all_hits
        // queues t1 and then t2 when that differs, and the nearer comes first.
        double t1, t2;
        if (!sphere->intersect(q.ray, t1, t2)) return std::nullopt;
        const double t = t2 != t1 && t2 < t1 ? t2 : t1;
        return Hit{t, sphere->owner, q.ray.origin + t * q.ray.direction, const_cast<Sphere*>(sphere)};
    }
    if (member.inner < 0) return member.object()->first_hit(q.ray);
    const Object_Set& set = sets_[static_cast<std::size_t>(member.inner)];
    if (set.nan_hits) {
        // A hit at no number can hold others below it in the queue: the
        // children's hits go into one queue as the composite puts them.
        Pooled_Queue queue;
        if (all_hits(member, q, *queue))
            if (const Hit* top = top_hit(*queue)) return *top;
        return std::nullopt;
    }
    // The composite's queue hands out the first hit queued at the smallest
    // depth: that of the earliest child with a hit there, and that child's own
    // first hit.
    if (!member.object()->passes_bounds(q.ray)) return std::nullopt;
    Nearest best;
    bool nan = false;
    nearest_in(set, q, best, nan);
    return best.hit;
}

// All hits

void Object_Hierarchy::gather(const Object_Set& set, const Query& q, double far_hits,
                              std::vector<std::uint32_t>& out) const {
    const std::size_t start = out.size();
    out.insert(out.end(), set.always.begin(), set.always.end());
    auto walk = [&](const Bvh& bvh, double far) {
        if (bvh.empty()) return;
        std::int64_t tests = 0, met = 0;
        Walks<Gather_Walk>::of(q.box)(bvh, q.box, far, out, tests, met);
        q.stats.box_tests += tests;
        q.stats.box_hits += met;
    };
    walk(set.hits, far_hits);
    // A member behind bounds has hits anywhere once the whole ray meets them.
    walk(set.gated, INFINITE_EXTENT);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

bool Object_Hierarchy::all_hits(const Member& member, const Query& q, Hit_Queue& queue) const {
    if (member.one_sphere) {
        // What the object's all_hits queues and returns, without the calls
        // through it: t1, then t2 when that differs.
        Sphere* sphere = static_cast<Sphere*>(member.record);
        double t1, t2;
        if (sphere->intersect(q.ray, t1, t2)) {
            insert_hit(queue, {t1, sphere->owner, q.ray.origin + t1 * q.ray.direction, sphere});
            if (t2 != t1) insert_hit(queue, {t2, sphere->owner, q.ray.origin + t2 * q.ray.direction, sphere});
        }
        return !queue_empty(queue);
    }
    if (member.inner < 0) return member.object()->all_hits(q.ray, queue);
    if (!member.object()->passes_bounds(q.ray)) return false;
    // The children that the whole ray may meet, in list order: those left out
    // would queue nothing, so the queue gets the same hits in the same order.
    const Object_Set& set = sets_[static_cast<std::size_t>(member.inner)];
    const Gathered_Part part;
    gather(set, q, INFINITE_EXTENT, gathered);
    bool any = false;
    for (std::size_t k = part.start(); k < gathered.size(); ++k)
        if (all_hits(set.members[gathered[k]], q, queue)) any = true;
    return any;
}

void Object_Hierarchy::objects_on_segment(const Query& q, double distance, std::vector<std::uint32_t>& out) const {
    const Object_Set& top = sets_[0];
    if (!q.sane) {
        for (std::uint32_t i = 0; i < top.members.size(); ++i) out.push_back(i);
        return;
    }
    // Each object's hits are taken on their own: beyond the segment they
    // count for nothing, so only objects with hits on it need testing.
    gather(top, q, distance, out);
}

bool Object_Hierarchy::all_hits(const Query& q, std::uint32_t position, Hit_Queue& queue) const {
    const Member& member = sets_[0].members[position];
    if (!q.sane) return member.object()->all_hits(q.ray, queue);
    return all_hits(member, q, queue);
}

} // namespace orv
