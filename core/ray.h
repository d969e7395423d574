#pragma once

#include "core/vec3.h"

#include <array>

namespace orv {

struct Texture;

constexpr int MAX_CONTAINING = 10;

// A ray with the stack of refracting textures it is inside. The products of
// origin and direction components that quadrics use are filled lazily, once
// per ray, also on a ray passed as const; whoever sets origin or direction
// clears products_valid.
struct Ray {
    Vec3 origin;
    Vec3 direction;
    mutable std::array<double, 18> quadric_products{};
    int containing_top = -1;
    std::array<const Texture*, MAX_CONTAINING> containing_texture{};
    std::array<double, MAX_CONTAINING> containing_ior{};
    mutable bool products_valid = false;
    // Set only on the render loop's eye ray, whose origin never changes: the
    // shapes keep values for it that depend on that origin alone.
    bool is_eye_ray = false;
};

void prepare_quadric_products(const Ray& ray);

void clear_containing(Ray& ray);
void copy_containing(Ray& destination, const Ray& source);
void push_containing(Ray& ray, const Texture* texture, double ior);
void pop_containing(Ray& ray);

} // namespace orv
