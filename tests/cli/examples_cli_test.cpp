/*
 * Renders the .dat scenes directly inside the examples folder, one Trace_Run each, and checks
 * status, standard error and picture size.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv::testing {
namespace {

// Every example scene renders, small, without a message.
TEST(ExamplesCli, EveryExampleSceneRenders) {
    const std::filesystem::path examples = std::filesystem::path(SOURCE_DIR) / "examples";
    int scenes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".dat") continue;
        ++scenes;
        Trace_Run run;
        EXPECT_EQ(run.run({"+ft", "-w40", "-h30", "+l" + examples.string(),
                           "+l" + (examples / "pictures").string(), "+i" + entry.path().string()}),
                  0)
            << entry.path();
        EXPECT_EQ(run.err(), "") << entry.path();
        // An 18-byte header and three bytes a pixel: 18 + 3600 = 3618.
        EXPECT_EQ(run.read("data.tga").size(), 18u + 40 * 30 * 3) << entry.path();
    }
    // Without this, a folder holding no scenes would pass.
    EXPECT_GE(scenes, 1);
}

} // namespace
} // namespace orv::testing
