/*
 * Runs the renderer through Trace_Run in the dump (+fd) and raw (+fr) formats and checks the
 * files, messages and exit status. A dump is a 4-byte header with the picture size, then one
 * record per line: a 2-byte line number and three runs of one colour byte per pixel. Raw output is
 * three headerless files of one byte per pixel. The expected sizes, cut points and resume lines
 * follow from these layouts.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv::testing {
namespace {

TEST(FormatsCli, FileNamesAndSizes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::size_t>> files;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {{"+fd", "-w2", "-h2"}, {{"data.dis", 20}}, {"data.tga"}},
        {{"+fD", "-w100", "-h60", "+s30", "+opic.dis"}, {{"pic.dis", 4 + 30 * 302}}, {"data.dis"}},
        {{"+fr", "-w100", "-h60"},
         {{"data.r8", 6000}, {"data.g8", 6000}, {"data.b8", 6000}},
         {"data", "data.tga"}},
        {{"+fr", "-w100", "-h60", "+b8", "+opic"},
         {{"pic.r8", 6000}, {"pic.g8", 6000}, {"pic.b8", 6000}},
         {"pic", "data.r8"}},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        ASSERT_EQ(run.run(c.args), 0) << c.args[0] << run.err();
        EXPECT_EQ(run.err(), "");
        for (const auto& [name, size] : c.files) {
            // file_size throws for a missing file, so existence is asserted first.
            ASSERT_TRUE(run.exists(name)) << name;
            EXPECT_EQ(std::filesystem::file_size(run.path(name)), size) << name;
        }
        for (const std::string& name : c.absent)
            EXPECT_FALSE(run.exists(name)) << name;
    }
}

TEST(FormatsCli, DumpOfABlackTwoByTwoPicture) {
    Trace_Run run;
    ASSERT_EQ(run.run({"+fd", "-w2", "-h2"}), 0);
    // The length is given because the bytes hold zeros: without it the string would end after the
    // first byte. Numbers are stored low byte first, so the second record starts with 01 00.
    const std::string expected("\x02\x00\x02\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00"
                               "\x01\x00\x00\x00\x00\x00\x00\x00",
                               20);
    EXPECT_TRUE(same_bytes(run.read("data.dis"), expected));
}

// Cut files continued with +c equal the file of an uninterrupted run, the
// picture size of a dump coming from its header.
TEST(FormatsCli, ContinueOfCutFiles) {
    constexpr std::size_t RECORD = 2 + 3 * 20;
    struct Cut {
        std::string name;
        std::size_t length;
    };
    struct Case {
        const char* what;
        std::vector<std::string> first_args, continue_args;
        std::vector<Cut> cuts;
        std::string err;
        std::string lines;
    };
    // For raw output the name is the stem, such as pic, not the file that was cut.
    auto resumes = [](const std::string& name, int line) {
        return "Error reading aborted data file\n" + name +
               ": the last line was only partly written; rendering resumes at line " +
               std::to_string(line) + "\n";
    };
    const Case cases[] = {
        {"dump after a whole line",
         {"+fd", "-w20", "-h6"},
         {"+fd", "+c", "-w999"},
         {{"data.dis", 4 + 2 * RECORD}},
         "",
         "Line   2\nLine   3\nLine   4\nLine   5\n"},
        {"dump after the low byte of a line number",
         {"+fd", "-w20", "-h6"},
         {"+fd", "+c", "-w999"},
         {{"data.dis", 4 + 3 * RECORD + 1}},
         resumes("data.dis", 3),
         "Line   3\nLine   4\nLine   5\n"},
        {"dump started at line 30, after 10 lines",
         {"+fd", "-w20", "-h60", "+s30"},
         {"+fd", "+c"},
         {{"data.dis", 4 + 10 * RECORD}},
         "",
         "Line  40\n"},
        {"raw after a whole line",
         {"+fr", "-w20", "-h6"},
         {"+fr", "+c", "-w20", "-h6"},
         {{"data.r8", 40}, {"data.g8", 40}, {"data.b8", 40}},
         "",
         "Line   2\nLine   3\n"},
        {"raw red file cut inside a line",
         {"+fr", "-w20", "-h6", "+opic"},
         {"+fr", "+c", "-w20", "-h6", "+opic"},
         {{"pic.r8", 45}, {"pic.g8", 40}, {"pic.b8", 40}},
         resumes("pic", 2),
         "Line   2\nLine   3\n"},
        {"raw red file ending cleanly before green and blue",
         {"+fr", "-w20", "-h6"},
         {"+fr", "+c", "-w20", "-h6"},
         {{"data.r8", 60}, {"data.g8", 80}, {"data.b8", 70}},
         resumes("data", 3),
         "Line   3\nLine   4\n"},
    };
    for (const Case& c : cases) {
        Trace_Run full;
        ASSERT_EQ(full.run(c.first_args), 0) << c.what;
        Trace_Run cont;
        // substr returns the whole file when the length is too large, so a cut must be shorter
        // than the full file to test anything.
        for (const Cut& cut : c.cuts)
            cont.file(cut.name, full.read(cut.name).substr(0, cut.length));
        std::vector<std::string> args = c.continue_args;
        args.push_back("+v");
        ASSERT_EQ(cont.run(args), 0) << c.what << cont.err();
        EXPECT_EQ(cont.err(), c.err) << c.what;
        for (const Cut& cut : c.cuts)
            EXPECT_TRUE(same_bytes(cont.read(cut.name), full.read(cut.name)))
                << c.what << " " << cut.name;
        // Starting the match at "Rendering..." pins the first line rendered; c.lines may stop
        // before the last one.
        EXPECT_NE(cont.out().find("Rendering...\n" + c.lines), std::string::npos)
            << c.what << cont.out();
    }
}

// Opening /dev/full succeeds and writing to it fails, which separates write errors from the open
// errors of the +c cases.
TEST(FormatsCli, OutputFailuresStopTheRun) {
    struct Case {
        std::vector<std::string> args;
        std::string full_file; // made a link to /dev/full
        std::string err;
    };
    const Case cases[] = {
        {{"+fd", "+o/dev/full"}, "", "Error writing output file /dev/full\n"},
        {{"+fd", "+b64", "+o/dev/full"}, "", "Error writing output file /dev/full\n"},
        {{"+fr", "+opic"}, "pic.r8", "Error writing output file pic\n"},
        {{"+fr", "+b64"}, "data.b8", "Error writing output file data\n"},
        {{"+fd", "+c", "+omissing.dis"}, "",
         "Error opening output file\nmissing.dis: No such file or directory\n"},
        {{"+fr", "+c"}, "", "Error opening output file\ndata.r8: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        // Raw output adds its own suffixes, so +o cannot name the device; a link under one of the
        // three names makes just that file fail.
        if (!c.full_file.empty())
            std::filesystem::create_symlink("/dev/full", run.path(c.full_file));
        EXPECT_EQ(run.run(c.args), 1) << c.args.back();
        EXPECT_EQ(run.err(), c.err) << c.args.back();
        EXPECT_EQ(run.out().find("Statistics"), std::string::npos) << c.args.back();
    }
}

} // namespace
} // namespace orv::testing
