// End-to-end runs of obj2dat: small OBJ meshes converted and rendered by
// trace, beside the same triangles written by hand; the faults of OBJ files
// with their messages and status.
#include "cli/trace_run.h"
#include "obj2dat/scene_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace orv::testing {
namespace {

// A plain aggregate, filled in by position from obj2dat() below, so the order of its members has
// to match the braces there.
struct Obj2dat_Result {
    // The exit status of the shell command, or -1 where the shell did not end normally. No test
    // expects -1, so such an end fails the check on the status.
    int status;
    std::string out, err;
};

// Runs obj2dat in the run's folder; standard output and error are kept.
Obj2dat_Result obj2dat(Trace_Run& dir, const std::vector<std::string>& args) {
    // OBJ2DAT_BINARY must be a string literal, as it is joined to its neighbours when compiled.
    // The single quotes carry blanks and signs such as < through the shell unchanged, which also
    // means that no argument may hold a single quote itself.
    std::string command = "cd '" + dir.dir() + "' && '" OBJ2DAT_BINARY "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    // The two streams go to files of their own because tests check them apart: the fragment
    // arrives on standard output and the messages on standard error. With input from /dev/null, a
    // program that reads standard input meets its end at once instead of hanging the test.
    command += " >.obj2dat_out 2>.obj2dat_err </dev/null";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only when WIFEXITED holds, hence the -1 otherwise; a command that
    // std::system could not start also gives -1. Both files are read here, before the next line
    // removes them.
    Obj2dat_Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read(".obj2dat_out"),
                     dir.read(".obj2dat_err")};
    // Nothing of this call stays in the folder, so a second conversion in the same run, as in the
    // test of the fragment, starts without the first one's output.
    dir.remove(".obj2dat_out").remove(".obj2dat_err");
    return r;
}

// A camera on the mesh's square from (-1, -1, 0) to (3, 3, 0), a light, and
// the textures the meshes are given.
const std::string SCENE_START =
    "VIEW_POINT LOCATION <1 1 -5> LOOK_AT <1 1 0> END_VIEW_POINT\n"
    "OBJECT SPHERE <0 0 0> 0 END_SPHERE LIGHT_SOURCE COLOUR RED 1 GREEN 1 BLUE 1\n"
    "   TRANSLATE <-2 4 -6> END_OBJECT\n"
    "DECLARE Red = TEXTURE COLOUR RED 1 GREEN 0.2 BLUE 0.1 PHONG 0.6 END_TEXTURE\n";

// The picture of the scene, which must render without a message.
std::string picture(Trace_Run& run, const std::string& scene, const std::string& what) {
    // Each call overwrites scene.dat, and the picture below has a fixed name too, so the bytes
    // returned are what a caller keeps for comparing; the files hold just the last scene.
    run.file("scene.dat", SCENE_START + scene);
    // Format and size are the same for every picture, since same_bytes compares whole files. The
    // checks are EXPECT and not ASSERT because an ASSERT needs a function that returns void.
    EXPECT_EQ(run.run({"+ft", "-w64", "-h48", "+iscene.dat", "+opicture.tga"}), 0) << what << "\n"
                                                                                   << run.err();
    // Trace could end with status 0 and still have printed something about the mesh, so silence is
    // checked apart from the status.
    EXPECT_EQ(run.err(), "") << what;
    return run.read("picture.tga");
}

// One mesh and what is expected of it. The rows below fill the members by position, so a new
// member in the middle shifts every row.
struct Mesh_Case {
    const char* name;
    // Indices may count back from the vertices read so far. In the case of negative indices, -3 -2
    // -1 after four vertices means 2 3 4, and after a fifth vertex 2 -2 -1 means 2 4 5. Vertex 1
    // at <9 9 9> is in no face and so stays out of the bounding box.
    const char* obj;
    const char* mtl; // materials.mtl, or none
    // Given before the file name. In the case of the group and object, the chosen faces span 10 to
    // 20 in x and y at z = 10. The centre is <15 15 10> and the longest side 10, so --fit 2 scales
    // by 0.2, and <10 10 10> becomes <-1 -1 0>. The floor is not chosen and does not count towards
    // the box.
    std::vector<std::string> options;
    // Compared whole, so the order of the lines matters: the counts, then any note on flat
    // triangles or short faces, then the box. In the degenerate case, 1 4 3 lies on one line and 4
    // 4 2 repeats a corner, which makes the two left out; the face 1 2 has too few corners to be a
    // triangle and is counted in a line of its own.
    const char* report;  // standard error
    // A face of n corners becomes n - 2 triangles: two for the quad, four for the six-cornered
    // shape. Only the pictures are compared, so the texture names here need not be those obj2dat
    // makes up: Leaf stands for the material "green leaf".
    const char* by_hand; // the scene text of the same triangles
};

