/*
 * Computes the colour of a surface hit and, with the same layer walk, how much light an object in
 * the way lets through. shade_hit() is the centre: for a viewed hit it lights each texture layer
 * through light_layer(), then adds what comes from behind. Lighting a layer sends a shadow ray to
 * each light source, and filter_light() calls shade_hit() again in shadow mode for each object
 * between. Reflected and transmitted rays go back to trace_ray() through traced(), which keeps
 * trace_level in step. Options::quality decides which of these stages run.
 */
#include "render/shading.h"

#include "core/math_checked.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "geometry/object.h"
#include "geometry/object_hierarchy.h"
#include "render/trace.h"
#include "texture/noise.h"
#include "texture/texture.h"
#include "texture/texture_eval.h"

#include <cmath>
#include <vector>

namespace orv {

namespace {

const Colour PLAIN_GREY{0.5, 0.5, 0.5, 0.0};
const Colour WHITE_LIGHT{1.0, 1.0, 1.0, 0.0};

// Adds k x c to the red, green and blue of s.
void add_scaled(Colour& s, const Colour& c, double k) {
    s.red += k * c.red;
    s.green += k * c.green;
    s.blue += k * c.blue;
}

// An exponent of exactly 1 needs no power function.
double raised(double base, double exponent) {
    return exponent == 1.0 ? base : math_pow(base, exponent);
}

// The shape's own colour wins over that of the object it belongs to; grey is used when neither has
// one.
const Colour& plain_colour(const Hit& hit) {
    if (hit.shape->colour) return *hit.shape->colour;
    const Object* object = static_cast<const Object*>(hit.object);
    if (object->colour) return *object->colour;
    return PLAIN_GREY;
}

// The direction d takes off a surface of normal n, on whichever side d meets it.
Vec3 mirror_direction(Vec3 d, Vec3 n) {
    // With d (0.6, -0.8, 0) and n (0, 1, 0) the cosine becomes 0.8 and the result is (0.6, 0.8,
    // 0). The opposite normal gives the same result, since facing is turned against d. For a unit
    // normal the length of d is kept.
    double cosine = dot(n, d);
    Vec3 facing = n;
    if (cosine < 0.0)
        cosine = -cosine;
    else
        facing = -n;
    return d + (2.0 * cosine) * facing;
}

// A ray from the surface point towards a light, and the distance to it.
struct Light_Ray {
    Ray ray;
    double distance;
};

void add_phong(const Texture& layer, const Vec3& l, Vec3 d, Vec3 n, Colour& s,
               const Colour& light, const Colour& c) {
    // The highlight is measured between the light and the mirrored viewing ray. A metallic layer
    // takes the surface colour c for it, and the light's colour then plays no part.
    const Vec3 mirror = mirror_direction(d, n);
    const double l_length = length(l);
    double cos_angle = l_length == 0.0 ? 0.0 : dot(l, mirror) / l_length;
    if (cos_angle < 0.0) cos_angle = 0.0;
    const double k = layer.phong * raised(cos_angle, layer.phong_size);
    add_scaled(s, layer.metallic ? c : light, k);
}

void add_specular(const Texture& layer, const Vec3& l, Vec3 v, Vec3 n, Colour& s,
                  const Colour& light, const Colour& c) {
    // The highlight is strongest where the normal lies halfway between the light and the viewer.
    // Roughness works as an inverse exponent: 0.05 gives a power of 20, so a cosine of 0.9 yields
    // about 0.12.
    const Vec3 halfway = (l + v) * 0.5;
    const double n_length = length(n), h_length = length(halfway);
    double cos_angle =
        (n_length == 0.0 || h_length == 0.0) ? 0.0 : dot(n, halfway) / (n_length * h_length);
    if (cos_angle < 0.0) cos_angle = 0.0;
    const double k = layer.specular * raised(cos_angle, 1.0 / layer.roughness);
    add_scaled(s, layer.metallic ? c : light, k);
}

void add_diffuse(const Texture& layer, const Vec3& l, Vec3 n, Colour& s, const Colour& light,
                 const Colour& c) {
    // Both sides of a surface are lit alike.
    const double cosine = std::fabs(dot(n, l));
    double k = layer.diffuse * raised(cosine, layer.brilliance);
    // The random generator is drawn on every call, with or without jitter.
    const int r = next_random();
    // Jitter only takes light away. With diffuse 0.6, cosine 0.5, brilliance 1 and diffuse_jitter
    // 0.1, k falls from 0.3 to somewhere between 0.2 and 0.3.
    k = k - layer.diffuse_jitter * (r & 32767) / 32767.0;
    s.red += c.red * k * light.red;
    s.green += c.green * k * light.green;
    s.blue += c.blue * k * light.blue;
}

// Filters the light through the hits queued for one object, nearest first;
// false when the light is blocked.
bool filter_light(const Object& light, const Light_Ray& shadow, Hit_Queue& queue,
                  Colour& light_colour) {
    Statistics& stats = statistics();
    while (const Hit* hit = top_hit(queue)) {
        // Copied first, because the entry leaves the queue before the hit is used.
        const Hit blocker = *hit;
        pop_hit(queue);
        // Only hits strictly between the surface and the light count. For a light at distance 10
        // these are depths above 0.001 and below 9.999; the lower limit keeps the surface from
        // shadowing itself at its own starting point.
        if (blocker.object == &light || blocker.depth >= shadow.distance - 0.001 ||
            blocker.depth <= 0.001)
            continue;
        ++stats.blocking_objects;
        // Shadow mode multiplies light_colour by what the blocker lets through, so several clear
        // objects in a row dim it step by step. It needs no ray, hence the null pointer.
        shade_hit(blocker, light_colour, nullptr, true);
        // The queue is emptied before giving up, because the caller uses it again for the next
        // light and left-over hits would be taken for that light's blockers.
        if (light_colour.red < 0.01 && light_colour.green < 0.01 && light_colour.blue < 0.01) {
            while (!queue_empty(queue)) pop_hit(queue);
            return false;
        }
    }
    return true;
}

// The objects the hierarchy finds on the shadow ray, in list order: the
// others have no hit between the point and the light.
bool light_passes_hierarchy(const Object_Hierarchy& hierarchy, const Object& light,
                            const Light_Ray& shadow, Hit_Queue& queue, Colour& light_colour) {
    // Each thread keeps its own list, and its storage is reused from one shadow ray to the next.
    // The loop below may walk it while shading blockers, because shadow mode casts no shadow rays
    // that would clear it.
    thread_local std::vector<std::uint32_t> on_segment;
    on_segment.clear();
    const Object_Hierarchy::Query q = hierarchy.query(shadow.ray);
    hierarchy.objects_on_segment(q, shadow.distance, on_segment);
    Statistics& stats = statistics();
    // Known by its place, so that no object is read to find it.
    const std::uint32_t light_position = hierarchy.light_position(light);
    for (std::uint32_t position : on_segment) {
        ++stats.shadow_ray_tests;
        if (position == light_position) continue;
        hierarchy.all_hits(q, position, queue);
        if (!filter_light(light, shadow, queue, light_colour)) return false;
    }
    return true;
}

// Filters the light through every object between the point and the light;
// false when the light is blocked.
bool light_passes(const Object& light, const Light_Ray& shadow, Hit_Queue& queue,
                  Colour& light_colour) {
    // Without a hierarchy, each object in the scene's list is tested against the shadow ray
    // instead.
    if (const Object_Hierarchy* hierarchy = object_hierarchy())
        return light_passes_hierarchy(*hierarchy, light, shadow, queue, light_colour);
    Statistics& stats = statistics();
    for (Scene_Object* object = scene().objects; object; object = object->next) {
        ++stats.shadow_ray_tests;
        if (object == &light) continue;
        object->all_hits(shadow.ray, queue);
        if (!filter_light(light, shadow, queue, light_colour)) return false;
    }
    return true;
}

void add_light_sources(const Texture& layer, Vec3 point, const Ray& ray, Vec3 n, const Colour& c,
                       Colour& s) {
    // A layer with none of the three terms gains nothing from the lights, so it costs no shadow
    // rays and draws no random numbers.
    if (layer.diffuse == 0.0 && layer.specular == 0.0 && layer.phong == 0.0) return;
    const int quality = options().quality;
    Pooled_Queue queue;
    for (Scene_Object* l = scene().light_sources; l; l = l->next_light) {
        const Object& light = *static_cast<Object*>(l);
        // A copy for this light alone: the blockers on the way reduce it in place, and the light's
        // own colour must stay as it is.
        Colour light_colour = light.colour ? *light.colour : WHITE_LIGHT;

        Light_Ray shadow;
        shadow.ray.origin = point;
        shadow.ray.direction = light.light_location - point;
        shadow.distance = length(shadow.ray.direction);
        // With a direction of length 1, hit depths are distances and can be compared with
        // shadow.distance.
        shadow.ray.direction = shadow.ray.direction / shadow.distance;
        shadow.ray.products_valid = false;

        // At quality 3 and below no shadows are cast, and each light arrives at full strength. A
        // blocked light is skipped whole, its random draw included.
        if (quality > 3 && !light_passes(light, shadow, *queue, light_colour)) continue;

        const Vec3& to_light = shadow.ray.direction;
        if (layer.phong > 0.0) add_phong(layer, to_light, ray.direction, n, s, light_colour, c);
        if (layer.specular > 0.0)
            add_specular(layer, to_light, -ray.direction, n, s, light_colour, c);
        if (layer.diffuse > 0.0) add_diffuse(layer, to_light, n, s, light_colour, c);
    }
}

Colour traced(const Ray& ray) {
    // The count has to return to its old value after the call, since the same surface may send
    // both a reflected and a transmitted ray.
    ++trace_level;
    const Colour colour = trace_ray(ray);
    --trace_level;
    return colour;
}

void add_reflection(const Texture& layer, Vec3 point, const Ray& ray, Vec3 n, Colour& s) {
    if (layer.reflection == 0.0) return;
    ++statistics().reflected_rays;
    Ray reflected;
    reflected.origin = point;
    reflected.direction = mirror_direction(ray.direction, n); // not normalised again
    // A reflected ray stays on the side it came from, so it takes over the list of containing
    // textures unchanged.
    copy_containing(reflected, ray);
    reflected.products_valid = false;
    add_scaled(s, traced(reflected), layer.reflection);
}

// The light that passes the surface: straight on without a normal, bent by
// the ratio of the indices of refraction with one.
Colour transmitted(const Texture& first, Vec3 point, const Ray& ray, const Vec3* normal) {
    Colour t;
    Ray next;
    next.origin = point;
    next.products_valid = false;
    copy_containing(next, ray);
    if (!normal) {
        ++statistics().transmitted_rays;
        next.direction = ray.direction;
        const Colour c = traced(next);
        t.red += c.red;
        t.green += c.green;
        t.blue += c.blue;
        return t;
    }

    ++statistics().refracted_rays;
    const Vec3 d = ray.direction;
    double cosine = dot(*normal, d);
    Vec3 facing = *normal;
    if (cosine >= 0.0)
        facing = -*normal;
    else
        cosine = -cosine;
    // facing points against d, so adding cosine times facing removes the part of d along the
    // normal and leaves the part along the surface: d (0.6, -0.8, 0) with normal (0, 1, 0) gives b
    // (0.6, 0, 0).
    const Vec3 b = d + cosine * facing;

    const Scene& sc = scene();
    double ratio;
    // The containing list acts as a stack of the media around the ray, and -1 means it is in the
    // atmosphere. If the top is this very texture, compared by address, the ray is leaving;
    // otherwise it is entering, perhaps from inside another medium. The ratio is the index of the
    // medium left over that of the medium entered. Pushes and pops change only the new ray's list.
    if (ray.containing_top == -1) {
        push_containing(next, &first, first.ior);
        ratio = sc.atmosphere_ior / first.ior;
    } else if (ray.containing_texture[ray.containing_top] == &first) {
        // The pop has to come first, so that the new top is the medium outside. Leaving glass of
        // index 1.5 into an atmosphere of 1 gives a ratio of 1.5.
        pop_containing(next);
        const double outside =
            next.containing_top == -1 ? sc.atmosphere_ior : next.containing_ior[next.containing_top];
        ratio = first.ior / outside;
    } else {
        ratio = ray.containing_ior[ray.containing_top] / first.ior;
        push_containing(next, &first, first.ior);
    }
    // No test for total internal reflection: this direction is always taken.
    next.direction = normalised(ratio * b - facing);
    // For b (0.6, 0, 0), facing (0, 1, 0) and a ratio of 2/3, the new direction is (0.4, -1, 0)
    // scaled to length 1, about (0.37, -0.93, 0). The light it brings back is weighted by the
    // layer's refraction.
    add_scaled(t, traced(next), first.refraction);
    return t;
}

void print_layer_debug(int number, const Colour& s, const Colour& c, const Colour& filter,
                       double transparency, const Colour& colour) {
    print_message(Stream::out, "Surface %d\n", number);
    print_message(Stream::out,
                  "   Emit: %6.4f %6.4f %6.4f %6.4f  Surf: %6.4f %6.4f %6.4f %6.4f\n", s.red,
                  s.green, s.blue, s.alpha, c.red, c.green, c.blue, c.alpha);
    print_message(Stream::out,
                  "   Filter_Colour:   %6.4f %6.4f %6.4f %6.4f  Final Colour: %6.4f %6.4f %6.4f "
                  "%6.4f  \n",
                  filter.red, filter.green, filter.blue, transparency, colour.red, colour.green,
                  colour.blue, colour.alpha);
}

} // namespace

Colour light_layer(const Ray& ray, const Texture& layer, const Hit& hit, Colour& c) {
    Colour s;
    const int quality = options().quality;
    if (quality <= 1) {
        // c is also an output. Clearing its alpha makes the layer opaque to shade_hit(), which
        // then takes the full colour and stops at this layer.
        s = c;
        c.alpha = 0.0;
        return s;
    }
    Vec3 n = hit.shape->normal(hit.point);
    if (quality >= 8) perturb_normal(n, layer, hit.point);
    // The normal is turned towards the viewer after any perturbation, because perturbing may
    // change which side it faces.
    if (dot(n, ray.direction) > 0.0) n = -n;

    if (layer.ambient != 0.0) add_scaled(s, c, layer.ambient);
    add_light_sources(layer, hit.point, ray, n, c, s);
    if (quality >= 8) add_reflection(layer, hit.point, ray, n, s);
    return s;
}

void apply_fog(double depth, Colour& colour) {
    const Scene& sc = scene();
    // The share of the surface colour falls with depth: at a depth equal to fog_distance w is
    // about 0.37, so a red of 1 in fog of red 0.5 becomes about 0.68. A fog_distance of zero would
    // divide by zero; shade_hit() checks for it first.
    const double w = std::exp(-depth / sc.fog_distance);
    colour.red = colour.red * w + sc.fog_colour.red * (1.0 - w);
    colour.green = colour.green * w + sc.fog_colour.green * (1.0 - w);
    colour.blue = colour.blue * w + sc.fog_colour.blue * (1.0 - w);
}

void shade_hit(const Hit& hit, Colour& colour, const Ray* ray, bool shadow_mode) {
    const Options& opts = options();
    const bool debug = opts.has(DEBUG_TRACE);
    const int quality = opts.quality;
    // In shadow mode colour comes in holding the light and is reduced; otherwise it is purely a
    // result and starts from black. Outside shadow mode ray must not be null.
    if (!shadow_mode) colour = Colour{};

    if (debug) {
        if (const Colour* c = hit.shape->colour)
            print_message(Stream::out, "Depth: %f Object %d Colour %f %f %f ", hit.depth,
                          hit.shape->type, c->red, c->green, c->blue);
        else
            print_message(Stream::out, "Depth: %f Object %d Colour NIL ", hit.depth, hit.shape->type);
    }

    // Without any texture the layer loop does not run: a viewed hit stays black before fog, and a
    // shadow ray keeps its light.
    const Texture* texture =
        hit.shape->texture ? hit.shape->texture : static_cast<const Object*>(hit.object)->texture;
    // Below the quality of textures there is nothing to filter light through:
    // an object in the way casts a plain shadow.
    if (shadow_mode && quality <= 5) {
        colour = Colour{};
        return;
    }

    Colour filter{1.0, 1.0, 1.0, 0.0};
    double transparency = 1.0;
    int number = 1;
    for (const Texture* layer = texture; layer && transparency > 0.01; layer = layer->next_layer) {
        Colour c;
        if (quality <= 5) {
            c = plain_colour(hit);
        } else {
            texture_colour(c, *layer, hit.point);
        }
        // In shadow mode no lit colour is computed: the debug line shows zeros.
        Colour s;
        if (!shadow_mode) {
            s = light_layer(*ray, *layer, hit, c);
            // Each layer adds its opaque share of what the layers above let through. A top layer
            // of alpha 0.3 counts 0.7, and an opaque one beneath it the remaining 0.3. The filter
            // colours do not tint lower layers; they apply only to light that passes the whole
            // stack.
            colour.red += s.red * transparency * (1.0 - c.alpha);
            colour.green += s.green * transparency * (1.0 - c.alpha);
            colour.blue += s.blue * transparency * (1.0 - c.alpha);
        }
        if (debug) print_layer_debug(number, s, c, filter, transparency, colour);
        filter.red *= c.red;
        filter.green *= c.green;
        filter.blue *= c.blue;
        transparency *= c.alpha;
        ++number;
    }

    if (shadow_mode) {
        if (transparency < 0.01) {
            colour = Colour{};
            return;
        }
        // The top layer's refraction stands for the whole object, and zero means no extra loss. A
        // filter red of 0.9, a transparency of 0.5 and a refraction of 0.8 turn a light red of 1
        // into 0.36.
        const double refraction = texture ? texture->refraction : 0.0;
        colour.red *= filter.red * transparency;
        colour.green *= filter.green * transparency;
        colour.blue *= filter.blue * transparency;
        if (refraction > 0.0) {
            colour.red *= refraction;
            colour.green *= refraction;
            colour.blue *= refraction;
        }
        return;
    }

    // Light from behind is traced only if enough can pass. The top layer alone decides whether the
    // ray bends, and the normal is prepared as in light_layer() so that both see the same surface.
    if (transparency > 0.01 && quality > 5 && texture) {
        Colour t;
        if (texture->refraction > 0.0) {
            Vec3 n = hit.shape->normal(hit.point);
            if (quality > 7) perturb_normal(n, *texture, hit.point);
            if (dot(n, ray->direction) > 0.0) n = -n;
            t = transmitted(*texture, hit.point, *ray, &n);
        } else {
            t = transmitted(*texture, hit.point, *ray, nullptr);
        }
        colour.red += t.red * filter.red * transparency;
        colour.green += t.green * filter.green * transparency;
        colour.blue += t.blue * filter.blue * transparency;
    }

    // Fog comes last, so the light added from behind is faded over this ray's depth together with
    // the surface.
    if (scene().fog_distance != 0.0) apply_fog(hit.depth, colour);
}

} // namespace orv
