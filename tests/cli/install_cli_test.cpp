#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

// The exit status of a shell command.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A prefix of its own, removed afterwards.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = (fs::temp_directory_path() / "orv-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        prefix_ = base;
        ASSERT_EQ(shell(std::string("\"") + CMAKE_PROGRAM + "\" --install \"" + BUILD_DIR + "\" --prefix \"" +
                        prefix_.string() + "\" >/dev/null"),
                  0);
    }
    void TearDown() override { fs::remove_all(prefix_); }

    fs::path prefix_;
};

// The installed program renders an installed example from another folder,
// finding the example's pictures beside it, as the built one does.
TEST_F(Install, InstalledProgramRendersAnInstalledExample) {
    const fs::path program = prefix_ / "bin" / "trace";
    ASSERT_TRUE(fs::exists(program));
    const fs::path docs = prefix_ / "share" / "doc" / "orv_ray_trace";
    EXPECT_TRUE(fs::exists(docs / "README.md"));
    EXPECT_TRUE(fs::exists(docs / "docs" / "scene-language.md"));
    EXPECT_TRUE(fs::exists(docs / "docs" / "options.md"));
    const fs::path example = docs / "examples" / "image_maps.dat";
    ASSERT_TRUE(fs::exists(example));

    Trace_Run run;
    const std::string out = run.path("installed.tga");
    EXPECT_EQ(shell("cd \"" + run.dir() + "\" && \"" + program.string() + "\" +ft -w40 -h30 \"+i" +
                    example.string() + "\" \"+o" + out + "\" >/dev/null 2>\"" + run.path("err") + "\""),
              0);
    EXPECT_EQ(run.read("err"), "");
    ASSERT_EQ(run.run({"+ft", "-w40", "-h30", "+i" + (fs::path(SOURCE_DIR) / "examples" / "image_maps.dat").string(),
                       "+obuilt.tga"}),
              0)
        << run.err();
    EXPECT_TRUE(same_bytes(run.read("installed.tga"), run.read("built.tga")));
}

// The manual page is installed and man renders it without a warning.
TEST_F(Install, ManualPageRendersWithoutWarnings) {
    const fs::path page = prefix_ / "share" / "man" / "man1" / "trace.1";
    ASSERT_TRUE(fs::exists(page));
    ASSERT_EQ(shell("command -v man >/dev/null"), 0) << "man is missing (Debian package man-db)";
    const std::string text = command_output("MANWIDTH=80 man --warnings -P cat -l \"" + page.string() +
                                            "\" 2>&1 >/dev/null");
    EXPECT_EQ(text, "");
    const std::string shown = command_output("MANWIDTH=80 man -P cat -l \"" + page.string() + "\" 2>/dev/null");
    for (const char* part : {"SYNOPSIS", "OPTIONS", "FORMATS", "ENVIRONMENT", "ORVOPT", "trace.def",
                             "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(shown.find(part), std::string::npos) << part;

    // Every option the program lists, and those it leaves out of the list,
    // has an entry of its own; so has every format.
    Trace_Run usage;
    ASSERT_EQ(usage.run({}), 1);
    std::set<std::string> entries = {"+j", "+z", "--help", "--version"};
    const std::regex option_line("\n    ([a-z])[a-z ]* = ");
    const std::regex format_entry("(f[a-z]) - ");
    const std::string& list = usage.out();
    for (std::sregex_iterator it(list.begin(), list.end(), option_line), end; it != end; ++it)
        entries.insert("+" + (*it)[1].str());
    for (std::sregex_iterator it(list.begin(), list.end(), format_entry), end; it != end; ++it)
        entries.insert("+" + (*it)[1].str());
    EXPECT_GE(entries.size(), 24u);
    for (const std::string& entry : entries)
        EXPECT_NE(shown.find("\n       " + entry), std::string::npos) << "no entry for " << entry;
}

// obj2dat is installed beside trace with its manual page, which man renders
// without a warning and which has an entry for every option obj2dat lists;
// the installed mesh example finds its mesh beside it.
TEST_F(Install, Obj2datIsInstalledWithItsManualPage) {
    const fs::path program = prefix_ / "bin" / "obj2dat";
    ASSERT_TRUE(fs::exists(program));
    const std::string help = command_output("\"" + program.string() + "\" --help");
    const fs::path page = prefix_ / "share" / "man" / "man1" / "obj2dat.1";
    ASSERT_TRUE(fs::exists(page));
    EXPECT_EQ(command_output("MANWIDTH=80 man --warnings -P cat -l \"" + page.string() + "\" 2>&1 >/dev/null"), "");
    const std::string shown = command_output("MANWIDTH=80 man -P cat -l \"" + page.string() + "\" 2>/dev/null");
    for (const char* part : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(shown.find(part), std::string::npos) << part;
    const std::regex option_line("\n  (--[a-z]+)");
    int options = 0;
    for (std::sregex_iterator it(help.begin(), help.end(), option_line), end; it != end; ++it, ++options)
        EXPECT_NE(shown.find("\n       " + (*it)[1].str()), std::string::npos) << "no entry for " << (*it)[1];
    EXPECT_GE(options, 9) << help;

    const fs::path example = prefix_ / "share" / "doc" / "orv_ray_trace" / "examples" / "mesh.dat";
    ASSERT_TRUE(fs::exists(example));
    Trace_Run run;
    EXPECT_EQ(shell("cd \"" + run.dir() + "\" && \"" + (prefix_ / "bin" / "trace").string() +
                    "\" +ft -w40 -h30 \"+i" + example.string() + "\" >/dev/null 2>\"" + run.path("err") + "\""),
              0);
    EXPECT_EQ(run.read("err"), "");
}

} // namespace
} // namespace orv::testing
