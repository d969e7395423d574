/*
 * Parses whole scene texts and checks the records they build: view point, fog, colours, object and
 * light lists, shape trees, copies of declared things and the limit on declared names. The fixture
 * writes each text to scene.dat, runs the tokenizer and parser on it and hands back the shared
 * scene. New objects, members and bounds go to the head of their lists, so expected values often
 * read backwards from the text. The fixture's parse() does not call reset_scene(), so a test that
 * inspects several scenes in turn calls it between them.
 */
#include "geometry/sphere.h"
#include "parser_fixture.h"
#include "texture/texture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <random>

namespace orv {
namespace {

using namespace orv::testing;
using Parser = Parser_Test;

// Rotations can miss round values by a few bits, so components are compared within a tolerance.
void expect_vec(Vec3 a, Vec3 b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Neither cast is checked: the element must be an Object, not a Composite, and its shape must be a
// Sphere.
Sphere* sphere_of(Scene_Object* o) { return static_cast<Sphere*>(static_cast<Object*>(o)->shape); }

TEST_F(Parser, EmptySceneGivesTheDefaults) {
    // Set after SetUp has reset the scene, so 0.25 has to reach the scene through the parse.
    options().antialias_threshold = 0.25;
    Scene& sc = parse("");
    EXPECT_EQ(sc.objects, nullptr);
    EXPECT_EQ(sc.light_sources, nullptr);
    EXPECT_EQ(sc.fog_distance, 0.0);
    EXPECT_EQ(sc.antialias_threshold, 0.25);
    EXPECT_EQ(sc.view_point.direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(sc.view_point.right, (Vec3{1, 0, 0}));
}

TEST_F(Parser, ViewPoints) {
    struct Case {
        std::string text;
        Vec3 location, direction, up, right, sky;
    };
    // A new VIEW_POINT starts from the defaults, so the first case loses <1 2 3>. LOOK_AT keeps
    // the length of the direction: 2 stays 2, now along x. ROTATE turns <0 0 -10> into <-10 0 0>
    // but leaves the sky alone. SCALE then TRANSLATE gives 1 * 2 + 1 = 3 for the location's x,
    // while the direction is scaled but not moved. A declared view point replaces what was written
    // before it, so UP <0 3 0> is gone.
    const Case cases[] = {
        {"VIEW_POINT LOCATION <1 2 3> END_VIEW_POINT VIEW_POINT END_VIEW_POINT",
         {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"VIEW_POINT LOCATION <0 0 -10> LOOK_AT <0 0 0> END_VIEW_POINT",
         {0, 0, -10}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"VIEW_POINT DIRECTION <0 0 2> LOCATION <0 0 -10> LOOK_AT <10 0 -10> END_VIEW_POINT",
         {0, 0, -10}, {2, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},
        {"VIEW_POINT LOCATION <0 0 -10> SKY <0 0 1> ROTATE <0 90 0> END_VIEW_POINT",
         {-10, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}},
        {"VIEW_POINT LOCATION <1 2 3> SCALE <2 2 2> TRANSLATE <1 0 0> END_VIEW_POINT",
         {3, 4, 6}, {0, 0, 2}, {0, 2, 0}, {2, 0, 0}, {0, 1, 0}},
        {"DECLARE V = VIEW_POINT LOCATION <5 5 5> SKY <1 0 0> END_VIEW_POINT "
         "VIEW_POINT UP <0 3 0> V END_VIEW_POINT",
         {5, 5, 5}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        reset_scene();
        const View_Point& v = parse(c.text).view_point;
        SCOPED_TRACE(c.text);
        expect_vec(v.location, c.location);
        expect_vec(v.direction, c.direction);
        expect_vec(v.up, c.up);
        expect_vec(v.right, c.right);
        expect_vec(v.sky, c.sky);
    }
}

// The second FOG block sets only the colour and must leave the distance of 100 from the first.
TEST_F(Parser, Fog) {
    Scene& sc = parse("FOG 100 END_FOG FOG COLOUR RED 0.5 END_FOG");
    EXPECT_EQ(sc.fog_distance, 100.0);
    EXPECT_EQ(sc.fog_colour, (Colour{0.5, 0, 0, 0}));
}

// The newest object comes first: x = 5, the composite, 2, 1. The light inside the nested
// composites is on the light list though not on the scene's object list, and the declared Lamp at
// x = 4 is on neither.
TEST_F(Parser, ObjectsAndLightsStandInReverseOrder) {
    Scene& sc = parse("OBJECT SPHERE <1 0 0> 1 END_SPHERE END_OBJECT\n"
                      "OBJECT SPHERE <2 0 0> 1 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
                      "COMPOSITE COMPOSITE OBJECT SPHERE <3 0 0> 1 END_SPHERE LIGHT_SOURCE "
                      "END_OBJECT END_COMPOSITE END_COMPOSITE\n"
                      "DECLARE Lamp = OBJECT SPHERE <4 0 0> 1 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
                      "OBJECT SPHERE <5 0 0> 1 END_SPHERE LIGHT_SOURCE END_OBJECT");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(sphere_of(objects[0])->centre.x, 5);
    EXPECT_EQ(objects[1]->type, COMPOSITE_TYPE);
    EXPECT_EQ(sphere_of(objects[3])->centre.x, 1);
    std::vector<double> lights;
    for (Scene_Object* l = sc.light_sources; l; l = l->next_light) lights.push_back(sphere_of(l)->centre.x);
    EXPECT_EQ(lights, (std::vector<double>{5, 3, 2}));
    // Shapes are owned by their objects; the object starts with the default texture.
    EXPECT_EQ(sphere_of(objects[0])->owner, objects[0]);
    // Compared as pointers: an object without TEXTURE shares the default texture and has no copy
    // of its own.
    EXPECT_EQ(static_cast<Object*>(objects[0])->texture, parser().default_texture);
}

TEST_F(Parser, ADeclaredLightShinesOnlyWhereItIsUsed) {
    Scene& sc = parse("DECLARE Lamp = OBJECT SPHERE <4 0 0> 1 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
                      "OBJECT Lamp TRANSLATE <1 0 0> END_OBJECT");
    ASSERT_NE(sc.light_sources, nullptr);
    EXPECT_EQ(sc.light_sources, sc.objects);
    EXPECT_EQ(sc.light_sources->next_light, nullptr);
    // The light's location starts at the origin, not at the sphere's centre: the move by <1 0 0>
    // gives <1 0 0>, while the sphere goes from x = 4 to 5.
    EXPECT_EQ(static_cast<Object*>(sc.objects)->light_location, (Vec3{1, 0, 0}));
}

// A DIFFERENCE is stored as an intersection whose later members are inverted. Members are listed
// newest first, so the uninverted one, at x = 1, comes last. The second object shows that
// END_INTERSECTION may close a UNION.
TEST_F(Parser, DifferenceInvertsEveryMemberAfterTheFirst) {
    Scene& sc = parse("OBJECT DIFFERENCE SPHERE <1 0 0> 1 END_SPHERE SPHERE <2 0 0> 1 END_SPHERE "
                      "SPHERE <3 0 0> 1 END_SPHERE END_DIFFERENCE END_OBJECT\n"
                      "OBJECT UNION SPHERE <0 0 0> 1 END_SPHERE END_INTERSECTION END_OBJECT");
    const Csg_Node& diff = *static_cast<Csg_Node*>(static_cast<Object*>(objects_of(sc)[1])->shape);
    EXPECT_EQ(diff.type, INTERSECTION_TYPE);
    const std::vector<Shape*> members = members_of(diff);
    ASSERT_EQ(members.size(), 3u);
    std::vector<std::pair<double, bool>> seen;
    for (Shape* m : members) seen.push_back({static_cast<Sphere*>(m)->centre.x, static_cast<Sphere*>(m)->inverted});
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{3, true}, {2, true}, {1, false}}));
    for (Shape* m : members) EXPECT_EQ(m->owner, objects_of(sc)[1]);
    EXPECT_EQ(static_cast<Object*>(sc.objects)->shape->type, UNION_TYPE);
}

// D brings its two members with their inversions, and they do not count as the first member: the
// sphere at 5 is still the first one written here, so it stays uninverted and the one at 6 is
// inverted.
TEST_F(Parser, ADifferenceStartingWithADeclaredOneInvertsTheMembersAfterTheFirstWritten) {
    Scene& sc = parse("DECLARE D = DIFFERENCE SPHERE <0 0 0> 2 END_SPHERE SPHERE <1 0 0> 1 END_SPHERE "
                      "END_DIFFERENCE\n"
                      "OBJECT DIFFERENCE D SPHERE <5 0 0> 1 END_SPHERE SPHERE <6 0 0> 1 END_SPHERE "
                      "END_DIFFERENCE END_OBJECT");
    Object* o = static_cast<Object*>(sc.objects);
    std::vector<std::pair<double, bool>> seen;
    for (Shape* m : members_of(*static_cast<Csg_Node*>(o->shape))) {
        seen.push_back({static_cast<Sphere*>(m)->centre.x, static_cast<Sphere*>(m)->inverted});
        // Members copied from D must get the new object as their owner too.
        EXPECT_EQ(m->owner, o);
    }
    // The copy of D holds its members reversed again.
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{6, true}, {5, false}, {0, false}, {1, true}}));
}

TEST_F(Parser, EmptyCompositesAndCompositeCopies) {
    Scene& sc = parse("COMPOSITE END_COMPOSITE COMPOSITE TRANSLATE <1 0 0> END_COMPOSITE\n"
                      "DECLARE C = COMPOSITE OBJECT SPHERE <1 0 0> 1 END_SPHERE END_OBJECT "
                      "OBJECT SPHERE <2 0 0> 1 END_SPHERE END_OBJECT END_COMPOSITE\n"
                      "COMPOSITE C OBJECT SPHERE <3 0 0> 1 END_SPHERE END_OBJECT END_COMPOSITE");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(static_cast<Composite*>(objects[1])->children, nullptr);
    EXPECT_EQ(static_cast<Composite*>(objects[2])->children, nullptr);
    std::vector<double> xs;
    for (Scene_Object* c = static_cast<Composite*>(objects[0])->children; c; c = c->next)
        xs.push_back(sphere_of(c)->centre.x);
    // C lists its children as 2, 1; copying reverses them to 1, 2, and the sphere at 3 then goes
    // in front.
    EXPECT_EQ(xs, (std::vector<double>{3, 1, 2}));
}

TEST_F(Parser, BoundsAndTheirOwners) {
    Scene& sc = parse("OBJECT SPHERE <0 0 0> 1 END_SPHERE BOUNDED_BY SPHERE <0 0 0> 2 END_SPHERE "
                      "SPHERE <0 0 0> 3 END_SPHERE END_BOUND END_OBJECT");
    Object* o = static_cast<Object*>(sc.objects);
    ASSERT_NE(o->bounds, nullptr);
    // Bounding shapes are chained newest first: radius 3, then 2.
    EXPECT_EQ(static_cast<Sphere*>(o->bounds)->radius, 3);
    EXPECT_EQ(static_cast<Sphere*>(o->bounds->next)->radius, 2);
    EXPECT_EQ(o->bounds->owner, o);
}

TEST_F(Parser, TransformationsActAtOnceInTheOrderWritten) {
    Scene& sc = parse("OBJECT SPHERE <1 0 0> 1 END_SPHERE TRANSLATE <1 0 0> ROTATE <0 0 90> "
                      "SCALE <2 2 2> INVERSE END_OBJECT");
    const Sphere* s = sphere_of(sc.objects);
    // The centre goes from <1 0 0> to <2 0 0>, <0 2 0> and <0 4 0>; rotating before translating
    // would end at <2 2 0>.
    expect_vec(s->centre, {0, 4, 0});
    EXPECT_EQ(s->radius, 2);
    EXPECT_TRUE(s->inverted);
}

TEST_F(Parser, Colours) {
    Scene& sc = parse("DECLARE Grey = COLOUR RED 0.5 GREEN 0.5 BLUE 0.5 ALPHA 0.25\n"
                      "OBJECT SPHERE <0 0 0> 1 END_SPHERE COLOR RED 1 GREEN 1 RED 0.5 END_OBJECT\n"
                      "OBJECT SPHERE <0 0 0> 1 COLOUR BLUE 1 COLOUR Grey GREEN 1 END_SPHERE "
                      "END_OBJECT\n"
                      "OBJECT SPHERE <0 0 0> 1 END_SPHERE COLOUR END_OBJECT");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    // A component written twice keeps its later value, so red is 0.5.
    EXPECT_EQ(*static_cast<Object*>(objects[2])->colour, (Colour{0.5, 1, 0, 0}));
    // COLOUR Grey replaces the whole colour, so BLUE 1 becomes 0.5 and the alpha of 0.25 comes in;
    // GREEN 1 then changes one component.
    EXPECT_EQ(*sphere_of(objects[1])->colour, (Colour{0.5, 1, 0.5, 0.25}));
    EXPECT_EQ(*static_cast<Object*>(objects[0])->colour, Colour{});
}

TEST_F(Parser, DeclaredNamesOfEveryKind) {
    Scene& sc = parse("DECLARE R = 2 DECLARE N = -R DECLARE P = <1 N 3> DECLARE R = <9 9 9>\n"
                      "OBJECT SPHERE <0 0 0> 1 TRANSLATE R TRANSLATE P END_SPHERE END_OBJECT");
    // N is worked out when it is declared and stays -2 after R becomes a vector. The centre is <9
    // 9 9> + <1 -2 3>.
    expect_vec(sphere_of(sc.objects)->centre, {10, 7, 12});
}

// Moving the first copy must not move Ball itself, or the second use would start at x = 1. The
// fields derived from the radius must hold in a copy as well: 2 * 2 = 4 and 1 / 2 = 0.5.
TEST_F(Parser, ADeclaredShapeGivesEachUseItsOwnCopy) {
    Scene& sc = parse("DECLARE Ball = SPHERE <0 0 0> 2 END_SPHERE\n"
                      "OBJECT SPHERE Ball TRANSLATE <1 0 0> END_SPHERE END_OBJECT\n"
                      "OBJECT SPHERE Ball END_SPHERE END_OBJECT");
    const std::vector<Scene_Object*> objects = objects_of(sc);
    EXPECT_EQ(sphere_of(objects[0])->centre, (Vec3{0, 0, 0}));
    EXPECT_EQ(sphere_of(objects[1])->centre, (Vec3{1, 0, 0}));
    EXPECT_EQ(sphere_of(objects[1])->radius, 2);
    EXPECT_EQ(sphere_of(objects[1])->radius_squared, 4);
    EXPECT_EQ(sphere_of(objects[1])->inverse_radius, 0.5);
    EXPECT_EQ(sphere_of(objects[0])->owner, objects[0]);
}

TEST_F(Parser, TheFirstFreeNamesAndTheLimit) {
    std::string text;
    for (int i = 1; i <= 249; ++i) text += "DECLARE N" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    EXPECT_EQ(error_of(text), "no error");
    EXPECT_EQ(error_of(text + "DECLARE N1 = 5\nDECLARE Last = 1"),
              "Error in file scene.dat line 250\nToo many constants \"DECLARED\"");
}

// Declared names are found by their symbol number; every use must give the
// value of the name's latest declaration, as a search of the table would.
TEST_F(Parser, EveryUseOfADeclaredNameGivesItsLatestValue) {
    std::mt19937 random(3);
    std::vector<std::string> names;
    // These 240 names stay below the limit of 249, so the table cannot fill up.
    for (int i = 0; i < 240; ++i) names.push_back((i % 2 ? "n" : "Name_") + std::to_string(i * 7));
    std::map<std::string, int> floats; // the names that stand for a number now, and the number
    std::string text;
    std::vector<Vec3> centres; // of the spheres, in the order written
    for (int step = 0; step < 3000; ++step) {
        const std::string& name = names[random() % names.size()];
        // Waiting for three numbers also keeps floats.size() from being zero in the modulo below.
        if (random() % 3 == 0 || floats.size() < 3) {
            // A declaration, new or again, of a number or now and then a vector.
            if (random() % 5 == 0) {
                text += "DECLARE " + name + " = <1 2 3>\n";
                // The name now stands for a vector and must not be picked as a coordinate.
                floats.erase(name);
            } else {
                const int value = static_cast<int>(random() % 2001) - 1000;
                text += "DECLARE " + name + " = " + std::to_string(value) + "\n";
                floats[name] = value;
            }
            continue;
        }
        // A sphere whose centre is three declared numbers.
        std::vector<std::string> used;
        Vec3 centre;
        for (double* c : {&centre.x, &centre.y, &centre.z}) {
            // The map is ordered by name, so with the fixed seed each run picks the same names.
            auto at = floats.begin();
            std::advance(at, random() % floats.size());
            used.push_back(at->first);
            *c = at->second;
        }
        text += "OBJECT SPHERE <" + used[0] + " " + used[1] + " " + used[2] +
                "> 1 END_SPHERE END_OBJECT\n";
        centres.push_back(centre);
    }
    const std::vector<Scene_Object*> objects = objects_of(parse(text));
    ASSERT_EQ(objects.size(), centres.size());
    // The object list is newest first, so sphere i is counted back from its end.
    for (std::size_t i = 0; i < centres.size(); ++i)
        ASSERT_EQ(sphere_of(objects[centres.size() - 1 - i])->centre, centres[i]) << i;
    // The text ends with a line feed, so its count of line feeds is the zero-based number of the
    // line added here.
    EXPECT_EQ(error_of(text + "OBJECT SPHERE <Unknown 0 0> 1 END_SPHERE END_OBJECT"),
              "Error in file scene.dat line " + std::to_string(std::count(text.begin(), text.end(), '\n')) +
                  "\nUndeclared identifier Unknown\n");
}

} // namespace
} // namespace orv
