/*
 * Runs the trace program with settings from its several sources and compares exit status, standard
 * output and standard error with whole expected texts. A test sets up a Trace_Run first, writing a
 * defaults file, an ORVOPT value or other files where a case has them, then calls run and reads
 * back out and err. The two table tests build a new Trace_Run for each row, so no setting carries
 * over to the next. Successful runs are judged by the options text that options_line builds,
 * failing ones by their message.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

namespace orv::testing {
namespace {

// Both lines end in a line feed. The second keeps the space after its last name, so a caller
// passing rest must include it, as in "-iscene.dat ".
std::string options_line(const std::string& values, const std::string& rest = "-iobject.dat ") {
    return "Options in effect: " + values + "\n" + rest + "\n";
}

// Ends in a space so that "-q9 ..." can follow directly. Cases that change one of these flags,
// such as +fT or +p, write the whole line out instead.
const std::string DEFAULT_FLAGS = "-c -d -v -f -p -x -a ";

// Status 1 is also what a bad defaults file gives, so the status alone proves nothing here; the
// usage text and the empty standard error show that the file was not read.
TEST(DriverCli, NoArgumentsPrintsUsageAndDoesNotReadDefaults) {
    Trace_Run run;
    run.trace_def("this would be a bad defaults file");
    EXPECT_EQ(run.run({}), 1);
    EXPECT_EQ(run.out(), banner() +
                             "\nUsage:\n   trace  [+/-] Option1 [+/-] Option2\n\n Options:"
                             "\n    dx = display in format x\n    v  = verbose"
                             "\n    p  = prompt exit\n    x  = enable early exit by key hit"
                             "\n    fx = write output file in format x"
                             "\n         ft - Uncompressed Targa-24  fd - ORV/QRT Dump  fr - 3 "
                             "Raw Files\n         fp - PNG (RGB, 8 bits a colour)"
                             "\n    a  = perform antialiasing"
                             "\n    c  = continue aborted trace"
                             "\n    qx = image quality 0=rough, 9=full"
                             "\n    lxxx = library path prefix\n    wxxx = width of the screen"
                             "\n    hxxx = height of the screen"
                             "\n    sxxx = start at line number xxx"
                             "\n    exxx = end at line number xxx"
                             "\n    bxxx = Use xxx kilobytes for output file buffer space"
                             "\n    jxxx = render on xxx threads (default: every hardware thread)"
                             "\n    ifilename = input file name\n    ofilename = output file name"
                             "\n\n");
    EXPECT_EQ(run.err(), "");
}

// Runs that end normally: the options line shows what the sources set.
TEST(DriverCli, SettingsFromEverySourceInOrder) {
    // An empty trace_def writes no defaults file, and a nullopt orvopt leaves ORVOPT unset by the
    // test. pixels is width times height of the picture.
    struct Case {
        const char* name;
        std::string trace_def;
        std::optional<std::string> orvopt;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
        std::string expected_line;
        std::string expected_err;
        long pixels;
    };
    // The second row shows the order: trace.def gives w320, h240 and q4, ORVOPT replaces the size
    // with 200 by 50, and +h60 replaces the height again. That leaves -q4 -w200 -h60, an end line
    // of 60 and 12000 pixels. The first row passes -v because a run without arguments would print
    // the usage.
    const Case cases[] = {
        {"defaults", "", std::nullopt, {"-v"}, {},
         options_line(DEFAULT_FLAGS + "-q9 -w100 -h100 -s0 -e100"), "", 100 * 100},
        {"trace.def < ORVOPT < command line", "+w320 +h240\n+q4", "+w200 +h50", {"+h60"}, {},
         options_line(DEFAULT_FLAGS + "-q4 -w200 -h60 -s0 -e60"), "", 200 * 60},
        {"threads are not shown", "", std::nullopt, {"+j3"}, {},
         options_line(DEFAULT_FLAGS + "-q9 -w100 -h100 -s0 -e100"), "", 100 * 100},
        {"height without e ends at height", "", std::nullopt, {"+h50"}, {},
         options_line(DEFAULT_FLAGS + "-q9 -w100 -h50 -s0 -e50"), "", 100 * 50},
        {"option file", "", std::nullopt, {"opts", "+q2"}, {{"opts", "+w64\n  +h48 +iscene.dat\n"}, {"scene.dat", ""}},
         options_line(DEFAULT_FLAGS + "-q2 -w64 -h48 -s0 -e48", "-iscene.dat "), "", 64 * 48},
        {"a first file name that names no file is ignored", "", std::nullopt, {"missing", "+w7"}, {},
         options_line(DEFAULT_FLAGS + "-q9 -w7 -h100 -s0 -e100"), "", 7 * 100},
        {"invalid options are reported and the run goes on", "", std::nullopt, {"+k", "+", "+w9"},
         {}, options_line(DEFAULT_FLAGS + "-q9 -w9 -h100 -s0 -e100"),
         "\nInvalid option: +k\n\n\nInvalid option: +\n\n", 9 * 100},
        {"output file and library paths", "", std::nullopt, {"+fT", "+oout.tga", "+l/x", "+ly"},
         {},
         options_line("-c -d -v +ft -p -x -a -q9 -w100 -h100 -s0 -e100",
                      "-iobject.dat -oout.tga -l/x -ly "),
         "", 100 * 100},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        if (!c.trace_def.empty()) run.trace_def(c.trace_def);
        if (c.orvopt) run.orvopt(*c.orvopt);
        for (const auto& [name, contents] : c.files) run.file(name, contents);
        EXPECT_EQ(run.run(c.args), 0) << c.name;
        EXPECT_EQ(run.out(), banner() + c.expected_line + "Parsing...\n\nRendering...\n" +
                                 empty_scene_statistics(c.pixels, c.pixels))
            << c.name;
        EXPECT_EQ(run.err(), c.expected_err) << c.name;
    }
}

// Runs that stop with a message on standard error and status 1.
TEST(DriverCli, FatalSettings) {
    struct Case {
        const char* name;
        std::string trace_def;
        std::vector<std::string> args;
        std::string expected_err;
        bool options_printed;
    };
    // The paths run from /p0 to /p10.
    std::vector<std::string> eleven_paths;
    for (int i = 0; i < 11; ++i) eleven_paths.push_back("+l/p" + std::to_string(i));
    // The huge width is expected to be held at 2147483647, the largest 32-bit int; cut to its low
    // 32 bits it would show as 1215752191.
    const Case cases[] = {
        {"defaults without sign", "w320", {"-v"},
         "\nBad default file format.  Offending char: (w), val: 119.\n", false},
        {"second file name", "", {"a", "b"},
         "\nOnly 1 file names are allowed in a command line.", false},
        {"unknown output format", "", {"+fq"}, "Unrecognized output file format q\n", false},
        {"eleventh library path", "", eleven_paths, "Too many library directories specified\n",
         false},
        {"zero width", "", {"+w0"},
         "Invalid picture size 0 x 100: width and height must be at least 1\n", false},
        {"negative height", "", {"+h-5"},
         "Invalid picture size 100 x -5: width and height must be at least 1\n", false},
        {"huge width", "", {"+w99999999999"},
         "Picture width 2147483647 is too large: at most 1000000 pixels\n", false},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        if (!c.trace_def.empty()) run.trace_def(c.trace_def);
        EXPECT_EQ(run.run(c.args), 1) << c.name;
        // The banner alone means the run stopped before the options line and before parsing.
        EXPECT_EQ(run.out(), banner()) << c.name;
        EXPECT_EQ(run.err(), c.expected_err) << c.name;
    }
}

// The two bells are expected between rendering and the statistics, and 10000 is the default 100 by
// 100 picture.
TEST(DriverCli, PromptRingsTwiceAndReturnsAtEndOfInput) {
    Trace_Run run;
    EXPECT_EQ(run.run({"+p"}), 0);
    EXPECT_EQ(run.out(), banner() +
                             options_line("-c -d -v -f +p -x -a -q9 -w100 -h100 -s0 -e100") +
                             "Parsing...\n\nRendering...\n\a\a" +
                             empty_scene_statistics(10000, 10000));
}

} // namespace
} // namespace orv::testing
