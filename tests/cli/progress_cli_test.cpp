/*
 * Checks the progress line that trace writes to standard error: present on a terminal and erased
 * at the end, absent when standard error is a file or +v is given. A forked child runs trace with
 * a pseudo-terminal as its standard error, while the parent collects what arrives there. Standard
 * output goes to .out in the run's directory, where a test can read it back.
 */
#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::testing {
namespace {

// Runs trace in the directory of run with standard error on a pseudo-terminal
// and standard output in a file; returns what the terminal received.
std::string stderr_on_terminal(Trace_Run& run, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.dir().c_str()) != 0) _exit(127);
        int out = open((run.dir() + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(slave, 2);
        close(master);
        std::vector<std::string> copies(args);
        std::vector<char*> argv;
        std::string program = TRACE_BINARY;
        argv.push_back(program.data());
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own slave end: while any descriptor of the slave stays open the
    // master sees no hangup, and the loop below would end only at its 30-second timeout.
    close(slave);
    std::string received;
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 30000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        // On Linux a read of the master fails with EIO once the last slave descriptor is closed,
        // so a negative result is a normal end of the output here, not only zero.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    waitpid(pid, nullptr, 0);
    return received;
}

const char* const SCENE =
    "OBJECT SPHERE <0 0 5> 2 END_SPHERE TEXTURE GRANITE TURBULENCE 0.5 END_TEXTURE END_OBJECT\n"
    "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE TRANSLATE <-5 5 -5> END_OBJECT\n";

TEST(ProgressCli, ALineOnATerminalErasedAtTheEnd) {
    Trace_Run run;
    run.file("object.dat", SCENE);
    const std::string terminal = stderr_on_terminal(run, {"-w300", "-h200", "+j2"});
    EXPECT_NE(terminal.find("\rLine 200/200  100%"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" left  "), std::string::npos);
    EXPECT_NE(terminal.find("M rays/s"), std::string::npos);
    // The last thing the terminal gets is the erasure of the line.
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K") << terminal;
    EXPECT_NE(run.read(".out").find("Statistics"), std::string::npos);
}

TEST(ProgressCli, NeverWhenStandardErrorIsAFileOrWithVerbose) {
    Trace_Run to_file;
    to_file.file("object.dat", SCENE);
    ASSERT_EQ(to_file.run({"-w60", "-h40"}), 0);
    EXPECT_EQ(to_file.err(), "");
    Trace_Run verbose;
    verbose.file("object.dat", SCENE);
    EXPECT_EQ(stderr_on_terminal(verbose, {"-w60", "-h40", "+v"}).find("\rLine"), std::string::npos);
}

} // namespace
} // namespace orv::testing
