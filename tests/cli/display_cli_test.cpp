#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

namespace orv::testing {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return "(no " + from + " in output)";
    return text.replace(at, from.size(), to);
}

// The output without its last line, the time of the trace.
std::string without_time(const std::string& out) {
    const std::size_t at = out.rfind("  Time For Trace:");
    return at == std::string::npos ? out : out.substr(0, at);
}

// Without a terminal the display changes nothing in the output but its own
// lines: the options show +d, "Displaying......" (and the adapter detection
// found) stand where "Rendering..." would.
TEST(DisplayCli, WithoutATerminalOnlyTheDisplayLinesAreAdded) {
    struct Case {
        std::vector<std::string> args;
        std::string option, lines;
    };
    const Case cases[] = {
        {{"+d"},
         "+d0 ",
         "Displaying......\nVGA detected: (G) VESA Standard SVGA Adapter, with >= 512K RAM\n"},
        {{"+d1", "-w320", "-h200"}, "+d1 ", "Displaying......\n"},
        {{"+d2", "-w360", "-h480"}, "+d2 ", "Displaying......\n"},
        {{"+dg", "-w640", "-h480"}, "+dG ", "Displaying......\n"},
        {{"+d3", "-w640", "-h480"}, "+d3 ", "Displaying......\n"},
        {{"+dH", "-w400", "-h300"}, "+dH ", "Displaying......\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> plain_args(c.args.begin() + 1, c.args.end());
        plain_args.push_back("-d");
        Trace_Run plain;
        ASSERT_EQ(plain.run(plain_args), 0) << plain.err();
        Trace_Run shown;
        ASSERT_EQ(shown.run(c.args), 0) << shown.err();
        EXPECT_EQ(shown.err(), "") << c.args[0];
        const std::string expected =
            replaced(replaced(without_time(plain.out()), "Options in effect: -c -d ",
                              "Options in effect: -c " + c.option),
                     "Rendering...\n", c.lines);
        EXPECT_TRUE(same_bytes(without_time(shown.out()), expected)) << c.args[0] << "\n"
                                                                     << shown.out();
    }
}

// A Targa picture whose first lines are red and the rest not yet rendered.
std::string aborted_targa(int width, int height, int red_lines) {
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = 24;
    file[17] = 0x20;
    for (int i = 0; i < width * red_lines; ++i)
        file += std::string("\x00\x00\xff", 3);
    return file;
}

// A tmux server of the test's own, on a socket in the run's directory.
class Tmux {
public:
    explicit Tmux(const std::string& socket)
        : prefix_("TERM=xterm-256color /usr/bin/tmux -S " + socket + " -f /dev/null ") {}
    ~Tmux() { command_output(prefix_ + "kill-server 2>/dev/null"); }

    std::string operator()(const std::string& arguments) const {
        return command_output(prefix_ + arguments + " 2>&1");
    }

    // Polls until ready says so, at most a minute.
    bool wait_for(const std::function<bool()>& ready) const {
        for (int i = 0; i < 600; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    std::string prefix_;
};

TEST(DisplayCli, TerminalShowsThePictureWhileRenderingUntilAKeyIsPressed) {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    Trace_Run run;
    run.file("part.tga", aborted_targa(640, 480, 120));
    Tmux tmux(run.path("tmux.socket"));
    tmux("new-session -d -x 80 -y 30 -s orv /bin/sh");
    tmux("send-keys -t orv 'cd " + run.dir() + " && " + TRACE_BINARY +
         " +d +p +v +ft +c -opart.tga -w640 -h480; echo TRACE-ENDED-$?' Enter");

    const auto alternate = [&] { return tmux("display-message -p -t orv '#{alternate_on}'"); };
    // The lines read back are red (hue step 63), the lines rendered black;
    // the render is done when its last progress line shows under the picture.
    const std::string red = "2;255;0;20m\xE2\x96\x80", black = "2;0;0;0m\xE2\x96\x80";
    std::string picture;
    ASSERT_TRUE(tmux.wait_for([&] {
        picture = tmux("capture-pane -e -p -t orv");
        return picture.find(red) != std::string::npos && picture.find(black) != std::string::npos &&
               picture.find("Line 479") != std::string::npos;
    })) << picture;
    EXPECT_EQ(alternate(), "1\n");

    tmux("send-keys -t orv x");
    ASSERT_TRUE(tmux.wait_for([&] {
        return tmux("capture-pane -p -t orv").find("TRACE-ENDED-0") != std::string::npos;
    })) << tmux("capture-pane -p -t orv");
    EXPECT_EQ(alternate(), "0\n");
    const std::string shell = tmux("capture-pane -e -p -t orv");
    EXPECT_NE(shell.find("VGA detected: (G) VESA Standard SVGA Adapter, with >= 512K RAM"),
              std::string::npos)
        << shell;
    EXPECT_NE(shell.find("Time For Trace:"), std::string::npos) << shell;
    EXPECT_EQ(shell.find("\xE2\x96\x80"), std::string::npos) << shell;
}

} // namespace
} // namespace orv::testing
