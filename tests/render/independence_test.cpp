/*
 * Parses small scenes and checks what pixels_are_independent says of them. The rows put the same
 * jitter texture at a different depth of nesting each time, so a search that skips one kind of
 * nesting fails under that row's name, while the first row proves that a plain texture is let
 * through.
 */
#include "render/parallel_render.h"
#include "scene/parser_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::testing {
namespace {

class Independence : public Parser_Test {};

// Diffuse jitter anywhere a pixel may reach it ties the pixels to one order.
TEST_F(Independence, JitterAnywhereInTheSceneKeepsItOnOneThread) {
    const std::string jitter = "TEXTURE 0.3 END_TEXTURE";
    const std::string plain = "TEXTURE COLOUR RED 1 END_TEXTURE";
    struct Case {
        const char* name;
        std::string scene;
        bool independent;
    };
    const Case cases[] = {
        {"no jitter", "OBJECT SPHERE <0 0 6> 3 END_SPHERE " + plain + " END_OBJECT", true},
        {"object's texture", "OBJECT SPHERE <0 0 6> 3 END_SPHERE " + jitter + " END_OBJECT", false},
        {"shape's own texture", "OBJECT SPHERE <0 0 6> 3 " + jitter + " END_SPHERE END_OBJECT", false},
        {"second CSG member", "OBJECT UNION SPHERE <0 0 6> 3 END_SPHERE SPHERE <1 0 6> 3 " + jitter +
                                  " END_SPHERE END_UNION END_OBJECT",
         false},
        {"checker tile", "OBJECT PLANE <0 1 0> -1 END_PLANE TEXTURE CHECKER_TEXTURE " + plain + " TILE2 " +
                             jitter + " END_CHECKER_TEXTURE END_TEXTURE END_OBJECT",
         false},
        {"object in a composite", "COMPOSITE OBJECT SPHERE <0 0 6> 3 END_SPHERE END_OBJECT OBJECT SPHERE "
                                  "<2 0 6> 1 END_SPHERE " + jitter + " END_OBJECT END_COMPOSITE",
         false},
    };
    for (const Case& c : cases) {
        // Starts each row from a fresh scene, so that the jitter of one row cannot decide the
        // result of the next.
        reset_scene();
        const Scene& sc = parse(c.scene);
        EXPECT_EQ(pixels_are_independent(sc, false), c.independent) << c.name;
        // The flag alone must be enough: the jitter-free scene gives true two lines up and false
        // here.
        EXPECT_FALSE(pixels_are_independent(sc, true)) << c.name << ": debug output follows the serial order";
    }
}

} // namespace
} // namespace orv::testing
