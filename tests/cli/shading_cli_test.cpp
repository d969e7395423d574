/*
 * Traces a scene of one sphere and looks for the block of debug lines that a single hit prints.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

namespace orv::testing {
namespace {

TEST(ShadingCli, DebugLinesOfOneHit) {
    Trace_Run run;
    run.file("object.dat", "OBJECT SPHERE <0 0 5> 1 COLOUR RED 1 END_SPHERE TEXTURE COLOUR RED 1 "
                           "AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT\n");
    ASSERT_EQ(run.run({"-w2", "-h2", "-e1", "-s0", "+z"}), 0) << run.err();
    // The sphere's near side is at z = 5 - 1 = 4, the depth expected. Ambient 1 and diffuse 0
    // leave the red at full strength though the scene has no light.
    EXPECT_NE(run.out().find("Calculating intersections level 0\n"
                             "Depth: 4.000000 Object 0 Colour 1.000000 0.000000 0.000000 Surface 1\n"
                             "   Emit: 1.0000 0.0000 0.0000 0.0000  Surf: 1.0000 0.0000 0.0000 0.0000\n"
                             "   Filter_Colour:   1.0000 1.0000 1.0000 1.0000  Final Colour: 1.0000 "
                             "0.0000 0.0000 0.0000  \n"),
              std::string::npos)
        << run.out();
}

} // namespace
} // namespace orv::testing
