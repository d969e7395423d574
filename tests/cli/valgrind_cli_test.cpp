// One representative scene rendered end to end under Valgrind's memcheck:
// parse, image setup, a render on two threads with anti-aliasing, and the
// Targa file, with no memory error and no block definitely lost.

#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using orv::testing::SANITIZED_BUILD;

constexpr const char* VALGRIND = "/usr/bin/valgrind";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Valgrind, ShapesSceneHasNoMemoryErrorsOrLeaks) {
    if (access(VALGRIND, X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
    // The sanitizers' shadow memory and memcheck cannot share one process.
    if (SANITIZED_BUILD) GTEST_SKIP() << "trace is built with AddressSanitizer";

    std::string base = (std::filesystem::temp_directory_path() / "orv-valgrind-XXXXXX").string();
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    const std::filesystem::path dir = base;

    const std::string command = "cd '" + dir.string() + "' && " + VALGRIND +
                                " --error-exitcode=99 --leak-check=full"
                                " --errors-for-leak-kinds=definite '" TRACE_BINARY
                                "' '+i" SOURCE_DIR "/examples/shapes.dat' -w40 -h30 +a +ft +j2"
                                " < /dev/null > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    const std::string err = read_text(dir / "err.txt");
    const auto picture_size = std::filesystem::exists(dir / "data.tga")
                                  ? std::filesystem::file_size(dir / "data.tga")
                                  : 0;
    std::filesystem::remove_all(dir);

    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_FALSE(std::regex_search(err, std::regex("definitely lost: [1-9]"))) << err;
    EXPECT_EQ(picture_size, 18u + 40u * 30u * 3u);
}

} // namespace
