/*
 * Fills a ray's cached component products and manages its stack of refracting textures.
 * containing_top is the index of the last entry, -1 when empty, and the checks throw before the
 * ray is changed.
 */
#include "core/ray.h"

#include "core/fatal_error.h"

namespace orv {

// Slots 9 to 17 serve the mixed terms: with a point at o + t*d, its x*y is p[9] + t*p[15] +
// t*t*p[12].
void prepare_quadric_products(const Ray& ray) {
    const Vec3 o = ray.origin, d = ray.direction;
    auto& p = ray.quadric_products;
    p[0] = o.x * o.x;
    p[1] = o.y * o.y;
    p[2] = o.z * o.z;
    p[3] = d.x * d.x;
    p[4] = d.y * d.y;
    p[5] = d.z * d.z;
    p[6] = o.x * d.x;
    p[7] = o.y * d.y;
    p[8] = o.z * d.z;
    p[9] = o.x * o.y;
    p[10] = o.x * o.z;
    p[11] = o.y * o.z;
    p[12] = d.x * d.y;
    p[13] = d.x * d.z;
    p[14] = d.y * d.z;
    p[15] = d.x * o.y + o.x * d.y;
    p[16] = d.x * o.z + o.x * d.z;
    p[17] = d.y * o.z + o.y * d.z;
    ray.products_valid = true;
}

// Old entries stay in the arrays; resetting the index is enough to make them unreachable.
void clear_containing(Ray& ray) { ray.containing_top = -1; }

void copy_containing(Ray& destination, const Ray& source) {
    if (source.containing_top >= MAX_CONTAINING)
        throw Fatal_Error("ERROR - Containing Index too high\n");
    destination.containing_top = source.containing_top;
    destination.containing_texture = source.containing_texture;
    destination.containing_ior = source.containing_ior;
}

void push_containing(Ray& ray, const Texture* texture, double ior) {
    // With 10 slots, a top of 8 still allows a push into slot 9; a top of 9 gives 10 >= 10 and
    // throws.
    if (ray.containing_top + 1 >= MAX_CONTAINING)
        throw Fatal_Error("Too many nested refracting objects\n");
    ++ray.containing_top;
    ray.containing_texture[ray.containing_top] = texture;
    ray.containing_ior[ray.containing_top] = ior;
}

void pop_containing(Ray& ray) {
    if (ray.containing_top - 1 < -1) throw Fatal_Error("Too many exits from refractions\n");
    --ray.containing_top;
}

} // namespace orv
