/*
 * Checks how layer lists are built, copied, moved and stacked. Apart from the test of defaults,
 * each test links its lists with layer(), runs an operation on the list or on an object holding
 * it, and then looks at which pointers changed. Where a move must have a definite effect, the
 * origin is sent through a layer's transform and its landing place compared. The shared flag
 * matters throughout: a move through an object leaves a shared list alone and works on a copy.
 */
#include "core/transform.h"
#include "geometry/shapes.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using namespace orv::testing;

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override { reset_scene(); }
    void TearDown() override { reset_scene(); }
};

// New textures start out shared, so the flag is cleared here and a test needing a declared list
// sets it again. Nested calls read top to bottom: the outer layer comes first.
Texture* layer(int pattern, Texture* next = nullptr) {
    Texture* t = new_texture();
    t->shared = false;
    t->pattern = pattern;
    t->next_layer = next;
    return t;
}

TEST_F(TextureTest, NewLayerDefaults) {
    const Texture* t = new_texture();
    EXPECT_EQ(t->ambient, 0.3);
    EXPECT_EQ(t->diffuse, 0.7);
    EXPECT_EQ(t->brilliance, 1.0);
    EXPECT_EQ(t->ior, 1.0);
    EXPECT_EQ(t->roughness, 0.05);
    EXPECT_EQ(t->phong_size, 40.0);
    EXPECT_EQ(t->frequency, 1.0);
    EXPECT_EQ(t->reflection + t->refraction + t->specular + t->phong + t->bump_amount +
                  t->diffuse_jitter + t->phase + t->turbulence,
              0.0);
    EXPECT_EQ(t->pattern, NO_PATTERN);
    EXPECT_EQ(t->colour, nullptr);
    EXPECT_EQ(t->transform, nullptr);
    EXPECT_TRUE(t->shared);
}

TEST_F(TextureTest, CopyDuplicatesLayersAndTransformsButSharesColours) {
    Colour red{1, 0, 0, 0};
    Colour_Map map;
    Texture* second = layer(MARBLE_PATTERN);
    second->transform = new_transform();
    // A distinctive entry, so that a copy given a fresh transform instead of this one's contents
    // fails the matrix comparison.
    second->transform->matrix[3][0] = 5;
    second->colour_map = &map;
    Texture* first = layer(COLOUR_PATTERN, second);
    first->colour = &red;
    first->shared = true;

    Texture* copy = copy_texture(first);
    ASSERT_NE(copy, first);
    ASSERT_NE(copy->next_layer, second);
    EXPECT_FALSE(copy->shared || copy->next_layer->shared);
    EXPECT_EQ(copy->colour, &red);
    EXPECT_EQ(copy->next_layer->colour_map, &map);
    // Both checks are needed: equal matrices alone would also hold if the two layers pointed to
    // one transform.
    ASSERT_NE(copy->next_layer->transform, second->transform);
    EXPECT_EQ(copy->next_layer->transform->matrix, second->transform->matrix);
    EXPECT_EQ(copy->next_layer->next_layer, nullptr);
}

TEST_F(TextureTest, MovingASharedListMovesAPrivateCopy) {
    Texture* declared = layer(BOZO_PATTERN);
    declared->shared = true;
    Object* a = object_of(sphere_at({0, 0, 0}, 1));
    Object* b = object_of(sphere_at({0, 0, 0}, 1));
    a->texture = declared;
    b->texture = declared;
    a->translate({1, 0, 0});
    EXPECT_NE(a->texture, declared);
    EXPECT_EQ(declared->transform, nullptr);
    EXPECT_EQ(b->texture, declared);
    EXPECT_EQ(transform_point({0, 0, 0}, *a->texture->transform), (Vec3{1, 0, 0}));
}

TEST_F(TextureTest, PlainColourLayersGetNoTransform) {
    // The layer that does take a transform sits in the middle, so the walk must pass a skipped
    // layer to reach it.
    Texture* list = layer(COLOUR_PATTERN, layer(MARBLE_PATTERN, layer(NO_PATTERN)));
    translate_texture(list, {1, 0, 0});
    EXPECT_EQ(list->transform, nullptr);
    EXPECT_NE(list->next_layer->transform, nullptr);
    EXPECT_EQ(list->next_layer->next_layer->transform, nullptr);
    Texture* bumpy = layer(NO_PATTERN);
    // A normal pattern is reason enough for a transform, even with no colour pattern.
    bumpy->normal_pattern = BUMPS_PATTERN;
    translate_texture(bumpy, {1, 0, 0});
    EXPECT_NE(bumpy->transform, nullptr);
}

TEST_F(TextureTest, TransformationsComposeInOrder) {
    Texture* list = layer(WOOD_PATTERN);
    translate_texture(list, {1, 0, 0});
    rotate_texture(list, {0, 0, 90});
    scale_texture(list, {2, 2, 2});
    // The origin goes to (1, 0, 0), turns to (0, 1, 0) and doubles to (0, 2, 0); the reverse order
    // would end at (1, 0, 0). Rotation rounds, hence the tolerance.
    const Vec3 p = transform_point({0, 0, 0}, *list->transform);
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);
}

TEST_F(TextureTest, CheckerTextureMovesItsTilesInTheSameCall) {
    Texture* checker = layer(CHECKER_TEXTURE_PATTERN);
    checker->tile_1 = layer(MARBLE_PATTERN);
    checker->tile_2 = layer(BOZO_PATTERN);
    // Tiles hang from their own pointers, not from next_layer, so following the list alone would
    // miss them.
    translate_texture(checker, {1, 0, 0});
    for (const Texture* t : {checker, checker->tile_1, checker->tile_2})
        EXPECT_EQ(transform_point({0, 0, 0}, *t->transform), (Vec3{1, 0, 0}));
}

TEST_F(TextureTest, CopiesOfACheckerTextureMoveTheirOwnTiles) {
    // A declared object with a checker texture, used twice and moved apart:
    // each use moves only its own tiles.
    Texture* checker = layer(CHECKER_TEXTURE_PATTERN);
    checker->tile_1 = layer(MARBLE_PATTERN);
    checker->tile_2 = layer(BOZO_PATTERN);
    Object* declared = object_of(sphere_at({0, 0, 0}, 1));
    declared->texture = checker;
    Object* left = static_cast<Object*>(declared->copy());
    Object* right = static_cast<Object*>(declared->copy());
    // Opposite, unequal moves: tiles common to both copies would collect them and land at x = 4.
    left->translate({-1, 0, 0});
    right->translate({5, 0, 0});
    EXPECT_EQ(checker->tile_1->transform, nullptr);
    EXPECT_EQ(transform_point({0, 0, 0}, *left->texture->tile_1->transform), (Vec3{-1, 0, 0}));
    EXPECT_EQ(transform_point({0, 0, 0}, *right->texture->tile_2->transform), (Vec3{5, 0, 0}));
}

TEST_F(TextureTest, LayeringPutsANewListOnTop) {
    Texture* below = layer(BOZO_PATTERN);
    Texture* top = layer(COLOUR_PATTERN, layer(MARBLE_PATTERN));
    Texture* list = layer_texture(top, below);
    EXPECT_EQ(list, top);
    // The lower list is linked after the last layer of the upper one, which is changed in place.
    EXPECT_EQ(list->next_layer->next_layer, below);
    EXPECT_EQ(layer_texture(nullptr, below), below);
}

} // namespace
} // namespace orv