// Each mesh converted, included and rendered is the picture of the same
// triangles written by hand; obj2dat reports what it wrote.
TEST(Obj2datCli, ConvertedMeshesRenderAsTheSameTrianglesWrittenByHand) {
    // The options decide the textures. With --texture every triangle takes Red, which SCENE_START
    // declares; without it each takes its material's colour, and a face before the first usemtl
    // gets the plain 0.8 grey. With --smooth a triangle is still written flat if one of its
    // corners has a normal of no length, while its neighbour in the same mesh stays smooth.
    const Mesh_Case cases[] = {
        {"a quad",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n",
         nullptr,
         {"--texture", "Red"},
         "obj2dat: mesh.obj: 2 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 0>\n",
         "COMPOSITE\n"
         "OBJECT TRIANGLE <0 0 0> <2 0 0> <2 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <0 0 0> <2 2 0> <0 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"an n-gon with a concave corner",
         "v -0.5 -0.5 0.25\nv 2.5 -0.5 0.25\nv 2.5 1 0.25\nv 1 1 0.25\nv 1 2.5 0.25\nv -0.5 2.5 "
         "0.25\n"
         "f 1 2 3 4 5 6\n",
         nullptr,
         {"--texture", "Red"},
         "obj2dat: mesh.obj: 4 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <-0.5 -0.5 0.25> to <2.5 2.5 0.25>\n",
         "COMPOSITE\n"
         "OBJECT TRIANGLE <-0.5 -0.5 0.25> <2.5 -0.5 0.25> <2.5 1 0.25> END_TRIANGLE TEXTURE Red "
         "END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <-0.5 -0.5 0.25> <2.5 1 0.25> <1 1 0.25> END_TRIANGLE TEXTURE Red "
         "END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <-0.5 2.5 0.25> <-0.5 -0.5 0.25> <1 1 0.25> END_TRIANGLE TEXTURE Red "
         "END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <1 2.5 0.25> <-0.5 2.5 0.25> <1 1 0.25> END_TRIANGLE TEXTURE Red "
         "END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"a bent quad with vertex normals",
         "v 0 0 0\nv 2 0 1\nv 2 2 0\nv 0 2 1\n"
         "vn 0 0 -2\nvn 1 0 -1\nvn 0 1 -1\nvn -1 -1 -3\n"
         "f 1//1 2//2 3//3 4//4\n",
         nullptr,
         {"--smooth", "--texture", "Red"},
         "obj2dat: mesh.obj: 2 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 1>\n",
         "COMPOSITE\n"
         "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 0 -2> <2 0 1> <1 0 -1> <2 2 0> <0 1 -1> "
         "END_SMOOTH_TRIANGLE\n"
         "   TEXTURE Red END_TEXTURE END_OBJECT\n"
         "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 0 -2> <2 2 0> <0 1 -1> <0 2 1> <-1 -1 -3> "
         "END_SMOOTH_TRIANGLE\n"
         "   TEXTURE Red END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"a normal of no length",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nvn 0 0 -1\nvn 0 0 0\nf 1//1 2//1 3//1\nf 1//1 3//1 "
         "4//2\n",
         nullptr,
         {"--smooth", "--texture", "Red"},
         "obj2dat: mesh.obj: 2 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: 1 triangle written flat: a corner has no vertex normal, or one of no "
         "length\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 0>\n",
         "COMPOSITE\n"
         "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 0 -1> <2 0 0> <0 0 -1> <2 2 0> <0 0 -1> "
         "END_SMOOTH_TRIANGLE\n"
         "   TEXTURE Red END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <0 0 0> <2 2 0> <0 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"materials, and a face without one",
         "mtllib materials.mtl\n"
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 2 2 0\n"
         "f 3 6 7\nusemtl green leaf\nf 1 2 3\nf 1 3 4\nusemtl sky \t\nf 2 5 6\n",
         "newmtl green leaf\nKd 0.1 0.8 0.2\nnewmtl sky\nKd 0.3 0.5 1\n",
         {},
         "obj2dat: mesh.obj: 4 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 0>\n",
         "DECLARE Mesh_Plain = TEXTURE COLOUR RED 0.8 GREEN 0.8 BLUE 0.8 END_TEXTURE\n"
         "DECLARE Leaf = TEXTURE COLOUR RED 0.1 GREEN 0.8 BLUE 0.2 END_TEXTURE\n"
         "DECLARE Sky = TEXTURE COLOUR RED 0.3 GREEN 0.5 BLUE 1 END_TEXTURE\n"
         "COMPOSITE\n"
         "OBJECT TRIANGLE <1 1 0> <2 1 0> <2 2 0> END_TRIANGLE TEXTURE Mesh_Plain END_TEXTURE "
         "END_OBJECT\n"
         "OBJECT TRIANGLE <0 0 0> <1 0 0> <1 1 0> END_TRIANGLE TEXTURE Leaf END_TEXTURE "
         "END_OBJECT\n"
         "OBJECT TRIANGLE <0 0 0> <1 1 0> <0 1 0> END_TRIANGLE TEXTURE Leaf END_TEXTURE "
         "END_OBJECT\n"
         "OBJECT TRIANGLE <1 0 0> <2 0 0> <2 1 0> END_TRIANGLE TEXTURE Sky END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"negative indices, and a comment after a face",
         "v 9 9 9\nv 0 0 0\nv 2 0 0\nv 2 2 0\nf -3 -2 -1 # the corners just read\nv 0 2 0\nf 2 -2 "
         "-1\n",
         nullptr,
         {"--texture", "Red"},
         "obj2dat: mesh.obj: 2 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 0>\n",
         "COMPOSITE\n"
         "OBJECT TRIANGLE <0 0 0> <2 0 0> <2 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "OBJECT TRIANGLE <0 0 0> <2 2 0> <0 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"a degenerate face among good ones",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 0\nf 1 2 3\nf 1 4 3\nf 4 4 2\nf 1 2\n",
         nullptr,
         {"--texture", "Red"},
         "obj2dat: mesh.obj: 1 triangle written, 2 degenerate triangles left out\n"
         "obj2dat: mesh.obj: 1 face of fewer than three corners passed over\n"
         "obj2dat: mesh.obj: bounding box <0 0 0> to <2 2 0>\n",
         "COMPOSITE\n"
         "OBJECT TRIANGLE <0 0 0> <2 0 0> <2 2 0> END_TRIANGLE TEXTURE Red END_TEXTURE END_OBJECT\n"
         "END_COMPOSITE\n"},
        {"a group and an object chosen, moved and sized",
         "g floor\nv 0 0 0\nv 10 0 0\nv 10 10 0\nf 1 2 3\n"
         "g roof walls\nv 10 10 10\nv 20 10 10\nv 20 20 10\nf 4 5 6\n"
         "o chimney\nv 10 20 10\nf 4 6 7\n",
         nullptr,
         {"--texture", "Red", "--group", "roof", "--object", "chimney", "--centre", "--fit", "2"},
         "obj2dat: mesh.obj: 2 triangles written, 0 degenerate triangles left out\n"
         "obj2dat: mesh.obj: bounding box <-1 -1 0> to <1 1 0>\n",
         "COMPOSITE\n"
         "OBJECT TRIANGLE <-1 -1 0> <1 -1 0> <1 1 0> END_TRIANGLE TEXTURE Red END_TEXTURE "
         "END_OBJECT\n"
         "OBJECT TRIANGLE <-1 -1 0> <1 1 0> <-1 1 0> END_TRIANGLE TEXTURE Red END_TEXTURE "
         "END_OBJECT\n"
         "END_COMPOSITE\n"},
    };
    for (const Mesh_Case& c : cases) {
        // A fresh run for each case keeps a materials.mtl or mesh.inc of one case out of the next.
        Trace_Run run;
        run.file("mesh.obj", c.obj);
        if (c.mtl) run.file("materials.mtl", c.mtl);
        std::vector<std::string> args = c.options;
        args.push_back("mesh.obj");
        const Obj2dat_Result converted = obj2dat(run, args);
        // An ASSERT, since without a converted mesh there is nothing to render; it ends the whole
        // test, so the cases after it are not run. The name tells which case it was.
        ASSERT_EQ(converted.status, 0) << c.name << "\n" << converted.err;
        EXPECT_EQ(converted.err, c.report) << c.name;
        // The fragment is standard output alone. Were the report mixed into it, trace would have
        // to read those lines as scene text.
        run.file("mesh.inc", converted.out);

        // The mesh goes in through INCLUDE, after the camera, light and textures of SCENE_START,
        // as a user's scene would take it.
        const std::string from_mesh = picture(run, "INCLUDE \"mesh.inc\"\n", c.name);
        const std::string by_hand = picture(run, c.by_hand, c.name);
        EXPECT_TRUE(same_bytes(from_mesh, by_hand)) << c.name;
        // Two pictures that both miss the triangles would be equal as well. The scene rendered
        // with no mesh at all must therefore differ, which shows that the triangles are in view
        // and lit.
        EXPECT_FALSE(same_bytes(from_mesh, picture(run, "", c.name)))
            << c.name << ": the mesh is not seen";
    }
}

