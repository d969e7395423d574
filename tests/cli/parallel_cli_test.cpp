#include "cli/trace_run.h"

#include <gtest/gtest.h>

namespace orv::testing {
namespace {

// Every byte a run gives: standard output (with the render time shown as
// 0.00), standard error, the exit status and the picture file.
struct Outputs {
    std::string out, err, picture;
    int status;
    bool operator==(const Outputs&) const = default;
};

Outputs render(const std::string& scene, std::vector<std::string> args, int threads,
               const std::string& partial = "") {
    Trace_Run run;
    run.file("object.dat", scene);
    run.file("pic.dis", std::string("\2\0\2\0\0\0\xff\0\0\xff\x80\x80\1\0\0\xff\xff\0\x40\x40", 20));
    if (!partial.empty()) run.file("data.tga", partial);
    args.push_back("+j" + std::to_string(threads));
    run.run(args);
    return {run.out(), run.err(), run.exists("data.tga") ? run.read("data.tga") : "", run.status()};
}

const std::string LIGHT =
    "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE COLOUR RED 1 GREEN 1 BLUE 1 "
    "TRANSLATE <-5 8 -10> END_OBJECT\n";

TEST(ParallelCli, EveryThreadCountGivesTheBytesOfOneThread) {
    struct Case {
        const char* name;
        std::string scene;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"antialiased showcase", "INCLUDE \"" SOURCE_DIR "/examples/showcase.dat\"\n", {"+ft", "-w160", "-h120", "+a", "+v"}},
        {"fog", "FOG 8 COLOUR RED 0.3 GREEN 0.3 BLUE 0.5 END_FOG\n"
                "OBJECT SPHERE <0 0 6> 2 END_SPHERE TEXTURE BOZO END_TEXTURE END_OBJECT\n" + LIGHT,
         {"+ft", "-w64", "-h48", "+a0.1"}},
        // A colour map with a gap prints a line for every value in it, in the
        // order of the pixels that met them.
        {"colour map gaps", "OBJECT SPHERE <0 0 6> 3 END_SPHERE TEXTURE SPOTTED COLOUR_MAP "
                            "[0 0.5 COLOUR RED 1 COLOUR GREEN 1] [0.6 1 COLOUR BLUE 1 COLOUR RED 1] "
                            "END_COLOUR_MAP END_TEXTURE END_OBJECT\n" + LIGHT,
         {"+ft", "-w48", "-h36", "+a"}},
        // A fatal error at one pixel stops every thread count at the same place.
        // (A texture scaled by 0 in x puts points of x = 0 at no number.)
        {"picture index out of range", "OBJECT SPHERE <0 0 6> 3 END_SPHERE TEXTURE IMAGEMAP DUMP "
                                       "\"pic.dis\" SCALE <0 1 1> END_TEXTURE END_OBJECT\n",
         {"+ft", "-w32", "-h24"}},
        // Random darkening draws from one sequence: such scenes render on one thread.
        {"diffuse jitter", "OBJECT SPHERE <0 0 6> 3 END_SPHERE TEXTURE COLOUR RED 1 GREEN 1 0.3 "
                           "END_TEXTURE END_OBJECT\n" + LIGHT,
         {"+ft", "-w48", "-h36", "+a"}},
    };
    for (const Case& c : cases) {
        const Outputs one = render(c.scene, c.args, 1);
        EXPECT_EQ(one.status, std::string(c.name) == "picture index out of range" ? 1 : 0) << c.name << one.err;
        for (int threads : {2, 8}) {
            const Outputs many = render(c.scene, c.args, threads);
            EXPECT_EQ(many.out, one.out) << c.name << " on " << threads;
            EXPECT_EQ(many.err, one.err) << c.name << " on " << threads;
            EXPECT_EQ(many.status, one.status) << c.name << " on " << threads;
            EXPECT_TRUE(same_bytes(many.picture, one.picture)) << c.name << " on " << threads;
        }
    }
}

TEST(ParallelCli, AContinuedPictureIsTheSameOnEveryThreadCount) {
    const std::string scene = "INCLUDE \"" SOURCE_DIR "/examples/showcase.dat\"\n";
    const Outputs whole = render(scene, {"+ft", "-w80", "-h60"}, 1);
    const std::string partial = whole.picture.substr(0, 18 + 80 * 3 * 25 + 100);
    const Outputs one = render(scene, {"+ft", "-w80", "-h60", "+c", "+a"}, 1, partial);
    const Outputs eight = render(scene, {"+ft", "-w80", "-h60", "+c", "+a"}, 8, partial);
    EXPECT_EQ(eight, one);
    EXPECT_EQ(one.picture.size(), whole.picture.size());
}

} // namespace
} // namespace orv::testing
