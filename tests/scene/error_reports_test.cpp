/*
 * Writes a small scene file, reads a set number of tokens from it and compares the text of the
 * error that each report throws. The test works inside a temporary directory, so the messages
 * contain the bare name scene.dat, and it puts the old directory and message sink back at the end.
 */
#include "scene/error_reports.h"

#include "core/fatal_error.h"
#include "core/messages.h"
#include "scene/tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace orv {
namespace {

class Discard : public Message_Sink {
  public:
    void write(Stream, const std::string&) override {}
};

// Turns a thrown report into its text and checks stream and status on the way. A report that
// returns normally gives "no error", which matches no expected message.
std::string report_of(const std::function<void()>& report) {
    try {
        report();
    } catch (const Fatal_Error& error) {
        EXPECT_EQ(error.stream(), Stream::err);
        EXPECT_EQ(error.status(), 1);
        return error.message();
    }
    return "no error";
}

TEST(ErrorReports, ReportsNameTheTokenOrTheReaderPlace) {
    std::string dir = (std::filesystem::temp_directory_path() / "orv-reports-XXXXXX").string();
    // mkdtemp writes the final name over the X's in dir's own buffer, so dir names the new
    // directory afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::filesystem::path old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("scene.dat") << "\n\nsphere COLOR\n\n";
    Discard discard;
    Message_Sink* old_sink = set_message_sink(&discard);

    struct Case {
        int tokens_read; // the third read gives End of File
        std::function<void()> report;
        std::string message;
    };
    const Case cases[] = {
        {1, [] { wrong_type_error(); },
         "Error in file scene.dat line 2\nIdentifier sphere is the wrong type\n"},
        {1, [] { undeclared_error(); },
         "Error in file scene.dat line 2\nUndeclared identifier sphere\n"},
        {1, [] { expected_error(LEFT_ANGLE_TOKEN); },
         "Error in file scene.dat line 2\n< expected but IDENTIFIER found instead\n"},
        {1, [] { parse_error("50% grey"); }, "Error in file scene.dat line 2\n50% grey"},
        // End of File keeps the place of the last token; the reader is two lines on.
        {3, [] { expected_error(COLOUR_TOKEN); },
         "Error in file scene.dat line 2\nCOLOR expected but End of File found instead\n"},
        {3, [] { token_error("Bad"); }, "Error in scene.dat line 4\nBad\n\n"},
    };
    for (const Case& c : cases) {
        // Opening the file anew for each case puts the reader back at the start, so tokens_read
        // alone decides the place reported.
        open_tokenizer("scene.dat");
        for (int i = 0; i < c.tokens_read; ++i)
            get_token();
        EXPECT_EQ(report_of(c.report), c.message);
        close_tokenizer();
    }

    set_message_sink(old_sink);
    // Leaves the directory before it is deleted.
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orv
