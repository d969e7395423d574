/*
 * Parses TEXTURE statements and checks the settings, patterns, layers, transformations, colour
 * maps and tiles they store, and the errors for malformed ones. Layers are chained through
 * next_layer with the top one first. A statement works on its own copy of the default or of a
 * declared texture, and several tests check that the original stays unchanged. Where a scene has
 * several objects they are indexed from the newest, because the scene lists them in reverse.
 */
#include "core/transform.h"
#include "geometry/sphere.h"
#include "parser_fixture.h"
#include "texture/texture.h"

namespace orv {
namespace {

using namespace orv::testing;
using TextureStatement = Parser_Test;

// Gives the top layer of the object written last.
Texture* texture_of(Scene& sc) { return static_cast<Object*>(sc.objects)->texture; }

// The textures follow END_SPHERE and so belong to the object; inside the SPHERE block they would
// belong to the shape.
std::string object_with(const std::string& textures) {
    return "OBJECT SPHERE <0 0 0> 1 END_SPHERE " + textures + " END_OBJECT";
}

TEST_F(TextureStatement, ValuesAndTheirClamps) {
    struct Case {
        std::string text;
        // A pointer to member lets one loop check a different field for each text.
        double Texture::*field;
        double expected;
    };
    // Roughness is held between 0.001 and 1, and the Phong size between 1 and 100. A number on its
    // own sets the diffuse jitter. PHASE may follow WAVES, and without it the phase stays 0. BUMPS
    // and DENTS share bump_amount, so the later one counts.
    const Case cases[] = {
        {"AMBIENT 0.2", &Texture::ambient, 0.2},
        {"DIFFUSE 0.5", &Texture::diffuse, 0.5},
        {"BRILLIANCE 3", &Texture::brilliance, 3},
        {"REFLECTION 0.9", &Texture::reflection, 0.9},
        {"REFRACTION 1", &Texture::refraction, 1},
        {"IOR 1.5", &Texture::ior, 1.5},
        {"SPECULAR 0.4", &Texture::specular, 0.4},
        {"PHONG 0.7", &Texture::phong, 0.7},
        {"FREQUENCY 4", &Texture::frequency, 4},
        {"PHASE 0.25", &Texture::phase, 0.25},
        {"TURBULENCE 0.5", &Texture::turbulence, 0.5},
        {"ROUGHNESS 0", &Texture::roughness, 0.001},
        {"ROUGHNESS 5", &Texture::roughness, 1.0},
        {"PHONGSIZE 0.5", &Texture::phong_size, 1.0},
        {"PHONGSIZE 500", &Texture::phong_size, 100.0},
        {"0.3", &Texture::diffuse_jitter, 0.3},
        {"WAVES 0.5 PHASE 0.25", &Texture::phase, 0.25},
        {"WAVES 0.5 AMBIENT 0.1", &Texture::phase, 0.0},
        {"BUMPS 0.4 DENTS 0.2", &Texture::bump_amount, 0.2},
    };
    for (const Case& c : cases) {
        reset_scene();
        Texture* t = texture_of(parse(object_with("TEXTURE " + c.text + " END_TEXTURE")));
        EXPECT_EQ(t->*c.field, c.expected) << c.text;
        EXPECT_FALSE(t->shared) << c.text;
        // A statement that wrote into the default texture instead of a copy would show up here, as
        // AMBIENT 0.2 would replace the 0.3.
        EXPECT_EQ(parser().default_texture->ambient, 0.3) << "the default texture changed: " << c.text;
    }
}

TEST_F(TextureStatement, PatternsAndNormalPatterns) {
    struct Case {
        std::string text;
        int pattern, normal_pattern;
    };
    // Colour patterns and normal patterns are kept in separate fields, so WAVES leaves pattern at
    // 0 and MARBLE leaves normal_pattern at 0. Within each kind the last word wins: COLOUR then
    // MARBLE gives marble, the reverse gives plain colour.
    const Case cases[] = {
        {"BOZO", BOZO_PATTERN, 0},         {"MARBLE", MARBLE_PATTERN, 0},
        {"WOOD", WOOD_PATTERN, 0},         {"SPOTTED", SPOTTED_PATTERN, 0},
        {"AGATE", AGATE_PATTERN, 0},       {"GRANITE", GRANITE_PATTERN, 0},
        {"GRADIENT <0 1 0>", GRADIENT_PATTERN, 0},
        {"COLOUR RED 1 MARBLE", MARBLE_PATTERN, 0},
        {"MARBLE COLOUR RED 1", COLOUR_PATTERN, 0},
        {"WAVES 1", 0, WAVES_PATTERN},     {"RIPPLES 1", 0, RIPPLES_PATTERN},
        {"WRINKLES 1", 0, WRINKLES_PATTERN}, {"BUMPS 1 DENTS 1", 0, DENTS_PATTERN},
    };
    for (const Case& c : cases) {
        reset_scene();
        Texture* t = texture_of(parse(object_with("TEXTURE " + c.text + " END_TEXTURE")));
        EXPECT_EQ(t->pattern, c.pattern) << c.text;
        EXPECT_EQ(t->normal_pattern, c.normal_pattern) << c.text;
    }
}

// Even with nothing written inside, TEXTURE makes a copy, unlike an object without TEXTURE, which
// points at the default itself.
TEST_F(TextureStatement, EmptyTextureGivesAPrivateCopyOfTheDefault) {
    Scene& sc = parse(object_with("TEXTURE END_TEXTURE"));
    EXPECT_NE(texture_of(sc), parser().default_texture);
    EXPECT_FALSE(texture_of(sc)->shared);
    EXPECT_EQ(texture_of(sc)->ambient, 0.3);
}

// Shiny has to be the first name declared here, because it is looked up as constants[1] at the
// end.
TEST_F(TextureStatement, LaterTexturesLieOnTop) {
    Scene& sc = parse("DECLARE Shiny = TEXTURE PHONG 1 END_TEXTURE TEXTURE AMBIENT 0.1 END_TEXTURE\n"
                      "DECLARE Thing = OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE Shiny END_TEXTURE "
                      "END_OBJECT\n"
                      "OBJECT Thing TEXTURE AMBIENT 0.9 END_TEXTURE END_OBJECT\n" +
                      object_with("TEXTURE AMBIENT 0.5 END_TEXTURE TEXTURE AMBIENT 0.6 END_TEXTURE") +
                      "\nOBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE Shiny AMBIENT 0.5 END_TEXTURE "
                      "END_OBJECT");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    // The ambient value tells the layers apart; the PHONG layer keeps the default of 0.3.
    auto ambients = [](Texture* t) {
        std::vector<double> list;
        for (; t; t = t->next_layer) list.push_back(t->ambient);
        return list;
    };
    // A declared list holds its TEXTURE statements reversed: AMBIENT 0.1 on top.
    EXPECT_EQ(ambients(static_cast<Object*>(objects[0])->texture), (std::vector<double>{0.5, 0.3}));
    // The first TEXTURE takes the place of the default texture, so no third layer with 0.3 lies
    // underneath.
    EXPECT_EQ(ambients(static_cast<Object*>(objects[1])->texture), (std::vector<double>{0.6, 0.5}));
    // Thing brings its two Shiny layers, 0.1 over 0.3, and the new one goes on top.
    EXPECT_EQ(ambients(static_cast<Object*>(objects[2])->texture), (std::vector<double>{0.9, 0.1, 0.3}));
    // Shiny itself is untouched and still marked shared.
    Texture* shiny = static_cast<Texture*>(parser().constants[1].value);
    EXPECT_EQ(ambients(shiny), (std::vector<double>{0.1, 0.3}));
    EXPECT_TRUE(shiny->shared);
}

TEST_F(TextureStatement, TransformationsComposeInTheOrderWritten) {
    Texture* t = texture_of(parse(object_with("TEXTURE TRANSLATE <1 0 0> ROTATE <0 0 90> END_TEXTURE")));
    ASSERT_NE(t->transform, nullptr);
    // The origin goes to <1 0 0> and then to <0 1 0>; in the other order it would end at <1 0 0>.
    const Vec3 p = transform_point({0, 0, 0}, *t->transform);
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
}

// TRANSLATE moves the textures the shape has at that point. The object list is reversed, so
// objects[1] is the first one written, whose texture came before the move; the texture added after
// the move has no transform at all.
TEST_F(TextureStatement, TextureMovesWithTheShapeOnlyWhenWrittenBefore) {
    Scene& sc = parse("OBJECT SPHERE <0 0 0> 1 TEXTURE MARBLE END_TEXTURE TRANSLATE <1 0 0> "
                      "END_SPHERE END_OBJECT\n"
                      "OBJECT SPHERE <0 0 0> 1 TRANSLATE <1 0 0> TEXTURE MARBLE END_TEXTURE "
                      "END_SPHERE END_OBJECT");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    auto sphere_texture = [](Scene_Object* o) {
        return static_cast<Sphere*>(static_cast<Object*>(o)->shape)->texture;
    };
    EXPECT_EQ(sphere_texture(objects[0])->transform, nullptr);
    ASSERT_NE(sphere_texture(objects[1])->transform, nullptr);
    EXPECT_EQ(transform_point({0, 0, 0}, *sphere_texture(objects[1])->transform), (Vec3{1, 0, 0}));
}

TEST_F(TextureStatement, ColourMaps) {
    Texture* t = texture_of(parse(object_with(
        "TEXTURE COLOUR_MAP [0 0.5 COLOUR RED 1 COLOUR RED 1 GREEN 1] "
        "[0.5 1 COLOUR RED 1 GREEN 1 COLOUR BLUE 1] END_COLOUR_MAP BOZO END_TEXTURE")));
    ASSERT_NE(t->colour_map, nullptr);
    // An entry holds a start, an end and the colours for both. The pattern word after the map
    // leaves the map in place.
    EXPECT_EQ(t->colour_map->count, 2);
    EXPECT_EQ(t->colour_map->entries[1].start, 0.5);
    EXPECT_EQ(t->colour_map->entries[1].end_colour, (Colour{0, 0, 1, 0}));
    EXPECT_EQ(t->pattern, BOZO_PATTERN);

    // The limit is on the number of entries, not on their ranges: twenty that each cover 0 to 1
    // are accepted, and the 21st is refused.
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "[0 1 COLOUR RED 1 COLOUR RED 1] ";
    EXPECT_EQ(error_of(object_with("TEXTURE COLOUR_MAP " + twenty + "END_COLOUR_MAP END_TEXTURE")),
              "no error");
    EXPECT_EQ(error_of(object_with("TEXTURE COLOUR_MAP " + twenty +
                                   "[0 1 COLOUR RED 1 COLOUR RED 1] END_COLOUR_MAP END_TEXTURE")),
              "Error in file scene.dat line 0\nColour_Map too long");
}

TEST_F(TextureStatement, CheckersAndTheirTiles) {
    Scene& sc = parse("DECLARE A = TEXTURE AMBIENT 0.1 END_TEXTURE\n" +
                      object_with("TEXTURE CHECKER COLOUR RED 1 COLOUR BLUE 1 END_TEXTURE") + "\n" +
                      object_with("TEXTURE CHECKER_TEXTURE TEXTURE A END_TEXTURE TEXTURE AMBIENT 0.2 "
                                  "END_TEXTURE TILE2 TEXTURE AMBIENT 0.3 END_TEXTURE "
                                  "END_CHECKER_TEXTURE END_TEXTURE"));
    const std::vector<Scene_Object*> objects = objects_of(sc);
    // The CHECKER_TEXTURE object was written last and so comes first. Each tile is a layer chain
    // of its own: tile_1 has 0.2 on top of the copy of A, and TILE2 starts the second chain.
    Texture* tiles = static_cast<Object*>(objects[0])->texture;
    EXPECT_EQ(tiles->pattern, CHECKER_TEXTURE_PATTERN);
    EXPECT_EQ(tiles->tile_1->ambient, 0.2);
    EXPECT_EQ(tiles->tile_1->next_layer->ambient, 0.1);
    EXPECT_EQ(tiles->tile_2->ambient, 0.3);
    Texture* checker = static_cast<Object*>(objects[1])->texture;
    EXPECT_EQ(checker->pattern, CHECKER_PATTERN);
    EXPECT_EQ(*checker->colour, (Colour{1, 0, 0, 0}));
    EXPECT_EQ(*checker->colour_2, (Colour{0, 0, 1, 0}));
}

// Texture statements that cannot render, refused where they are written.
TEST_F(TextureStatement, Refused) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A bare number may not carry a minus sign. CHECKER without colours has its own message, while
    // after one colour the parser is already asking for the second. Messages use the COLOR
    // spelling even where the text says COLOUR. The GIF file that cannot be opened is reported
    // without a scene file and line.
    const Case cases[] = {
        {"TEXTURE -0.3 END_TEXTURE", "Error in file scene.dat line 0\nEND_TEXTURE expected but - found instead\n"},
        {"TEXTURE CHECKER END_TEXTURE", "Error in file scene.dat line 0\nCHECKER needs two colours\n"},
        {"TEXTURE CHECKER COLOUR RED 1 END_TEXTURE",
         "Error in file scene.dat line 0\nCOLOR expected but END_TEXTURE found instead\n"},
        {"TEXTURE CHECKER_TEXTURE TILE2 TEXTURE END_TEXTURE END_CHECKER_TEXTURE END_TEXTURE",
         "Error in file scene.dat line 0\nCHECKER_TEXTURE needs a texture before and after TILE2\n"},
        {"TEXTURE CHECKER_TEXTURE TEXTURE END_TEXTURE END_TEXTURE",
         "Error in file scene.dat line 0\nTILE2 expected but END_TEXTURE found instead\n"},
        {"TEXTURE IMAGEMAP GIF \"x.gif\" END_TEXTURE", "Cannot open GIF file x.gif\n"},
        {"TEXTURE COLOUR_MAP [0 1 COLOUR RED 1] END_COLOUR_MAP END_TEXTURE",
         "Error in file scene.dat line 0\nCOLOR expected but ] found instead\n"},
        {"TEXTURE COLOUR_MAP [0 1 COLOUR RED 1 COLOUR RED 1 END_COLOUR_MAP END_TEXTURE",
         "Error in file scene.dat line 0\n] expected but END_COLOR_MAP found instead\n"},
        {"TEXTURE COLOUR_MAP 0 END_COLOUR_MAP END_TEXTURE",
         "Error in file scene.dat line 0\nEND_COLOR_MAP expected but FLOAT found instead\n"},
        {"TEXTURE Nothing END_TEXTURE", "Error in file scene.dat line 0\nUndeclared identifier Nothing\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(object_with(c.text)), c.message) << c.text;
}

} // namespace
} // namespace orv