// The fragment itself: a comment, the declarations, one COMPOSITE of one
// OBJECT per triangle.
TEST(Obj2datCli, TheFragmentIsOneCompositeAfterItsDeclarations) {
    Trace_Run run;
    // One normal serves all four corners, so each corner in the expected text is followed by the
    // same <0 0 -1>.
    run.file("quad.obj", "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 -1\n"
                         "usemtl paint\nf 1//1 2//1 3//1 4//1\n");
    run.file("quad.mtl", "newmtl paint\nKd 0.25 0.5 0.75\n");
    const Obj2dat_Result r = obj2dat(run, {"--smooth", "quad.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The quad 1 2 3 4 is cut into 1 2 3 and 1 3 4. The three numbers of Kd become RED, GREEN and
    // BLUE in that order, and the material paint is declared as Mtl_paint. The text is compared to
    // the last blank, so any change of layout in obj2dat has to be made here too.
    EXPECT_EQ(r.out, "{ obj2dat: 2 triangles from quad.obj }\n"
                     "DECLARE Mtl_paint = TEXTURE COLOUR RED 0.25 GREEN 0.5 BLUE 0.75 END_TEXTURE\n"
                     "COMPOSITE\n"
                     "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 0 -1> <1 0 0> <0 0 -1> <1 1 0> <0 0 -1> "
                     "END_SMOOTH_TRIANGLE TEXTURE Mtl_paint END_TEXTURE END_OBJECT\n"
                     "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 0 -1> <1 1 0> <0 0 -1> <0 1 0> <0 0 -1> "
                     "END_SMOOTH_TRIANGLE TEXTURE Mtl_paint END_TEXTURE END_OBJECT\n"
                     "END_COMPOSITE\n");

    // With the declarations in a file of their own, the scene may wrap the
    // mesh in a composite of its own and move it.
    const Obj2dat_Result apart = obj2dat(run, {"--declarations", "paint.inc", "quad.obj"});
    EXPECT_EQ(apart.status, 0) << apart.err;
    // obj2dat runs in the run's folder, so the plain name paint.inc ends up where run.read and the
    // scene's INCLUDE look for it.
    EXPECT_EQ(run.read("paint.inc"),
              "{ obj2dat: the textures of quad.obj }\n"
              "DECLARE Mtl_paint = TEXTURE COLOUR RED 0.25 GREEN 0.5 BLUE 0.75 END_TEXTURE\n");
    // The declaration must have moved, not been copied: one left in the fragment would land inside
    // the COMPOSITE that the scene below wraps round it.
    EXPECT_EQ(apart.out.find("DECLARE"), std::string::npos);
    run.file("mesh.inc", apart.out);
    // paint.inc is included first and outside the composite, because the triangles of mesh.inc
    // name the texture it declares.
    const std::string wrapped = picture(run,
                                        "INCLUDE \"paint.inc\"\nCOMPOSITE INCLUDE \"mesh.inc\" "
                                        "TRANSLATE <0.5 0.5 0> END_COMPOSITE\n",
                                        "wrapped");
    // The same quad with the translation added by hand: 0.5 on x and y turns <1 1 0> into <1.5 1.5
    // 0>. The triangles are flat, as this second conversion was run without --smooth. The halves
    // are exact in binary, so moving the mesh and writing it moved can give equal bytes.
    const std::string by_hand =
        picture(run,
                "DECLARE Paint = TEXTURE COLOUR RED 0.25 GREEN 0.5 BLUE 0.75 END_TEXTURE\n"
                "OBJECT TRIANGLE <0.5 0.5 0> <1.5 0.5 0> <1.5 1.5 0> END_TRIANGLE TEXTURE Paint "
                "END_TEXTURE END_OBJECT\n"
                "OBJECT TRIANGLE <0.5 0.5 0> <1.5 1.5 0> <0.5 1.5 0> END_TRIANGLE TEXTURE Paint "
                "END_TEXTURE END_OBJECT\n",
                "by hand");
    EXPECT_TRUE(same_bytes(wrapped, by_hand));
}

// Triangles at the edge of degenerate, in numbers the scene reads exactly:
// trace takes every one obj2dat writes without a word, and finds every one
// it leaves out degenerate.
TEST(Obj2datCli, TrianglesLeftOutAreThoseTheSceneFindsDegenerate) {
    // An edge whose length rounds, and apexes at heights around the limit.
    std::string obj = "v 1000.1 0.2 0\nv 1001.3 0.2 0\n";
    // The apexes are kept as text, so that the numbers searched for in the output are those
    // written to the OBJ file, with no second rounding between.
    std::vector<std::string> apex_x, apex_y;
    // Forty apexes over an edge about 1.2 long. Their x runs from 1000.7 to 1001.09 and their
    // height above the edge from 8.2e-10 to 8.59e-10 in steps of 1e-12. Each x is different and
    // none is that of an edge's end, as the x later tells which triangle was written.
    for (int i = 0; i < 40; ++i) {
        char x[32], y[32];
        // Fifteen digits drop the rounding noise of the sum, so that i = 3 gives 1000.73 and not a
        // long tail of digits.
        std::snprintf(x, sizeof x, "%.15g", 1000.7 + i * 0.01);
        std::snprintf(y, sizeof y, "%.15g", 0.2 + (8.2e-10 + i * 0.1e-11));
        apex_x.push_back(x);
        apex_y.push_back(y);
    }
    // Written with more digits than obj2dat writes, this one is not
    // degenerate; as the scene reads it from obj2dat, it is.
    apex_x.push_back("1001.5");
    // Its height of about 8.33e-10 lies within the span of the other forty. It is the last entry,
    // and the check below finds it by that place.
    apex_y.push_back("0.200000000833333334");
    // The edge took vertices 1 and 2, so apex i is vertex i + 3: the first face is 1 2 3 and the
    // last 1 2 43.
    for (std::size_t i = 0; i < apex_x.size(); ++i)
        obj += "v " + apex_x[i] + " " + apex_y[i] + " 0\nf 1 2 " + std::to_string(i + 3) + "\n";

    Trace_Run run;
    run.file("edge.obj", obj);
    const Obj2dat_Result r = obj2dat(run, {"--texture", "Red", "edge.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    run.file("mesh.inc", r.out);
    // SCENE_START is needed for more than the view here: it declares the Red that each triangle of
    // the mesh names.
    run.file("scene.dat", SCENE_START + "INCLUDE \"mesh.inc\"\n");
    // The picture itself is of no interest, hence its small size. Trace names degenerate triangles
    // on standard error, as the second half of the test shows, so an empty one means that it
    // accepted all that were written.
    EXPECT_EQ(run.run({"-w8", "-h6", "+iscene.dat"}), 0) << run.err();
    EXPECT_EQ(run.err(), "");

    std::string left_out;
    int kept = 0, dropped = 0;
    for (std::size_t i = 0; i < apex_x.size(); ++i) {
        // The blank after the number matters: without it, a search for <1000.7 would also match
        // <1000.71 and a triangle left out would count as kept.
        if (r.out.find("<" + apex_x[i] + " ") != std::string::npos) {
            ++kept;
            // The long number must not get here. obj2dat has to judge a triangle by the rounded
            // numbers it writes and not by those it read, or trace would refuse its output.
            EXPECT_NE(i, apex_x.size() - 1) << "the triangle of the long number is written";
            continue;
        }
        // The height goes through scene_number, so that trace judges the triangle by rounded text
        // and not by the digits of the OBJ file.
        ++dropped;
        // The apex in the numbers obj2dat would have written.
        const std::string y = scene_number(std::strtod(apex_y[i].c_str(), nullptr))->text;
        // One triangle to a line and in order, as the messages expected below name the lines one
        // after another. No texture is needed, since the scene is refused before anything is
        // drawn.
        left_out += "OBJECT TRIANGLE <1000.1 0.2 0> <1001.3 0.2 0> <" + apex_x[i] + " " + y +
                    " 0> END_TRIANGLE END_OBJECT\n";
    }
    // Both sides of the limit must be met, or one half of the test would check nothing.
    EXPECT_GT(kept, 0);
    // More than one, because the long number alone would make one; at least one of the forty even
    // steps has to fall below the limit too.
    EXPECT_GT(dropped, 1);
    EXPECT_NE(r.err.find(", " + std::to_string(dropped) + " degenerate triangles left out"),
              std::string::npos)
        << r.err;
    // Written without SCENE_START, whose lines would shift the numbers in the messages.
    run.file("left_out.dat", left_out);
    EXPECT_EQ(run.run({"-w8", "-h6", "+ileft_out.dat"}), 1);
    std::string expected;
    for (int line = 0; line < dropped; ++line)
        expected += "Degenerate triangle on line " + std::to_string(line) + ".  Please remove.\n";
    EXPECT_EQ(run.err(), expected + "Cannot continue due to degenerate triangles.\n");
}

// The knot beside the mesh example is the one its comment says how to make.
TEST(Obj2datCli, TheExampleKnotIsTheOneItsSceneSaysHowToMake) {
    Trace_Run run;
    // The knot is made in the run's folder, which leaves the source tree untouched. The test needs
    // Python at this fixed path and stops here if the script fails.
    ASSERT_EQ(
        std::system(("cd '" + run.dir() +
                     "' && /usr/bin/python3 '" SOURCE_DIR
                     "/examples/make_knot.py' --segments 160 --sides 10 --decimals 4 knot.obj")
                        .c_str()),
        0);
    // The file name is part of the result, as the fragment's first line names the OBJ file it came
    // from. Another name or other options would change the bytes even with the same knot.
    const Obj2dat_Result r = obj2dat(run, {"--smooth", "--texture", "Knot_Gold", "knot.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The comparison is exact, so a change to how obj2dat writes numbers, orders triangles or lays
    // out lines also calls for making examples/knot.inc anew.
    EXPECT_TRUE(same_bytes(r.out, read_file(SOURCE_DIR "/examples/knot.inc")));
}

// Like Mesh_Case, but for runs that fail or warn; the text members are std::string because some
// are joined from parts and some hold NUL bytes.
struct Fault_Case {
    const char* name;
    // A NUL byte would end a C string early, so the cases that hold one give their length: the
    // line "f 1 2", NUL, " 3" and its newline is 9 bytes, and the start of the picture is 16.
    std::string obj; // mesh.obj, or none when empty
    // The whole argument list, file name included, since some cases leave the name out, give two
    // or name another file.
    std::vector<std::string> args;
    std::string err;
    // 1 where nothing could be converted, 0 where the err text holds warnings followed by the
    // usual report.
    int status;
};

// Files and arguments obj2dat cannot convert, each with its message, the
// file and line counted from 1, and status 1; and the faults it only warns
// about, after which it converts the rest.
TEST(Obj2datCli, FaultsAreNamedWithTheFileAndLine) {
    const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // The box of the face 1 2 3, which is the one converted in each case that only warns.
    const std::string box = "obj2dat: mesh.obj: bounding box <0 0 0> to <1 1 0>\n";
    const Fault_Case cases[] = {
        {"a picture",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         {"mesh.obj"},
         "obj2dat: mesh.obj line 1: not a Wavefront OBJ file: \"\\x89PNG\" is no OBJ statement\n",
         1},
        {"a scene",
         "OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 1: not a Wavefront OBJ file: \"OBJECT\" is no OBJ statement\n",
         1},
        {"a NUL byte",
         quad + std::string("f 1 2\0 3\n", 9),
         {"mesh.obj"},
         "obj2dat: mesh.obj line 5: not a Wavefront OBJ file: the line holds a NUL byte\n",
         1},
        {"a face past the last vertex",
         quad + "f 1 2 3\nf 1 3 5\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 6: vertex 5 does not exist: the file has 4\n",
         1},
        {"a face before its vertices, and past them",
         "f 1 2 3\nf 1 2 7\n" + quad,
         {"mesh.obj"},
         "obj2dat: mesh.obj line 2: vertex 7 does not exist: the file has 4\n",
         1},
        {"a relative index too far back",
         quad + "f -1 -2 -5\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 5: vertex -5 does not exist: 4 come before the face\n",
         1},
        {"index 0",
         quad + "f 0 1 2\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 5: vertex 0 does not exist: they count from 1\n",
         1},
        {"a normal past the last",
         quad + "vn 0 0 1\nf 1//1 2//1 3//2\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 6: vertex normal 2 does not exist: the file has 1\n",
         1},
        {"a corner of another form",
         quad + "f 1/ 2/ 3/\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 5: \"1/\" is not a face corner (v, v/vt, v//vn or v/vt/vn)\n",
         1},
        {"a number that is none",
         "v 0 0 0\nv 1 0 x\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 2: \"x\" is not a number\n",
         1},
        {"a number out of range",
         "v 0 0 0\nv 1 0 1e999\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 2: \"1e999\" is out of range\n",
         1},
        {"an exponent past any number", "v 0 0 0\nv 1 1e-000000000000000000001 1e-12345678901\n",
         {"mesh.obj"}, "obj2dat: mesh.obj line 2: \"1e-12345678901\" is out of range\n", 1},
        {"a vertex of two numbers",
         "v 0 0 0\r\nv 1 0\r\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 2: a vertex is 3 numbers (4 with a weight, 6 or 7 with a colour): "
         "\"v 1 0\"\n",
         1},
        {"lines ended by returns",
         "v 0 0 0\rv 1 0 0\rvn 1\rf 1 2 3\r",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 3: a vertex normal is 3 numbers: \"vn 1\"\n",
         1},
        {"no faces",
         quad,
         {"mesh.obj"},
         "obj2dat: mesh.obj: the mesh is empty: the file has no faces\n",
         1},
        {"nothing",
         "",
         {"mesh.obj"},
         "obj2dat: mesh.obj: the mesh is empty: the file has no faces\n",
         1},
        {"only degenerate faces",
         quad + "f 1 2 2\nf 1 1 1\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj: the mesh is empty: all 2 triangles are degenerate\n",
         1},
        {"a group that has no faces",
         "g top\n" + quad + "f 1 2 3\ng bottom\n",
         {"--group", "bottom", "mesh.obj"},
         "obj2dat: mesh.obj: no faces in a group named \"bottom\" (the groups with faces are "
         "\"top\")\n",
         1},
        {"an object not there",
         quad + "f 1 2 3\n",
         {"--object", "lid", "mesh.obj"},
         "obj2dat: mesh.obj: no faces in an object named \"lid\" (the file names no objects)\n",
         1},
        {"no such file",
         "",
         {"missing.obj"},
         "obj2dat: cannot read missing.obj: No such file or directory\n",
         1},
        {"a folder", "", {"."}, "obj2dat: cannot read .: Is a directory\n", 1},
        {"no file named",
         "",
         {"--smooth"},
         "obj2dat: no OBJ file named\nobj2dat --help lists the options\n",
         1},
        {"two files",
         "",
         {"a.obj", "b.obj"},
         "obj2dat: one OBJ file at a time, not a.obj and b.obj\nobj2dat --help lists the options\n",
         1},
        {"an unknown option",
         "",
         {"--flat", "mesh.obj"},
         "obj2dat: unknown option --flat\nobj2dat --help lists the options\n",
         1},
        {"a size that is none",
         "",
         {"--fit=-2", "mesh.obj"},
         "obj2dat: --fit needs a size above 0, not \"-2\"\nobj2dat --help lists the options\n",
         1},
        {"an option without its value", "", {"mesh.obj", "--fit"},
         "obj2dat: --fit needs a value\nobj2dat --help lists the options\n", 1},
        {"declarations with one texture", "", {"--texture", "Red", "--declarations", "d.inc", "mesh.obj"},
         "obj2dat: --declarations has nothing to write with --texture\nobj2dat --help lists the options\n", 1},
        {"a texture name the scene cannot read",
         "",
         {"--texture", "my-red", "mesh.obj"},
         "obj2dat: --texture needs a name of the scene language (a letter or _, then letters, "
         "digits "
         "and _, at most 39), not \"my-red\"\nobj2dat --help lists the options\n",
         1},
        {"a missing material file",
         "mtllib gone.mtl\n" + quad + "usemtl red\nf 1 2 3\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 1: warning: cannot read material file gone.mtl: No such file or "
         "directory; faces get the plain colour\n"
         "obj2dat: mesh.obj: 1 triangle written, 0 degenerate triangles left out\n" +
             box,
         0},
        {"a material that is not in the file",
         "mtllib m.mtl\n" + quad + "usemtl blue\nf 1 2 3\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 6: warning: material \"blue\" is in no material file read; its "
         "faces get "
         "the plain colour\n"
         "obj2dat: mesh.obj: 1 triangle written, 0 degenerate triangles left out\n" +
             box,
         0},
        {"a material file without materials",
         "mtllib empty.mtl\n" + quad + "usemtl red\nf 1 2 3\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 6: warning: material \"red\" is in no material file read; its "
         "faces get "
         "the plain colour\n"
         "obj2dat: mesh.obj: 1 triangle written, 0 degenerate triangles left out\n" +
             box,
         0},
        {"statements that are not converted",
         quad + "l 1 2\nvp 0.5\nfrobnicate 3\nf 1 2 3\nl 2 3\n",
         {"mesh.obj"},
         "obj2dat: mesh.obj line 5: warning: \"l\" statements are not converted\n"
         "obj2dat: mesh.obj line 7: warning: \"frobnicate\" is no OBJ statement; such lines are "
         "passed over\n"
         "obj2dat: mesh.obj: 1 triangle written, 0 degenerate triangles left out\n" +
             box,
         0},
    };
    for (const Fault_Case& c : cases) {
        Trace_Run run;
        // mesh.obj is written even where the text is empty; the case "nothing" needs a file that
        // exists and has no content.
        run.file("mesh.obj", c.obj);
        // Every case gets both material files, but one counts only if an mtllib line names it.
        // That is why red is not found in the case that names empty.mtl, although m.mtl defines
        // it.
        run.file("m.mtl", "newmtl red\nKd 1 0 0\n");
        run.file("empty.mtl", "# nothing here\n");
        const Obj2dat_Result r = obj2dat(run, c.args);
        // These are EXPECT, so one wrong message does not hide the cases after it.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // A run that fails must write no part of a fragment, as the output is meant to be
        // redirected into a file that a scene includes.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

TEST(Obj2datCli, HelpAndVersion) {
    Trace_Run run;
    const Obj2dat_Result help = obj2dat(run, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match at the start only, so this checks that the help begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("Usage: obj2dat [options] mesh.obj > mesh.inc\n", 0), 0u) << help.out;
    // The newline and two blanks in front, and the blank behind, make the match an entry of the
    // list and not a mention of the option within another's text.
    for (const char* option : {"--texture NAME", "--declarations FILE", "--smooth", "--group NAME",
                               "--object NAME", "--centre", "--fit SIZE", "--help", "--version"})
        EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;

    // The two programs are of one version.
    const Obj2dat_Result version = obj2dat(run, {"--version"});
    EXPECT_EQ(version.status, 0);
    // An ASSERT, because the lines below cut the version out of this output; with no blank in it,
    // the second substr would throw.
    ASSERT_EQ(run.run({"--version"}), 0);
    const std::string trace_version = run.out().substr(0, run.out().find('\n'));
    // The cut starts at the last blank and keeps it, so a first line ending in " 1.2" gives "
    // 1.2", ready to be joined to the name below.
    const std::string number = trace_version.substr(trace_version.rfind(' '));
    // Just the first line is compared; the lines after it may say more, such as the library looked
    // for next.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "obj2dat (ORV Ray Trace)" + number);
    EXPECT_NE(version.out.find("tinyobjloader"), std::string::npos);
}

} // namespace
} // namespace orv::testing
