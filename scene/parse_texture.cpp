// TEXTURE, COLOUR_MAP, CHECKER and CHECKER_TEXTURE.

#include "core/transform.h"
#include "scene/error_reports.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "texture/dump_reader.h"
#include "texture/gif_reader.h"
#include "texture/iff_reader.h"
#include "texture/picture.h"
#include "texture/png_reader.h"
#include "texture/texture.h"

#include <cmath>

namespace orv {

namespace {

int next_code() {
    get_token();
    return token().code;
}

// The matched token stays current, so a caller can read its text or value next. Callers carry on
// as if it matched, so expected_error must not return.
void expect(int code) {
    if (next_code() != code) expected_error(code);
}

// Each entry is two numbers and two colours in brackets, as in [0.0 0.5 COLOUR RED 1 COLOUR BLUE
// 1]. The numbers are stored as written, with no check of range or order, and an empty map is
// accepted with a count of 0.
Colour_Map* parse_colour_map() {
    Colour_Map* map = nullptr;
    try {
        map = parser().scene->records.make<Colour_Map>();
        map->entries.reserve(MAX_COLOUR_MAP_ENTRIES);
    } catch (const std::bad_alloc&) {
        parse_error("Not enough memory for colour map");
    }
    for (;;) {
        const int code = next_code();
        if (code == END_COLOUR_MAP_TOKEN) {
            map->count = static_cast<int>(map->entries.size());
            return map;
        }
        if (code != LEFT_SQUARE_TOKEN) expected_error(END_COLOUR_MAP_TOKEN);
        Colour_Map_Entry entry;
        entry.start = parse_float();
        entry.end = parse_float();
        expect(COLOUR_TOKEN);
        parse_colour(entry.start_colour);
        expect(COLOUR_TOKEN);
        parse_colour(entry.end_colour);
        // Tested before the entry goes in: exactly MAX_COLOUR_MAP_ENTRIES fit, and one more ends
        // the run.
        if (map->entries.size() == MAX_COLOUR_MAP_ENTRIES) parse_error("Colour_Map too long");
        map->entries.push_back(entry);
        expect(RIGHT_SQUARE_TOKEN);
    }
}

// CHECKER's pairs of colours; CHECKER alone keeps the layer's colours.
void parse_checker_colours(Texture& layer) {
    // Each pair replaces the one before it, so the last pair counts. A third COLOUR therefore
    // opens a new pair and needs a fourth to follow it.
    while (next_code() == COLOUR_TOKEN) {
        layer.colour = new_colour();
        layer.colour_2 = new_colour();
        parse_colour(*layer.colour);
        expect(COLOUR_TOKEN);
        parse_colour(*layer.colour_2);
    }
    unget_token();
}

// TEXTURE statements put on top of the list, the one written last on top.
void parse_tile_list(Texture*& list) {
    while (next_code() == TEXTURE_TOKEN) {
        Texture* t = parse_texture();
        // A texture that only names a declared list comes back as that list itself. Linking it
        // here would tie the tile to a list that other textures use, so the tile gets a copy.
        if (t->shared) t = copy_texture(t);
        list = layer_texture(t, list);
    }
    unget_token();
}

// Tiles are whole TEXTURE statements, so this leads back into parse_texture, where each level
// counts against MAX_NESTING.
void parse_tiles(Texture& layer) {
    parse_tile_list(layer.tile_1);
    expect(TILE2_TOKEN);
    parse_tile_list(layer.tile_2);
    expect(END_CHECKER_TEXTURE_TOKEN);
    // A checker needs something on both kinds of cell.
    if (!layer.tile_1 || !layer.tile_2)
        parse_error("CHECKER_TEXTURE needs a texture before and after TILE2\n");
}

void transform_layer(Texture& layer, int keyword) {
    Vec3 v;
    parse_vector(v);
    // The transform is made at the first transformation; later ones are composed onto it, so the
    // order they are written in matters.
    if (!layer.transform) layer.transform = new_transform();
    const Transform t = keyword == TRANSLATE_TOKEN ? make_translation(v)
                        : keyword == ROTATE_TOKEN  ? make_rotation(v)
                                                   : make_scaling(v);
    compose_transform(*layer.transform, t);
}

// An alpha on the palette's scale of 0 to 255, truncated; values beyond it
// are held at its ends.
std::uint16_t palette_alpha(double v) {
    // The negated test catches a NaN as well: converting that, or a value out of range, to an
    // integer is undefined. 127.5 comes out as 127.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint16_t>(v);
}

// ALPHA ALL v, or ALPHA register v, after the word ALPHA; the tokens before
// ALL or the register number are passed over.
void parse_alpha(Picture& picture) {
    for (;;) {
        const int code = next_code();
        if (code == ALL_TOKEN) {
            // The value after ALL is used on the 0 to 255 scale as it stands, while the register
            // form below multiplies its value by 255.
            const std::uint16_t alpha = palette_alpha(parse_float());
            for (Palette_Entry& e : picture.palette) e.alpha = alpha;
            return;
        }
        if (code == FLOAT_TOKEN) {
            // The 0.01 keeps a number read a little below a whole one from being truncated to the
            // register before: 2.995 becomes 3.005 and selects 3.
            const double register_value = token().value + 0.01;
            if (picture.palette_size == 0)
                parse_error("Can't apply ALPHA to a non colour-mapped image\n");
            // Compared as a double, before the cast, so the index stays below palette_size. With a
            // size of 4, register 3 passes as 3.01 and 4 fails as 4.01.
            if (register_value < 0.0 || register_value >= picture.palette_size)
                parse_error("ALPHA colour register value out of range.\n");
            const int r = static_cast<int>(register_value);
            picture.palette[r].alpha = palette_alpha(parse_float() * 255.0);
            return;
        }
        // The scene must not end while the register is looked for.
        if (code == END_OF_FILE_TOKEN) expected_error(ALL_TOKEN);
    }
}

// The ALPHA clauses must come after the file, because parse_alpha works on the palette, which is
// there only once the picture is read.
void parse_image_map(Texture& layer) {
    Picture* picture = nullptr;
    try {
        picture = parser().scene->records.make<Picture>();
    } catch (const std::bad_alloc&) {
        parse_error("Cannot allocate imagemap texture");
    }
    layer.image = picture;
    layer.gradient = {1.0, -1.0, 0.0};

    // The axis vector, then the picture file.
    for (bool read = false; !read;) {
        const int code = next_code();
        // The vector must be written out in angle brackets: a declared name would arrive as an
        // IDENTIFIER and be refused below. Several may stand here, and the last one counts.
        if (code == LEFT_ANGLE_TOKEN) {
            unget_token();
            parse_vector(layer.gradient);
            continue;
        }
        // PNG is a word of this place only: elsewhere it may name anything.
        const bool png = code == IDENTIFIER_TOKEN && token().text == "PNG";
        if (code != GIF_TOKEN && code != IFF_TOKEN && code != DUMP_TOKEN && !png)
            expected_error(DUMP_TOKEN);
        expect(STRING_TOKEN);
        const std::string name = token().text;
        if (png)
            read_png_image(*picture, name);
        else if (code == GIF_TOKEN)
            read_gif_image(*picture, name);
        else if (code == IFF_TOKEN)
            read_iff_image(*picture, name);
        else
            read_dump_image(*picture, name);
        // A file may hold no image at all; there would be nothing to map.
        if (picture->width <= 0 || picture->height <= 0)
            parse_error("Picture file " + name + " holds no picture\n");
        read = true;
    }

    while (next_code() == ALPHA_TOKEN) parse_alpha(*picture);
    unget_token();
}

// The lower bound is tested last and wins if the two cross. A NaN fails both tests and is returned
// as it is.
double clamped(double v, double low, double high) {
    if (v > high) v = high;
    if (v < low) v = low;
    return v;
}

} // namespace

// Entered after TEXTURE, reads up to END_TEXTURE. With no keyword to change it, the result is the
// default texture or the declared list itself, so a caller that links or alters it must look at
// shared first.
Texture* parse_texture() {
    const Nesting level(TEXTURE_NESTING);
    Texture* layer = parser().default_texture;
    for (;;) {
        const int code = next_code();
        if (code == END_TEXTURE_TOKEN) {
            // Tested only at the end, since pattern and colours can change until then: CHECKER
            // followed by GRANITE needs no colours.
            if (layer->pattern == CHECKER_PATTERN && (!layer->colour || !layer->colour_2))
                parse_error("CHECKER needs two colours\n");
            return layer;
        }
        if (code == IDENTIFIER_TOKEN) {
            // What was built so far is dropped: the declared list is the texture now.
            const Constant& declared = declared_constant(TEXTURE_CONSTANT);
            count_declared_levels(declared, TEXTURE_NESTING);
            // The cast holds because parse_declare stores a Texture pointer under
            // TEXTURE_CONSTANT. Only the pointer is taken; a copy waits until a keyword changes
            // something.
            layer = static_cast<Texture*>(declared.value);
            continue;
        }
        // Every other keyword changes the layer: a shared list is copied first.
        auto changed = [&]() -> Texture& {
            if (layer->shared) layer = copy_texture(layer);
            return *layer;
        };
        switch (code) {
        case AMBIENT_TOKEN: changed().ambient = parse_float(); break;
        case DIFFUSE_TOKEN: changed().diffuse = parse_float(); break;
        case BRILLIANCE_TOKEN: changed().brilliance = parse_float(); break;
        case REFLECTION_TOKEN: changed().reflection = parse_float(); break;
        case REFRACTION_TOKEN: changed().refraction = parse_float(); break;
        case IOR_TOKEN: changed().ior = parse_float(); break;
        case SPECULAR_TOKEN: changed().specular = parse_float(); break;
        case PHONG_TOKEN: changed().phong = parse_float(); break;
        case FREQUENCY_TOKEN: changed().frequency = parse_float(); break;
        case PHASE_TOKEN: changed().phase = parse_float(); break;
        case TURBULENCE_TOKEN: changed().turbulence = parse_float(); break;
        case ROUGHNESS_TOKEN: changed().roughness = clamped(parse_float(), 0.001, 1.0); break;
        case PHONGSIZE_TOKEN: {
            // Raised to 1 first, then held at 100.
            double v = parse_float();
            if (v < 1.0) v = 1.0;
            if (v > 100.0) v = 100.0;
            changed().phong_size = v;
            break;
        }
        // A bare number is the diffuse jitter, given back because parse_float reads it itself. A
        // signed one is refused, as DASH and PLUS have no case here.
        case FLOAT_TOKEN:
            unget_token();
            changed().diffuse_jitter = parse_float();
            break;
        case METALLIC_TOKEN: changed().metallic = true; break;
        case ONCE_TOKEN: changed().once = true; break;
        // A plain colour also sets the pattern, so it cancels one chosen before it. It gets a new
        // record because the pointer may still be null.
        case COLOUR_TOKEN: {
            Texture& t = changed();
            t.colour = new_colour();
            parse_colour(*t.colour);
            t.pattern = COLOUR_PATTERN;
            break;
        }
        case BOZO_TOKEN: changed().pattern = BOZO_PATTERN; break;
        case MARBLE_TOKEN: changed().pattern = MARBLE_PATTERN; break;
        case WOOD_TOKEN: changed().pattern = WOOD_PATTERN; break;
        case SPOTTED_TOKEN: changed().pattern = SPOTTED_PATTERN; break;
        case AGATE_TOKEN: changed().pattern = AGATE_PATTERN; break;
        case GRANITE_TOKEN: changed().pattern = GRANITE_PATTERN; break;
        // GRADIENT and IMAGEMAP keep their vector in the same field, so the one written last sets
        // it.
        case GRADIENT_TOKEN: {
            Texture& t = changed();
            t.pattern = GRADIENT_PATTERN;
            parse_vector(t.gradient);
            break;
        }
        case CHECKER_TOKEN: {
            Texture& t = changed();
            t.pattern = CHECKER_PATTERN;
            parse_checker_colours(t);
            break;
        }
        case CHECKER_TEXTURE_TOKEN: {
            Texture& t = changed();
            t.pattern = CHECKER_TEXTURE_PATTERN;
            parse_tiles(t);
            break;
        }
        case COLOUR_MAP_TOKEN: changed().colour_map = parse_colour_map(); break;
        case IMAGEMAP_TOKEN: {
            Texture& t = changed();
            t.pattern = IMAGEMAP_PATTERN;
            parse_image_map(t);
            break;
        }
        // The bump pattern has a field apart from the colour pattern, so one texture can hold
        // both. PHASE is optional, hence the look at one more token.
        case WAVES_TOKEN: {
            Texture& t = changed();
            t.normal_pattern = WAVES_PATTERN;
            t.bump_amount = parse_float();
            if (next_code() == PHASE_TOKEN)
                t.phase = parse_float();
            else
                unget_token();
            break;
        }
        case RIPPLES_TOKEN:
        case WRINKLES_TOKEN:
        case BUMPS_TOKEN:
        case DENTS_TOKEN: {
            Texture& t = changed();
            t.normal_pattern = code == RIPPLES_TOKEN    ? RIPPLES_PATTERN
                               : code == WRINKLES_TOKEN ? WRINKLES_PATTERN
                               : code == BUMPS_TOKEN    ? BUMPS_PATTERN
                                                        : DENTS_PATTERN;
            t.bump_amount = parse_float();
            break;
        }
        case TRANSLATE_TOKEN:
        case ROTATE_TOKEN:
        case SCALE_TOKEN: transform_layer(changed(), code); break;
        // The end of the file lands here too, so a texture left open ends the run instead of
        // looping.
        default: expected_error(END_TEXTURE_TOKEN);
        }
    }
}

} // namespace orv
