// What a new user meets first: scenes saved by any editor, numbers as people
// write them, file names of any length, files beside the scene, a scene on
// standard input, and a message that names the file and the reason whenever
// a file cannot be used.
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

std::string source_file(const std::string& name) {
    return read_file((fs::path(SOURCE_DIR) / name).string());
}

// Every file under the folder, by its path from there; the harness's own
// files are not the run's.
std::set<std::string> files_under(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

const std::string BALL = "OBJECT SPHERE <0 0 3> 1 END_SPHERE TEXTURE COLOUR RED 1 PHONG 0.7 END_TEXTURE "
                         "END_OBJECT OBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> "
                         "END_OBJECT";

std::string picture_on_wall(const std::string& kind, const std::string& file) {
    return "OBJECT PLANE <0 0 1> 2 END_PLANE TEXTURE IMAGEMAP " + kind + " \"" + file +
           "\" END_TEXTURE END_OBJECT\n";
}

// A picture one line of which is cut short.
std::string cut_dump() {
    const std::string header("\x02\x00\x02\x00", 4);
    return header + std::string("\x00\x00", 2) + "abcdef" + std::string("\x01\x00", 2) + "abc";
}

const std::string LONG_FOLDER = std::string(120, 'd') + "/" + std::string(120, 'e');

struct Row {
    const char* item;
    std::map<std::string, std::string> files; // in the run's folder; object.dat is empty unless given
    std::vector<std::string> args;            // after -w8 -h6
    std::string input;                        // standard input
    int status;
    std::string err;                          // exactly
    std::set<std::string> written;            // the files the run adds
    std::string picture = "";                 // when given, this written file ...
    std::string reference = "";               // ... equals data.tga of this scene, rendered +ft
};

TEST(FirstHourCli, Table) {
    const std::string gif = source_file("examples/pictures/letter.gif");
    const std::string long_output = LONG_FOLDER + "/" + std::string(100, 'p') + ".tga";
    const Row rows[] = {
        // 1
        {"a scene without a final line feed", {{"object.dat", BALL}}, {"+ft"}, "", 0, "", {"data.tga"},
         "data.tga", BALL + "\n"},
        {"the end of the file inside a string", {{"object.dat", "INCLUDE \"part"}}, {"+ft"}, "", 1,
         "Error in object.dat line 0\nNo end quote for string\n\n", {}},
        // 2
        {"numbers with a leading point",
         {{"object.dat", "OBJECT SPHERE <-.5 0 3> .8 END_SPHERE TEXTURE COLOUR RED 1 PHONG .7 END_TEXTURE "
                         "END_OBJECT\n"}},
         {"+ft"}, "", 0, "", {"data.tga"}, "data.tga",
         "OBJECT SPHERE <-0.5 0 3> 0.8 END_SPHERE TEXTURE COLOUR RED 1 PHONG 0.7 END_TEXTURE END_OBJECT\n"},
        {"a point before no digit", {{"object.dat", BALL + " .\n"}}, {"+ft"}, "", 0,
         "Error in object.dat line 0\nIllegal character in input file, value is 2e\n", {"data.tga"},
         "data.tga", BALL + "\n"},
        // 3
        {"a scene name that is a folder", {{"scenes/a.dat", BALL}}, {"+ft", "+iscenes"}, "", 1,
         "Cannot open input file\nscenes: Is a directory\n", {}},
        {"a scene that cannot be read", {}, {"+ft", "+i/proc/self/mem"}, "", 1,
         "Error reading input file\n/proc/self/mem: Input/output error\n", {}},
        {"an include that cannot be read", {{"object.dat", "INCLUDE \"/proc/self/mem\"\n"}}, {"+ft"}, "", 1,
         "Error reading include file\n/proc/self/mem: Input/output error\n", {}},
        {"a picture that is a folder", {{"object.dat", picture_on_wall("GIF", "pics")}, {"pics/a.gif", gif}},
         {"+ft"}, "", 1, "Cannot open GIF file pics\n", {}},
        // 4
        {"names longer than 150 characters",
         {{LONG_FOLDER + "/scene.dat", "INCLUDE \"" + LONG_FOLDER + "/ball.inc\"\n"},
          {LONG_FOLDER + "/ball.inc", BALL}},
         {"+ft", "+i" + LONG_FOLDER + "/scene.dat", "+o" + long_output}, "", 0, "", {long_output}, long_output,
         BALL + "\n"},
        {"a word of 40 characters", {{"object.dat", std::string(40, 'w') + "\n"}}, {"+ft"}, "", 1,
         "Error in object.dat line 0\nString too long\n\n", {}},
        // 5
        {"a cut dump picture", {{"object.dat", picture_on_wall("DUMP", "cut.dis")}, {"cut.dis", cut_dump()}},
         {"+ft"}, "", 1, "Dump file cut.dis ends early, inside line 1\n", {}},
        // 6
        {"a thousand levels of each statement",
         {{"object.dat", repeat("COMPOSITE ", 1000) + "OBJECT " + repeat("UNION ", 1000) + "SPHERE <0 0 3> 1 " +
                             repeat("TEXTURE CHECKER_TEXTURE ", 999) + "TEXTURE COLOUR RED 1 END_TEXTURE" +
                             repeat(" TILE2 TEXTURE COLOUR BLUE 1 END_TEXTURE END_CHECKER_TEXTURE END_TEXTURE", 999) +
                             " END_SPHERE " + repeat("END_UNION ", 1000) + "END_OBJECT " +
                             repeat("END_COMPOSITE ", 1000) + "\n"}},
         {"+ft"}, "", 0, "", {"data.tga"}, "data.tga",
         "OBJECT SPHERE <0 0 3> 1 TEXTURE CHECKER_TEXTURE TEXTURE COLOUR RED 1 END_TEXTURE TILE2 TEXTURE "
         "COLOUR BLUE 1 END_TEXTURE END_CHECKER_TEXTURE END_TEXTURE END_SPHERE END_OBJECT\n"},
        {"a thousand and one", {{"object.dat", "OBJECT\n" + repeat("DIFFERENCE ", 1001)}}, {"+ft"}, "", 1,
         "Error in file object.dat line 1\n"
         "UNION, INTERSECTION and DIFFERENCE statements are nested more than 1000 deep\n",
         {}},
        // 7
        {"--help", {}, {"+ft", "--help"}, "", 0, "", {}},
        {"--version", {}, {"--version", "+ft"}, "", 0, "", {}},
        // 8
        {"a scene file given without +i", {{"scene.dat", BALL}}, {"+ft", "scene.dat"}, "", 1,
         "\nBad default file format.  Offending char: (O), val: 79.\n"
         "scene.dat was read as an option file; a scene file is given with +i (trace +iscene.dat)\n",
         {}},
        // 9
        {"a scene file that is not there", {}, {"+ft", "+imissing.dat"}, "", 1,
         "Cannot open input file\nmissing.dat: No such file or directory\n", {}},
        {"a read error of a GIF", {{"object.dat", picture_on_wall("GIF", "/proc/self/mem")}}, {"+ft"}, "", 1,
         "Error reading GIF file\n/proc/self/mem: Input/output error\n", {}},
        {"a GIF cut short", {{"object.dat", picture_on_wall("GIF", "cut.gif")}, {"cut.gif", gif.substr(0, 40)}},
         {"+ft"}, "", 1, "Premature End Of File reading GIF image\ncut.gif: the file ends before its picture does\n",
         {}},
        {"an IFF cut short", {{"object.dat", picture_on_wall("IFF", "cut.iff")}, {"cut.iff", "FORM\0\0"}},
         {"+ft"}, "", 1, "Invalid IFF file\ncut.iff: the file ends before its picture does\n", {}},
        // 10
        {"+o without +f", {}, {"+opicture.png"}, "", 0,
         "Warning: +opicture.png names a picture file, but without +f none is written\n", {}},
        {"a Targa under a PNG name", {{"object.dat", BALL}}, {"+ft", "+opicture.png"}, "", 0,
         "Warning: picture.png is written in the Targa format, whose files end in .tga\n", {"picture.png"},
         "picture.png", BALL},
        {"raw files under a Targa name", {}, {"+fr", "+opicture.tga"}, "", 0,
         "Warning: the raw format writes picture.tga.r8, picture.tga.g8 and picture.tga.b8\n",
         {"picture.tga.r8", "picture.tga.g8", "picture.tga.b8"}},
        // 11
        {"files next to the scene",
         {{"scenes/wall.dat", "INCLUDE \"wall.inc\"\n"}, {"scenes/wall.inc", picture_on_wall("GIF", "letter.gif")},
          {"scenes/letter.gif", gif}},
         {"+ft", "+iscenes/wall.dat"}, "", 0, "", {"data.tga"}, "data.tga",
         picture_on_wall("GIF", "scenes/letter.gif")},
        {"a file found by its own name comes first",
         {{"scenes/ball.dat", "INCLUDE \"ball.inc\"\n"}, {"scenes/ball.inc", "FOG 1 END_FOG\n"}, {"ball.inc", BALL}},
         {"+ft", "+iscenes/ball.dat"}, "", 0, "", {"data.tga"}, "data.tga", BALL},
        // 12
        {"a scene on standard input", {{"ball.inc", BALL}}, {"+ft", "+i-"}, "INCLUDE \"ball.inc\"\n", 0, "",
         {"data.tga"}, "data.tga", BALL},
        {"an error on standard input", {}, {"+ft", "+i-"}, "\nSPHERE\n", 1,
         "Error in file (standard input) line 1\nOBJECT expected but SPHERE found instead\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        Trace_Run run;
        for (const auto& [name, contents] : row.files) run.file(name, contents);
        run.input(row.input);
        const std::set<std::string> before = files_under(run.dir());
        std::vector<std::string> args = row.args;
        args.insert(args.begin(), {"-w8", "-h6"});
        EXPECT_EQ(run.run(args), row.status);
        EXPECT_EQ(run.err(), row.err);

        std::set<std::string> written;
        for (const std::string& name : files_under(run.dir()))
            if (!before.count(name)) written.insert(name);
        EXPECT_EQ(written, row.written);

        if (row.picture.empty()) continue;
        Trace_Run reference;
        for (const auto& [name, contents] : row.files) reference.file(name, contents);
        reference.file("object.dat", row.reference);
        ASSERT_EQ(reference.run({"-w8", "-h6", "+ft"}), 0) << reference.err();
        EXPECT_TRUE(same_bytes(run.read(row.picture), reference.read("data.tga")));
    }
}

// --help is the usage text the program prints without arguments followed by
// the options added since, and --version names the program and the
// libraries it was built with; both print nothing else.
TEST(FirstHourCli, HelpAndVersion) {
    Trace_Run usage;
    ASSERT_EQ(usage.run({}), 1);
    ASSERT_EQ(usage.out().rfind(banner(), 0), 0u);
    Trace_Run help;
    ASSERT_EQ(help.run({"+w320", "--help", "--version"}), 0);
    EXPECT_EQ(help.out(), usage.out().substr(banner().size()) +
                              "    jxxx = render on xxx threads (default: every hardware thread)\n"
                              "    t  = trace through a bounding hierarchy (faster for many objects)\n"
                              "    i-   = read the scene from standard input\n"
                              "\n");
    EXPECT_EQ(usage.out().find("jxxx"), std::string::npos);
    EXPECT_NE(help.out().find("\n         fp - PNG"), std::string::npos);

    Trace_Run version;
    ASSERT_EQ(version.run({"--version"}), 0);
    const std::regex shape("trace \\(ORV Ray Trace\\) ([0-9.]+)\n"
                           "Built with libpng [0-9.]+, zlib [0-9.]+, glibc [0-9.]+ and the C\\+\\+ "
                           "library of (GCC|Clang) [^\n]+\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(version.out(), m, shape)) << version.out();
    EXPECT_NE(banner().find("Version " + m[1].str() + "\n"), std::string::npos);
    EXPECT_EQ(version.err(), "");
}

// Runs trace with standard input, output and error on one pseudo-terminal;
// sends the key when the terminal has shown the text wait_for; returns all
// the terminal received and the exit status.
struct Terminal_Run {
    std::string received;
    int status = -1;
};

Terminal_Run on_terminal(Trace_Run& run, const std::vector<std::string>& args,
                         const std::string& wait_for = "", char key = 'q') {
    Terminal_Run result;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.dir().c_str()) != 0) _exit(127);
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        std::vector<std::string> copies(args);
        std::vector<char*> argv;
        std::string program = TRACE_BINARY;
        argv.push_back(program.data());
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        alarm(120);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    bool sent = wait_for.empty();
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 60000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        result.received.append(buffer, static_cast<std::size_t>(n));
        if (!sent && result.received.find(wait_for) != std::string::npos) {
            sent = write(master, &key, 1) == 1;
        }
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// On a terminal the statistics end with a line feed, so that the shell's
// prompt starts a line of its own; elsewhere the output stays as it was.
TEST(FirstHourCli, StatisticsEndTheirLineOnATerminal) {
    Trace_Run run;
    const Terminal_Run shown = on_terminal(run, {"-w4", "-h3"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(shown.received.ends_with(" Seconds.\r\n")) << shown.received;
    Trace_Run piped;
    ASSERT_EQ(piped.run({"-w4", "-h3"}), 0);
    EXPECT_TRUE(piped.raw_out().ends_with(" Seconds.")) << piped.raw_out();
}

// A key under +x on a terminal stops the run with a word on where it stopped
// and how to go on; going on with +c gives the picture of a run that was not
// stopped. The picture is tall, so that the run cannot end before the key.
TEST(FirstHourCli, AKeyStopSaysWhereAndHowToContinue) {
    const std::string scene =
        "OBJECT SPHERE <0 0 5> 2 END_SPHERE TEXTURE GRANITE TURBULENCE 0.5 REFLECTION 0.5 END_TEXTURE "
        "END_OBJECT\nOBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n";
    const std::vector<std::string> args = {"+ft", "-w200", "-h60000"};
    Trace_Run stopped;
    stopped.file("object.dat", scene);
    // Verbose output says which line is being rendered, so the key comes in
    // the middle of the picture.
    std::vector<std::string> keyed = args;
    keyed.insert(keyed.end(), {"+x", "+v"});
    const Terminal_Run shown = on_terminal(stopped, keyed, "Line 150");
    EXPECT_EQ(shown.status, 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown.received, m,
                                  std::regex("Stopped by a key at line ([0-9]+); the same command with \\+c "
                                             "continues the picture in data.tga\r\n$")))
        << shown.received.substr(shown.received.size() > 400 ? shown.received.size() - 400 : 0);
    const int line = std::stoi(m[1].str());
    EXPECT_GE(line, 150);
    EXPECT_EQ(shown.received.find("Statistics"), std::string::npos);

    // Continued to a few lines past the stop, and the same lines unstopped.
    const std::string end = "-e" + std::to_string(line + 10);
    std::vector<std::string> resumed = args;
    resumed.insert(resumed.end(), {"+c", end});
    ASSERT_EQ(stopped.run(resumed), 0) << stopped.err();
    Trace_Run whole;
    whole.file("object.dat", scene);
    std::vector<std::string> unstopped = args;
    unstopped.push_back(end);
    ASSERT_EQ(whole.run(unstopped), 0) << whole.err();
    EXPECT_TRUE(same_bytes(stopped.read("data.tga"), whole.read("data.tga")));

    // Standard output elsewhere: nothing is added.
    Trace_Run piped;
    piped.file("object.dat", scene);
    piped.input("q");
    keyed.push_back("-e20");
    ASSERT_EQ(piped.run(keyed), 0);
    EXPECT_EQ(piped.err(), "");
}

} // namespace
} // namespace orv::testing
