/*
 * Builds, copies, joins and moves linked lists of texture layers whose memory comes from the
 * scene's records. Moving a list rewrites the transforms of its patterned layers, and
 * copy-on-write guards layers marked shared: they are duplicated first and the caller's pointer or
 * the preceding link is redirected to the copy.
 */
#include "texture/texture.h"

#include "core/scene.h"
#include "core/transform.h"

namespace orv {

Texture* new_texture() { return scene().records.make<Texture>(); }

Texture* copy_texture(const Texture* first) {
    Texture* head = nullptr;
    // Holds the address of the pointer that receives the next copy, first head itself, so order is
    // kept and an empty list gives null.
    Texture** link = &head;
    for (const Texture* layer = first; layer; layer = layer->next_layer) {
        Texture* copy = new_texture();
        *copy = *layer;
        // Transforms are composed in place, so a copy needs its own.
        if (layer->transform) copy->transform = scene().records.make<Transform>(*layer->transform);
        // The tile lists of a checker texture belong to the layer: a copy that
        // is moved must not move the tiles of the layer it was copied from.
        if (layer->pattern == CHECKER_TEXTURE_PATTERN) {
            copy->tile_1 = copy_texture(layer->tile_1);
            copy->tile_2 = copy_texture(layer->tile_2);
        }
        copy->shared = false;
        copy->next_layer = nullptr;
        *link = copy;
        link = &copy->next_layer;
    }
    return head;
}

// Changes the last layer of top in place. The lists must have no layer in common, or the link
// would close a ring.
Texture* layer_texture(Texture* top, Texture* below) {
    if (!top) return below;
    Texture* last = top;
    while (last->next_layer) last = last->next_layer;
    last->next_layer = below;
    return top;
}

namespace {

template <class Make> void transform_texture(Texture*& list, Vec3 v, Make make) {
    Texture** link = &list;
    for (Texture* layer = list; layer; link = &layer->next_layer, layer = layer->next_layer) {
        // Plain-colour and empty layers look the same wherever they are.
        if ((layer->pattern == NO_PATTERN || layer->pattern == COLOUR_PATTERN) &&
            layer->normal_pattern == NO_NORMAL_PATTERN)
            continue;
        if (layer->shared) {
            // The copy takes in every layer after this one and marks them unshared, so the rest of
            // the walk copies nothing more.
            layer = copy_texture(layer);
            *link = layer;
        }
        if (!layer->transform) layer->transform = new_transform();
        compose_transform(*layer->transform, make(v));
        if (layer->pattern == CHECKER_TEXTURE_PATTERN) {
            transform_texture(layer->tile_1, v, make);
            transform_texture(layer->tile_2, v, make);
        }
    }
}

} // namespace

void translate_texture(Texture*& list, Vec3 offset) { transform_texture(list, offset, make_translation); }

void rotate_texture(Texture*& list, Vec3 angles) { transform_texture(list, angles, make_rotation); }

void scale_texture(Texture*& list, Vec3 factors) { transform_texture(list, factors, make_scaling); }

} // namespace orv
