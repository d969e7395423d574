// Rendering on threads when the system is short of them or of memory, when
// far more are asked for than there is work, and with first and last lines
// at the ends of 32 bits: the picture is that of one thread, or the run ends
// as a run on one thread ends.

#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace orv::testing {
namespace {

constexpr unsigned long MEGABYTE = 1024 * 1024;

// The threads of a running process.
long threads_of(int pid) {
    long count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Starts the run and, once its Targa file holds lines, counts its threads
// with the run stopped; then lets it finish.
long threads_while_rendering(Trace_Run& run, const std::vector<std::string>& args, long width) {
    run.start(args);
    for (long polls = 0; polls < 3000000; ++polls) {
        if (run.read("data.tga").size() >= 18 + 3 * static_cast<std::size_t>(width)) break;
        usleep(100);
    }
    kill(run.pid(), SIGSTOP);
    const long threads = threads_of(run.pid());
    kill(run.pid(), SIGCONT);
    run.finish();
    return threads;
}

std::string one_thread_picture(const std::string& scene, std::vector<std::string> args) {
    Trace_Run run;
    run.file("object.dat", scene);
    args.push_back("+j1");
    EXPECT_EQ(run.run(args), 0) << run.err();
    return run.read("data.tga");
}

// When the system refuses threads (each would need a stack larger than the
// address space left), the run renders on those it could start, down to the
// scan's own thread alone, says nothing, and gives the picture of one thread.
TEST(ThreadsCli, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
    if (SANITIZED_BUILD) GTEST_SKIP() << "AddressSanitizer needs the address space it reserves";
    const std::vector<std::string> args = {"+ft", "-w160", "-h60", "+a0.0", "+j8"};
    const std::string picture = one_thread_picture(SLOW_SCENE, args);
    struct Case {
        const char* what;
        unsigned long stack, address_space;
    };
    const Case cases[] = {
        {"no thread at all", 2048 * MEGABYTE, 1536 * MEGABYTE},
        {"a few threads", 256 * MEGABYTE, 768 * MEGABYTE},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        run.file("object.dat", SLOW_SCENE).limit(RLIMIT_STACK, c.stack).limit(RLIMIT_AS, c.address_space);
        const long threads = threads_while_rendering(run, args, 160);
        EXPECT_EQ(run.status(), 0) << c.what;
        EXPECT_EQ(run.err(), "") << c.what;
        EXPECT_TRUE(same_bytes(run.read("data.tga"), picture)) << c.what;
        if (std::string(c.what) == "no thread at all") EXPECT_EQ(threads, 1);
        else EXPECT_LT(threads, 9) << c.what;
    }
}

// No more threads are started than there are lines to render, nor more than
// a few to each hardware thread, however many are asked for.
TEST(ThreadsCli, ThreadCountsAreBoundedByTheWork) {
    const long hardware = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        std::vector<std::string> args;
        long most; // threads, the scan's own included
    };
    const Case cases[] = {
        {{"+ft", "-w800", "-h12", "+a0.0", "+j2000"}, 13 + 1},
        {{"+ft", "-w800", "-h12", "-a", "+j2147483647"}, 12 + 1},
        {{"+ft", "-w160", "-h200", "+j2147483647"}, 4 * hardware + 1},
    };
    for (const Case& c : cases) {
        const std::string picture = one_thread_picture(SLOW_SCENE, c.args);
        Trace_Run run;
        run.file("object.dat", SLOW_SCENE);
        const long threads = threads_while_rendering(run, c.args, std::stol(c.args[1].substr(2)));
        EXPECT_EQ(run.status(), 0) << c.args.back() << run.err();
        EXPECT_LE(threads, c.most) << c.args.back();
        EXPECT_GT(threads, std::min(2L, hardware) - 1) << c.args.back();
        EXPECT_TRUE(same_bytes(run.read("data.tga"), picture)) << c.args.back();
    }
}

// Without memory for the buffers of a worker's line, the run ends where the
// scan meets that line, as a run on one thread ends: the message, status 1,
// and whole lines of the picture before it.
TEST(ThreadsCli, OutOfMemoryOnAWorkerEndsTheRunAsOnOneThread) {
    if (SANITIZED_BUILD) GTEST_SKIP() << "AddressSanitizer needs the address space it reserves";
    const std::vector<std::string> args = {"+fr", "-w1000000", "-h6"};
    Trace_Run whole;
    ASSERT_EQ(whole.run({"+fr", "-w1000000", "-h6", "+j1"}), 0);
    const std::string red = whole.read("data.r8");
    for (const char* threads : {"+j2", "+j4"}) {
        for (const char* antialias : {"-a", "+a"}) {
            Trace_Run run;
            run.limit(RLIMIT_AS, 140 * MEGABYTE);
            EXPECT_EQ(run.run({"+fr", "-w1000000", "-h6", threads, antialias}), 1) << threads << antialias;
            EXPECT_EQ(run.err(), "Out of memory\n") << threads << antialias;
            const std::string kept = run.read("data.r8");
            EXPECT_EQ(kept.size() % 1000000, 0u) << threads << antialias;
            EXPECT_TRUE(same_bytes(kept, red.substr(0, kept.size()))) << threads << antialias;
        }
    }
}

// First and last lines near the ends of 32 bits, and a thread count at its
// end, compute without overflow (the sanitizer build stops at any) and give
// the same picture on one thread and on many.
TEST(ThreadsCli, LinesAndThreadCountsAtTheEndsOf32Bits) {
    struct Case {
        std::vector<std::string> args;
        std::string first_lines; // of the +v output
    };
    const Case cases[] = {
        {{"+s2147483640", "+e2147483647", "+a"}, "Line 2147483639 supersampled "},
        {{"+s2147483646", "+e2147483647"}, "Line 2147483646\n"},
        {{"+s-2147483648", "+e-2147483645", "+a"}, "Line -2147483649 supersampled "},
        {{"+s0", "+e3", "+a"}, "Line  -1 supersampled "},
    };
    for (const Case& c : cases) {
        std::string one;
        for (const char* threads : {"+j1", "+j4", "+j2147483647"}) {
            Trace_Run run;
            run.file("object.dat", SLOW_SCENE);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"+fp", "-w24", "-h18", "+v", threads});
            EXPECT_EQ(run.run(args), 0) << c.args[0] << threads << run.err();
            EXPECT_EQ(run.err(), "") << c.args[0] << threads;
            EXPECT_NE(run.out().find("Rendering...\n" + c.first_lines), std::string::npos)
                << c.args[0] << threads << run.out();
            if (one.empty()) one = run.read("data.png");
            EXPECT_TRUE(same_bytes(run.read("data.png"), one)) << c.args[0] << threads;
        }
    }
}

} // namespace
} // namespace orv::testing
