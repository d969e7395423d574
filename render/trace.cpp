/*
 * Turns picture positions into eye rays and rays into colours. trace_ray finds the nearest hit,
 * through the hierarchy if one is set and otherwise by walking the scene's object list, and hands
 * it to shade_hit. The level is kept per thread, whereas the hierarchy pointer is shared by the
 * threads.
 */
#include "render/trace.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "geometry/object.h"
#include "geometry/object_hierarchy.h"
#include "render/shading.h"

namespace orv {

constinit thread_local int trace_level = 0;

namespace {
const Object_Hierarchy* hierarchy = nullptr;
} // namespace

void use_object_hierarchy(const Object_Hierarchy* h) { hierarchy = h; }
const Object_Hierarchy* object_hierarchy() { return hierarchy; }

void make_eye_ray(Ray& ray, double width, double height, double x, double y) {
    const View_Point& view = scene().view_point;
    const double u = (x - width / 2.0) / width;
    // Picture lines count downwards but v grows upwards: with height 100, y = 0 gives 0.49 and y =
    // 99 gives -0.5.
    const double v = ((height - 1.0) - y - height / 2.0) / height;
    ray.direction = normalised(v * view.up + u * view.right + view.direction);
    clear_containing(ray);
    ray.products_valid = false;
}

Colour trace_ray(const Ray& ray) {
    ++statistics().rays;
    Colour colour;
    // Level 5 is still traced; level 6 returns here, before the fog colour is set, though its ray
    // has been counted.
    if (trace_level > MAX_TRACE_LEVEL) return colour;

    const Scene& sc = scene();
    // With fog on, a ray that hits nothing returns the fog colour.
    if (sc.fog_distance != 0.0) colour = sc.fog_colour;

    if (options().has(DEBUG_TRACE))
        print_message(Stream::out, "Calculating intersections level %d\n", trace_level);
    if (const std::optional<Hit> hit = nearest_hit(ray)) shade_hit(*hit, colour, &ray, false);
    return colour;
}

std::optional<Hit> nearest_hit(const Ray& ray) {
    if (hierarchy) return hierarchy->nearest_hit(ray);
    std::optional<Hit> nearest;
    for (Scene_Object* object = scene().objects; object; object = object->next) {
        std::optional<Hit> hit = object->first_hit(ray);
        if (hit && (!nearest || hit->depth < nearest->depth)) nearest = hit;
    }
    return nearest;
}

void prepare_eye_ray_caches() {
    const Scene& sc = scene();
    for (Scene_Object* object = sc.objects; object; object = object->next)
        object->prepare_eye_ray(sc.view_point.location);
}

} // namespace orv
