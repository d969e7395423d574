#pragma once

#include "core/colour.h"
#include "core/vec3.h"

#include <vector>

namespace orv {

struct Transform;
struct Picture;

constexpr int MAX_COLOUR_MAP_ENTRIES = 20;

struct Colour_Map_Entry {
    double start = 0.0;
    double end = 0.0;
    Colour start_colour;
    Colour end_colour;
};

// Entries in the order written; ranges may touch, overlap or leave gaps.
struct Colour_Map {
    int count = 0;
    std::vector<Colour_Map_Entry> entries;
};

// Colour pattern kinds.
enum Pattern : int {
    NO_PATTERN = 0,
    COLOUR_PATTERN = 1,
    BOZO_PATTERN = 2,
    MARBLE_PATTERN = 3,
    WOOD_PATTERN = 4,
    CHECKER_PATTERN = 5,
    CHECKER_TEXTURE_PATTERN = 6,
    SPOTTED_PATTERN = 7,
    AGATE_PATTERN = 8,
    GRANITE_PATTERN = 9,
    GRADIENT_PATTERN = 10,
    IMAGEMAP_PATTERN = 11,
};

// Normal pattern kinds.
enum Normal_Pattern : int {
    NO_NORMAL_PATTERN = 0,
    WAVES_PATTERN = 1,
    RIPPLES_PATTERN = 2,
    WRINKLES_PATTERN = 3,
    BUMPS_PATTERN = 4,
    DENTS_PATTERN = 5,
};

// One layer of a surface's texture; a list is linked through next_layer, top
// layer first. A layer marked shared may be referenced from several places and
// is never changed: whoever wants to change it works on a copy of the list.
struct Texture {
    Texture* next_layer = nullptr;
    double reflection = 0.0;
    double ambient = 0.3;
    double diffuse = 0.7;
    double brilliance = 1.0;
    double ior = 1.0;
    double refraction = 0.0;
    double specular = 0.0;
    double roughness = 0.05;
    double phong = 0.0;
    double phong_size = 40.0;
    double bump_amount = 0.0;
    double diffuse_jitter = 0.0;
    double frequency = 1.0;
    double phase = 0.0;
    int pattern = NO_PATTERN;
    int normal_pattern = NO_NORMAL_PATTERN;
    Transform* transform = nullptr;
    Colour* colour = nullptr;
    Colour* colour_2 = nullptr;
    Texture* tile_1 = nullptr;
    Texture* tile_2 = nullptr;
    double turbulence = 0.0;
    Vec3 gradient{0.0, 0.0, 0.0};
    Colour_Map* colour_map = nullptr;
    Picture* image = nullptr;
    bool metallic = false;
    bool once = false;
    bool shared = true;
};

// A new layer with every default, marked shared, owned by the scene.
Texture* new_texture();

// A private copy of the list from first on: every layer and its Transform are
// duplicated (shared 0); colours, colour maps and pictures stay shared.
Texture* copy_texture(const Texture* first);

// Puts the list top on top of the list below: top's last layer is linked to it.
Texture* layer_texture(Texture* top, Texture* below);

// Move, turn or resize the patterned layers of the list held in list,
// copying shared layers first (list is rewritten then).
void translate_texture(Texture*& list, Vec3 offset);
void rotate_texture(Texture*& list, Vec3 angles);
void scale_texture(Texture*& list, Vec3 factors);

} // namespace orv
