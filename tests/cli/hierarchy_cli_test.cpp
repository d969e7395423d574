/*
 * Renders each scene by the plain scan and again with the hierarchy switched on by +t, and
 * requires the same results from both. render() does one run in a fresh Trace_Run and returns its
 * outputs, with the test counts that may differ taken out of the text to be compared. The scene
 * constants and helpers return pieces of scene text that the tests join into whole scenes. The
 * last test uses Trace_Run directly, since it is about where the switch is read from and not about
 * the picture.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <regex>

namespace orv::testing {
namespace {

// Every byte a run gives. The counts of intersection tests and of objects
// tried for shadows fall with the hierarchy, and it adds its row of box
// tests: those lines are kept apart.
struct Outputs {
    // out is the standard output without the count rows, and tests holds those rows. Only the
    // presence of the Boxes row is looked at in tests.
    std::string out, tests, err, picture;
    int status;
};

// Does not check the status itself: two runs that fail alike compare equal, so a caller that
// expects success has to test status. A non-empty partial is stored as data.tga before the run,
// for +c to continue.
Outputs render(const std::string& scene, std::vector<std::string> args, const std::string& partial = "") {
    Trace_Run run;
    run.file("object.dat", scene);
    if (!partial.empty()) run.file("data.tga", partial);
    run.run(args);
    // Matches a whole row with its newline, so that removing the extra Boxes row leaves no blank
    // line behind to upset the comparison.
    static const std::regex counts("  (Sphere|Plane|Triangle|Quadric|Quartic|Bounds|Boxes) .*\n");
    // Takes the padding along with the number, because its width may change with the number of
    // digits. The label stays in the text and is still compared.
    static const std::regex shadow_tests("Shadow Ray Tests: +[0-9]+");
    Outputs o;
    o.out = std::regex_replace(std::regex_replace(run.out(), counts, ""), shadow_tests, "Shadow Ray Tests: ");
    // The iterator keeps pointing into the text it was given, so both calls of run.out() must
    // refer to one string that outlives the loop.
    for (std::sregex_iterator it(run.out().begin(), run.out().end(), counts), end; it != end; ++it)
        o.tests += it->str();
    o.err = run.err();
    // A run without a picture gives an empty string, so it differs from a run that wrote one.
    o.picture = run.exists("data.tga") ? run.read("data.tga") : "";
    o.status = run.status();
    return o;
}

const std::string LIGHT = "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE COLOUR RED 1 GREEN 1 BLUE 1 "
                          "TRANSLATE <-5 8 -10> END_OBJECT\n";
const std::string VIEW = "VIEW_POINT LOCATION <0 2 -8> LOOK_AT <0 0 0> END_VIEW_POINT\n";
const std::string FLOOR = "OBJECT PLANE <0 1 0> -1.5 END_PLANE TEXTURE CHECKER COLOUR RED 1 GREEN 1 BLUE 1 "
                          "COLOUR RED 0.2 GREEN 0.3 BLUE 0.2 END_TEXTURE END_OBJECT\n";
// Each plane is unbounded, but inside an INTERSECTION the six enclose a cube from -1 to 1 on every
// axis. This gives the hierarchy a finite shape made only of infinite parts.
const std::string SIX = "PLANE <1 0 0> 1 END_PLANE PLANE <-1 0 0> 1 END_PLANE PLANE <0 1 0> 1 END_PLANE "
                        "PLANE <0 -1 0> 1 END_PLANE PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> 1 END_PLANE";

// Scenes of the examples and of the benchmarks, found on the library path.
std::string include(const std::string& name) { return "INCLUDE \"" + name + "\"\n"; }

// Needs python3 when the test runs; what the script prints is the scene. The case table calls this
// once per entry and keeps the text, so the runs being compared read identical scenes.
std::string generated(const std::string& kind, int n) {
    return command_output("python3 " SOURCE_DIR "/bench/make_scene " + kind + " " + std::to_string(n));
}

// colour holds just the component words, as ALPHA follows them in the same COLOUR: "RED 1 GREEN
// 0.8" becomes COLOUR RED 1 GREEN 0.8 ALPHA 0.7. The closing newline lets calls be chained.
std::string glass(const std::string& at, const std::string& colour) {
    return "OBJECT SPHERE " + at + " 0.8 END_SPHERE TEXTURE COLOUR " + colour +
           " ALPHA 0.7 REFRACTION 0.8 IOR 1.3 PHONG 0.5 END_TEXTURE END_OBJECT\n";
}

// Without the hierarchy and with it, on one thread and on eight, every scene
// gives the same picture, messages and status, and the same statistics but
// for the counts of tests made.
TEST(HierarchyCli, EveryRunIsTheSameWithAndWithoutTheHierarchy) {
    struct Case {
        const char* name;
        std::string scene;
        // Added to the scan and to the hierarchy runs alike, so these never cause a difference.
        std::vector<std::string> args;
    };
    // The written-out scenes aim at places where a hierarchy could change the result. Coincident
    // spheres are hit at equal distances, so the picture depends on which object wins the tie. The
    // glass spheres go from <-1 1 -2> to <-3 4.5 -6>, towards the light at <-5 8 -10>, so that
    // several can filter one shadow ray. The mirror's plane <0 10 0> -15 is FLOOR's <0 1 0> -1.5
    // with both parts times ten, which tests a normal that is not of unit length.
    const std::vector<Case> cases = {
        {"showcase", include("showcase.dat"), {}},
        {"csg", include("csg.dat"), {}},
        {"glass", include("glass.dat"), {}},
        {"shapes", include("shapes.dat"), {}},
        {"quartics", include("quartics.dat"), {}},
        {"patterns", include("patterns.dat"), {}},
        {"image maps", include("image_maps.dat"), {}},
        {"many spheres", include("many_spheres.dat"), {}},
        {"many spheres bounded", include("many_spheres_bounded.dat"), {}},
        {"quadrics", include("quadrics.dat"), {}},
        {"mesh", include("mesh.dat"), {}},
        {"sphere field", generated("field", 300), {}},
        {"sphere field built on threads", generated("field", 20000), {}},
        {"grouped sphere field", generated("grouped", 300), {}},
        {"mixed field", generated("mixed", 200), {}},
        {"CSG with planes",
         VIEW + FLOOR + LIGHT + "OBJECT INTERSECTION " + SIX + " END_INTERSECTION TEXTURE COLOUR RED 1 END_TEXTURE "
             "ROTATE <30 40 50> TRANSLATE <-2 0 0> END_OBJECT\n"
             "OBJECT DIFFERENCE INTERSECTION " + SIX + " END_INTERSECTION SPHERE <0 0 -1> 0.9 END_SPHERE END_DIFFERENCE "
             "TEXTURE COLOUR GREEN 1 END_TEXTURE TRANSLATE <1 0 1> END_OBJECT\n"
             "OBJECT INTERSECTION PLANE <0 -1 0> 0 END_PLANE PLANE <1 1 0> 1 END_PLANE PLANE <-1 1 0> 1 END_PLANE "
             "PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> 1 END_PLANE END_INTERSECTION TEXTURE COLOUR BLUE 1 END_TEXTURE "
             "ROTATE <0 30 0> TRANSLATE <2.5 -1 0> END_OBJECT\n"
             "OBJECT INTERSECTION QUADRIC <1 0 1> <0 0 0> <0 0 0> -0.2 END_QUADRIC PLANE <0 1 0> 1 END_PLANE "
             "PLANE <0 -1 0> 1 END_PLANE END_INTERSECTION TEXTURE COLOUR RED 1 GREEN 1 END_TEXTURE ROTATE <40 0 30> "
             "TRANSLATE <0 1.5 0> END_OBJECT\n",
         {"+a"}},
        {"composites three deep",
         VIEW + FLOOR + LIGHT +
             "COMPOSITE COMPOSITE COMPOSITE OBJECT SPHERE <-1 0 0> 0.5 END_SPHERE END_OBJECT "
             "OBJECT SPHERE <-1 1 0> 0.5 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT END_COMPOSITE "
             "OBJECT SPHERE <0 0 0> 0.5 END_SPHERE END_OBJECT BOUNDED_BY SPHERE <-0.5 0.5 0> 2 END_SPHERE END_BOUND "
             "END_COMPOSITE OBJECT PLANE <1 0 0> 3 END_PLANE TEXTURE COLOUR BLUE 1 END_TEXTURE END_OBJECT END_COMPOSITE\n"
             "COMPOSITE OBJECT SPHERE <2 0 0> 0.7 END_SPHERE END_OBJECT COMPOSITE OBJECT SPHERE <2 1 0> 0.4 END_SPHERE "
             "END_OBJECT END_COMPOSITE END_COMPOSITE\n",
         {}},
        {"with and without bounds",
         VIEW + FLOOR + LIGHT +
             // A bound smaller than its shape: the shape shows where rays pass the bound.
             "OBJECT SPHERE <-2 0 0> 1 END_SPHERE BOUNDED_BY SPHERE <-2 0.5 -1> 0.6 END_SPHERE END_BOUND END_OBJECT\n"
             "OBJECT SPHERE <0 0 0> 1 END_SPHERE BOUNDED_BY SPHERE <0 0 0> 1.5 END_SPHERE END_BOUND END_OBJECT\n"
             "OBJECT PLANE <0 0 1> 3 END_PLANE TEXTURE COLOUR RED 1 END_TEXTURE "
             "BOUNDED_BY SPHERE <2 0 3> 1.5 END_SPHERE END_BOUND END_OBJECT\n"
             "OBJECT SPHERE <2 0 0> 0.7 END_SPHERE END_OBJECT\n",
         {}},
        {"coincident spheres whose hits tie",
         VIEW + FLOOR + LIGHT +
             "OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE END_OBJECT\n"
             "OBJECT SPHERE <0 0 0> 1 END_SPHERE TEXTURE COLOUR GREEN 1 END_TEXTURE END_OBJECT\n"
             "COMPOSITE OBJECT SPHERE <2 0 0> 1 END_SPHERE TEXTURE COLOUR BLUE 1 END_TEXTURE END_OBJECT "
             "OBJECT SPHERE <2 0 0> 1 END_SPHERE TEXTURE COLOUR RED 1 GREEN 1 END_TEXTURE END_OBJECT END_COMPOSITE\n"
             "COMPOSITE " + glass("<-2 2 -2>", "RED 1 GREEN 0.5") + glass("<-2 2 -2>", "BLUE 1 GREEN 0.5") +
             "END_COMPOSITE\n",
         {}},
        {"a chain of glass filtering the light",
         VIEW + FLOOR + LIGHT + glass("<-1 1 -2>", "RED 1 GREEN 0.8") + glass("<-2 3 -4>", "GREEN 1 BLUE 0.8") +
             glass("<-3 4.5 -6>", "RED 0.8 BLUE 1") + "OBJECT SPHERE <1 0 0> 1 END_SPHERE END_OBJECT\n",
         {}},
        {"fog", "FOG 8 COLOUR RED 0.3 GREEN 0.3 BLUE 0.5 END_FOG\n" + VIEW + FLOOR + LIGHT + generated("field", 50), {"+a0.1"}},
        {"a mirror plane with a long normal",
         VIEW + LIGHT + "OBJECT PLANE <0 10 0> -15 END_PLANE TEXTURE COLOUR RED 0.3 REFLECTION 0.8 END_TEXTURE END_OBJECT\n" +
             generated("field", 40),
         {}},
        {"quartics in a composite",
         VIEW + FLOOR + LIGHT + "COMPOSITE OBJECT QUARTIC <0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 -1> "
                                "END_QUARTIC END_OBJECT OBJECT SPHERE <1 0.5 -0.5> 0.6 END_SPHERE END_OBJECT END_COMPOSITE\n",
         {}},
        {"lights inside the field, one in a composite, behind glass",
         generated("field", 400) +
             "OBJECT SPHERE <1 1 1> 0.6 END_SPHERE LIGHT_SOURCE COLOUR RED 1 GREEN 0.9 BLUE 0.8 END_OBJECT\n"
             "COMPOSITE OBJECT SPHERE <-2 0 -3> 0.5 END_SPHERE LIGHT_SOURCE COLOUR RED 0.5 GREEN 0.5 BLUE 1 END_OBJECT "
             "OBJECT SPHERE <-2 1.2 -3> 0.4 END_SPHERE END_OBJECT END_COMPOSITE\n" +
             glass("<0 1 -2>", "RED 1 GREEN 0.8") + glass("<-1 0.5 -4>", "GREEN 1 BLUE 0.8"),
         {}},
        {"quality 3", include("showcase.dat"), {"+q3"}},
        {"quality 5", include("showcase.dat"), {"+q5"}},
    };
    for (const Case& c : cases) {
        // The three library paths are where the INCLUDE scenes, and the files they name in turn,
        // are looked for. The small size keeps three renders of every scene affordable.
        std::vector<std::string> plain = {"+ft", "-w48", "-h36", "+l" SOURCE_DIR "/examples",
                                          "+l" SOURCE_DIR "/examples/pictures", "+l" SOURCE_DIR "/bench/scenes"};
        plain.insert(plain.end(), c.args.begin(), c.args.end());
        const Outputs scan = render(c.scene, plain);
        // Without this check a scene that fails to load would fail the same way in all runs and
        // pass the comparisons below.
        EXPECT_EQ(scan.status, 0) << c.name << scan.err;
        EXPECT_EQ(scan.tests.find("Boxes"), std::string::npos) << c.name;
        for (const char* threads : {"+j1", "+j8"}) {
            // Copied from plain for each thread count, so a tree run differs from the scan by +t
            // and the +j option alone.
            std::vector<std::string> args = plain;
            args.push_back("+t");
            args.push_back(threads);
            const Outputs tree = render(c.scene, args);
            const std::string name = std::string(c.name) + " " + threads;
            EXPECT_EQ(tree.status, scan.status) << name;
            EXPECT_EQ(tree.err, scan.err) << name;
            EXPECT_EQ(tree.out, scan.out) << name;
            EXPECT_TRUE(same_bytes(tree.picture, scan.picture)) << name;
            // Shows that +t took effect. If it were ignored, the equalities above would hold
            // without testing the hierarchy.
            EXPECT_NE(tree.tests.find("  Boxes    "), std::string::npos) << name << tree.tests;
        }
    }
}

TEST(HierarchyCli, AContinuedRunAndAFailingRunAreTheSame) {
    // Continued from a partial picture, antialiased.
    const std::string scene = include(SOURCE_DIR "/examples/showcase.dat");
    const Outputs whole = render(scene, {"+ft", "-w64", "-h48"});
    // Keeps the 18-byte header, 20 lines of 64 * 3 = 192 bytes and 50 bytes of the next line, 3908
    // in all. As 50 is 16 * 3 + 2, the cut falls inside a pixel.
    const std::string partial = whole.picture.substr(0, 18 + 64 * 3 * 20 + 50);
    // Compared with the tree runs and not with whole, because whole was rendered without +a and
    // the resumed lines are antialiased.
    const Outputs scan = render(scene, {"+ft", "-w64", "-h48", "+c", "+a"}, partial);
    for (const char* threads : {"+j1", "+j8"}) {
        const Outputs tree = render(scene, {"+ft", "-w64", "-h48", "+c", "+a", "+t", threads}, partial);
        EXPECT_EQ(tree.out, scan.out) << threads;
        EXPECT_EQ(tree.err, scan.err) << threads;
        EXPECT_TRUE(same_bytes(tree.picture, scan.picture)) << threads;
    }

    // An object nested too deep for the hit queues stops the run where the
    // scan stops it, with the lines before it written.
    std::string deep = VIEW + LIGHT + "OBJECT SPHERE <3 2 0> 1 END_SPHERE END_OBJECT\nOBJECT ";
    // The opening and closing loops must use the same count to keep the scene well formed; the
    // depth has to exceed what the hit queues can hold.
    for (int i = 0; i < 20; ++i) deep += "INTERSECTION ";
    deep += "SPHERE <0 -2 0> 0.5 END_SPHERE";
    for (int i = 0; i < 20; ++i) deep += " END_INTERSECTION";
    deep += " END_OBJECT\n";
    const Outputs fails = render(deep, {"+ft", "-w32", "-h24"});
    EXPECT_EQ(fails.status, 1);
    // Status 1 alone could also come from another error, such as a scene that does not parse, so
    // the message is checked too.
    EXPECT_NE(fails.err.find("Out of prioqs"), std::string::npos) << fails.err;
    for (const char* threads : {"+j1", "+j8"}) {
        const Outputs tree = render(deep, {"+ft", "-w32", "-h24", "+t", threads});
        EXPECT_EQ(tree.status, fails.status) << threads;
        EXPECT_EQ(tree.err, fails.err) << threads;
        EXPECT_EQ(tree.out, fails.out) << threads;
        // The picture holds the lines written before the stop, so eight threads may leave neither
        // more nor fewer of them than the scan.
        EXPECT_TRUE(same_bytes(tree.picture, fails.picture)) << threads;
    }
}

// t is a switch read from every source of options like the others, and it is
// not shown among the options in effect.
TEST(HierarchyCli, TheSwitchComesFromEverySourceAndIsNotShown) {
    const std::string scene = VIEW + LIGHT + "OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT\n";
    struct Case {
        const char* name;
        // An empty string means that the source is not set up at all for the case.
        std::string trace_def, orvopt, option_file;
        std::vector<std::string> args;
        // Whether the Boxes row is expected, which is how the test sees if the switch is on.
        bool boxes;
    };
    // The option file is read because its bare name, opts, is given as an argument. In "switched
    // off later" trace.def turns the switch on and -t on the command line turns it off, so the
    // command line has to win.
    const Case cases[] = {
        {"command line", "", "", "", {"+t"}, true},
        {"trace.def", "+t", "", "", {}, true},
        {"ORVOPT", "", "+t", "", {}, true},
        {"option file", "", "", "+t", {"opts"}, true},
        {"switched off later", "+t", "", "", {"-t"}, false},
        {"default", "", "", "", {}, false},
    };
    for (const Case& c : cases) {
        // A new run for each case, so that a trace.def or ORVOPT set for one does not reach the
        // next.
        Trace_Run run;
        run.file("object.dat", scene);
        if (!c.trace_def.empty()) run.trace_def(c.trace_def);
        if (!c.orvopt.empty()) run.orvopt(c.orvopt);
        if (!c.option_file.empty()) run.file("opts", c.option_file);
        std::vector<std::string> args = {"-w8", "-h6"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(run.run(args), 0) << c.name << run.err();
        EXPECT_EQ(run.out().find("  Boxes    ") != std::string::npos, c.boxes) << c.name;
        // Searches the whole output and not just the list of options, so no other text printed by
        // the run may contain "+t".
        EXPECT_EQ(run.out().find("+t"), std::string::npos) << c.name;
        EXPECT_EQ(run.err(), "") << c.name;
    }
}

} // namespace
} // namespace orv::testing
