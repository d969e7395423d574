/*
 * Runs IMAGEMAP texture statements through the parser and checks the picture, axes, palette alpha
 * and error texts they give. A test supplies only the statement; it is placed in a sphere object
 * and parsed in an empty temporary directory. The pictures are therefore reachable only through
 * the library paths that SetUp adds.
 */
#include "parser_fixture.h"
#include "texture/picture.h"
#include "texture/texture.h"

namespace orv {
namespace {

using namespace orv::testing;

// The pictures come from the reader tests' fixtures, found through a library path.
class ImageMapStatement : public Parser_Test {
protected:
    // The base SetUp replaces the options with fresh ones, so the paths must be set after it.
    void SetUp() override {
        Parser_Test::SetUp();
        options().library_paths = {FIXTURES_DIR "/gif", FIXTURES_DIR "/iff"};
    }
    Texture* layer(const std::string& texture) {
        Scene& sc = parse("OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE " + texture + " END_TEXTURE END_OBJECT");
        return static_cast<Object*>(sc.objects)->texture;
    }
};

TEST_F(ImageMapStatement, AxesFileAndOnce) {
    Texture* t = layer("IMAGEMAP GIF \"magick_sixteen.gif\" ONCE");
    EXPECT_EQ(t->pattern, IMAGEMAP_PATTERN);
    // No axes are written in this text, so <1 -1 0> is the default.
    EXPECT_EQ(t->gradient, (Vec3{1, -1, 0}));
    EXPECT_TRUE(t->once);
    ASSERT_NE(t->image, nullptr);
    EXPECT_EQ(t->image->palette_size, 16);
    reset_scene();
    Texture* z = layer("ONCE IMAGEMAP <1 0 -1> IFF \"palette16.iff\"");
    EXPECT_EQ(z->gradient, (Vec3{1, 0, -1}));
    EXPECT_TRUE(z->once);
    EXPECT_GT(z->image->width, 0);
}

TEST_F(ImageMapStatement, AlphaOfTheWholePaletteOrOneRegister) {
    struct Case {
        std::string alpha;
        int entry;
        int expected;
    };
    // A single register takes a fraction of 255 and drops the remainder: 0.5 gives 127.5, stored
    // as 127. ALL takes the stored value itself, so ALL 0.5 becomes 0 and ALL 1 becomes 1. In the
    // last case the later ALPHA overrides one register.
    const Case cases[] = {
        {"ALPHA 3 0.5", 3, 127},       {"ALPHA 2.995 1.0", 3, 255}, // register 2.995 + 0.01
        {"ALPHA ALL 255", 9, 255},     {"ALPHA ALL 0.5", 9, 0},
        {"ALPHA ALL 1", 0, 1},         {"ALPHA COLOUR ALL 7", 2, 7}, // tokens before ALL are passed over
        {"ALPHA 5 2.0", 5, 255},       {"ALPHA 4 -1", 4, 0},        // held at the scale's ends
        {"ALPHA ALL 9 ALPHA 1 0.2", 1, 51},
    };
    for (const Case& c : cases) {
        reset_scene();
        Texture* t = layer("IMAGEMAP GIF \"magick_sixteen.gif\" " + c.alpha);
        EXPECT_EQ(t->image->palette[c.entry].alpha, c.expected) << c.alpha;
    }
}

TEST_F(ImageMapStatement, Refused) {
    struct Case {
        std::string texture;
        std::string message;
    };
    // The sixteen registers are numbered 0 to 15, so 16 is the first one refused.
    const Case cases[] = {
        {"IMAGEMAP GIF \"magick_sixteen.gif\" ALPHA 16 0.5",
         "Error in file scene.dat line 0\nALPHA colour register value out of range.\n"},
        {"IMAGEMAP IFF \"deep24.iff\" ALPHA 1 0.5",
         "Error in file scene.dat line 0\nCan't apply ALPHA to a non colour-mapped image\n"},
        {"IMAGEMAP \"magick_sixteen.gif\"", "Error in file scene.dat line 0\nDUMP expected but STRING found instead\n"},
        {"IMAGEMAP GIF magick", "Error in file scene.dat line 0\nSTRING expected but IDENTIFIER found instead\n"},
        {"IMAGEMAP DUMP \"none.dis\"", "Cannot open dump file none.dis\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of("OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE " + c.texture + " END_TEXTURE END_OBJECT"), c.message) << c.texture;
    // Written out whole because the text must end right after ALPHA, without the end words the
    // loop adds.
    EXPECT_EQ(error_of("OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE IMAGEMAP GIF \"magick_sixteen.gif\" ALPHA"),
              "Error in file scene.dat line 0\nALL expected but End of File found instead\n");
}

} // namespace
} // namespace orv
