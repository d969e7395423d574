/*
 * Feeds trace scenes that are wrong or at a limit and compares the whole of standard error and the
 * exit status with what is expected. The tables of cases go through run_cases, which gives each
 * row a Trace_Run of its own. One table covers the reading of tokens and include files, the other
 * the grammar and the checks of values. Lines in the messages count from 0.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

namespace orv::testing {
namespace {

std::string many_names(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "DECLARE N" + std::to_string(i) + " = 1\n";
    return text;
}

std::string numbers(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "0 ";
    return text;
}

// A row with just a name, scene and err expects status 1 and no extra files. Because files comes
// before status, a row that should succeed has to write {} for its files before the 0.
struct Case {
    const char* name;
    std::string scene;
    std::string err;
    std::map<std::string, std::string> files = {};
    int status = 1;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Trace_Run run;
        run.file("object.dat", c.scene);
        for (const auto& [name, text] : c.files) run.file(name, text);
        EXPECT_EQ(run.run({"-w4", "-h3"}), c.status) << c.name;
        EXPECT_EQ(run.err(), c.err) << c.name;
        // A run stopped by the scene prints no statistics.
        EXPECT_EQ(run.out().find("Statistics") == std::string::npos, c.status != 0) << c.name;
    }
}

TEST(SceneErrorsCli, TokenizerMessages) {
    std::map<std::string, std::string> nested;
    for (int i = 1; i <= 10; ++i)
        nested["inc" + std::to_string(i) + ".dat"] =
            i < 10 ? "INCLUDE \"inc" + std::to_string(i + 1) + ".dat\"\n" : "\n";
    run_cases({
        {"illegal characters are reported and skipped", ".\n}\x7f OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT\n",
         "Error in object.dat line 0\nIllegal character in input file, value is 2e\n"
         "Error in object.dat line 1\nIllegal character in input file, value is 7d\n"
         "Error in object.dat line 1\nIllegal character in input file, value is 7f\n",
         {}, 0},
        {"no string after INCLUDE", "\n\nINCLUDE name.dat\n",
         "Error in object.dat line 2\nExpecting a string after INCLUDE\n\n\n"},
        {"ten nested includes", "INCLUDE \"inc1.dat\"\n",
         "Error in inc9.dat line 0\nToo many nested include files\n\n\n", nested},
        {"include file missing", "INCLUDE \"missing.inc\"\n", "Cannot open include file: missing.inc\n"},
        {"comment not closed", "{ a { b }\n", "Error in object.dat line 1\nNo closing comment found\n\n"},
        {"forty characters", "\n" + std::string(40, 'a') + "\n", "Error in object.dat line 1\nString too long\n\n"},
        {"last token without a line feed", "FOG 100 END_FOG", "", {}, 0},
        {"string not closed", "INCLUDE \"name\n\n", "Error in object.dat line 0\nNo end quote for string\n\n"},
        {"an error in an include file names it", "INCLUDE \"part.inc\"\n",
         "Error in file part.inc line 1\nOBJECT expected but FLOAT found instead\n",
         {{"part.inc", "OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT\n 7\n"}}},
    });
}

// A message names a single expected token even where several would do, such as QUADRIC when an
// object has no shape at all. In the object with two shapes the line given is that of the second
// SPHERE.
TEST(SceneErrorsCli, ParserMessages) {
    run_cases({
        {"unexpected top-level token", "\nSPHERE\n",
         "Error in file object.dat line 1\nOBJECT expected but SPHERE found instead\n"},
        {"two shapes in an object", "OBJECT SPHERE <0 0 0> 1 END_SPHERE\n SPHERE <1 0 0> 1 END_SPHERE END_OBJECT\n",
         "Error in file object.dat line 1\nEND_OBJECT expected but SPHERE found instead\n"},
        {"commas in a vector", "OBJECT SPHERE <0, 1, 0> 1 END_SPHERE END_OBJECT\n",
         "Error in file object.dat line 0\nFLOAT expected but , found instead\n"},
        {"two signs", "DECLARE X = - -1\n", "Error in file object.dat line 0\nFLOAT expected but - found instead\n"},
        {"fog with a sign", "FOG -100 END_FOG\n", "Error in file object.dat line 0\nEND_FOG expected but - found instead\n"},
        {"a name declared as another name", "DECLARE A = 1 DECLARE B = A\n",
         "Error in file object.dat line 0\nOBJECT expected but IDENTIFIER found instead\n"},
        {"undeclared", "OBJECT SPHERE <0 0 0> Radius END_SPHERE END_OBJECT\n",
         "Error in file object.dat line 0\nUndeclared identifier Radius\n"},
        {"wrong type", "DECLARE P = <1 2 3>\nOBJECT SPHERE <0 0 0> P END_SPHERE END_OBJECT\n",
         "Error in file object.dat line 1\nIdentifier P is the wrong type\n"},
        {"a colour followed by another kind of name", "DECLARE R = 1\nOBJECT SPHERE <0 0 0> 1 END_SPHERE COLOUR RED 1 R END_OBJECT\n",
         "Error in file object.dat line 1\nIdentifier R is the wrong type\n"},
        {"scene ends inside a vector", "OBJECT SPHERE <0 0\n",
         "Error in file object.dat line 0\nFLOAT expected but End of File found instead\n"},
        {"scene ends inside an object", "OBJECT SPHERE <0 0 0> 1 END_SPHERE\n",
         "Error in file object.dat line 0\nEND_OBJECT expected but End of File found instead\n"},
        {"unexpected token in a CSG node", "OBJECT DIFFERENCE SPHERE <0 0 0> 1 END_SPHERE COLOUR END_DIFFERENCE END_OBJECT\n",
         "Error in file object.dat line 0\nEND_DIFFERENCE expected but COLOR found instead\n"},
        {"unexpected token in a composite", "COMPOSITE LIGHT_SOURCE END_COMPOSITE\n",
         "Error in file object.dat line 0\nEND_COMPOSITE expected but LIGHT_SOURCE found instead\n"},
        {"no shape in an object", "OBJECT END_OBJECT\n",
         "Error in file object.dat line 0\nQUADRIC expected but END_OBJECT found instead\n"},
        {"a sphere head that is not a vector", "OBJECT SPHERE 1 END_SPHERE END_OBJECT\n",
         "Error in file object.dat line 0\n< expected but FLOAT found instead\n"},
        {"uneven sphere scale", "OBJECT SPHERE <0 0 0> 1 SCALE <1 2 1> END_SPHERE END_OBJECT\n",
         "Error - you cannot scale a sphere unevenly\n"},
        {"degenerate triangles are all listed, then the run stops",
         "OBJECT TRIANGLE <0 0 0> <1 1 1> <2 2 2> END_TRIANGLE END_OBJECT\n\n"
         "OBJECT SMOOTH_TRIANGLE <0 0 0> <0 1 0> <1 0 0> <0 1 0>\n <2 0 0> <0 1 0> END_TRIANGLE END_OBJECT\n",
         "Degenerate triangle on line 0.  Please remove.\nDegenerate triangle on line 3.  Please remove.\n"
         "Cannot continue due to degenerate triangles.\n"},
        {"the 250th declared name", many_names(250),
         "Error in file object.dat line 249\nToo many constants \"DECLARED\""},
        {"a quartic without its closing >",
         "OBJECT QUARTIC <" + numbers(35) + " END_QUARTIC END_OBJECT\n",
         "Error in file object.dat line 0\n> expected but END_QUARTIC found instead\n"},
        {"look at the eye", "VIEW_POINT LOCATION <1 2 3> LOOK_AT <1 2 3> END_VIEW_POINT\n",
         "Error in file object.dat line 0\nLOOK_AT point is the same as the view point location\n"},
        {"look along the sky", "VIEW_POINT LOOK_AT <0 5 0> END_VIEW_POINT\n",
         "Error in file object.dat line 0\nLOOK_AT direction is parallel to the SKY vector\n"},
    });
}

TEST(SceneErrorsCli, ProgressDotsWhileParsing) {
    std::string scene;
    for (int i = 0; i < 350; ++i) scene += "FOG 1 END_FOG ";  // 3 tokens each: 1050 tokens
    Trace_Run run;
    run.file("object.dat", scene + "\n");
    ASSERT_EQ(run.run({"-w2", "-h2"}), 0) << run.err();
    // The line feeds on both sides make the match exact: 1050 tokens give one dot, neither none
    // nor two.
    EXPECT_NE(run.out().find("Parsing...\n.\nRendering...\n"), std::string::npos) << run.out();
}

} // namespace
} // namespace orv::testing
