/*
 * Runs the trace binary as a child process in a temporary directory and gathers what it leaves
 * behind. Setters store files on disk at once, but keep standard input, ORVOPT and limits in
 * members until start() forks and applies them in the child. Output goes to hidden files in the
 * directory, which finish() reads into strings after the child has ended, then deletes. An object
 * follows one child at a time, so each start() needs its finish() before the next. Free functions
 * build the expected texts and compare bytes.
 */
#include "cli/trace_run.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::testing {

// A file that is missing or can't be opened gives an empty string, so a caller can poll for a
// picture not yet written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t got;
        // Appending by the count read keeps zero bytes, which a string read would cut at.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

static void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

Trace_Run::Trace_Run() {
    std::string base = (std::filesystem::temp_directory_path() / "orv-run-XXXXXX").string();
    // mkdtemp replaces the X's in place, so base holds the real directory name only after this
    // call.
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = base;
    file("object.dat", "");
}

Trace_Run::~Trace_Run() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

Trace_Run& Trace_Run::file(const std::string& name, const std::string& contents) {
    std::filesystem::path target = std::filesystem::path(dir_) / name;
    // Lets a name contain subdirectories that don't exist yet.
    std::filesystem::create_directories(target.parent_path());
    write_file(target.string(), contents);
    return *this;
}

Trace_Run& Trace_Run::remove(const std::string& name) {
    std::filesystem::remove(std::filesystem::path(dir_) / name);
    return *this;
}

Trace_Run& Trace_Run::orvopt(const std::string& value) {
    orvopt_ = value;
    return *this;
}

Trace_Run& Trace_Run::limit(int resource, unsigned long value) {
    // Entries add up and are applied in order. Each sets the soft and hard limit alike, so an
    // unprivileged child can't raise a resource again with a later, larger entry: it exits with
    // 127.
    limits_.emplace_back(resource, value);
    return *this;
}

Trace_Run& Trace_Run::clear_limits() {
    limits_.clear();
    return *this;
}

Trace_Run& Trace_Run::input(const std::string& stdin_text) {
    stdin_text_ = stdin_text;
    return *this;
}

int Trace_Run::run(const std::vector<std::string>& args) {
    start(args);
    return finish();
}

void Trace_Run::start(const std::vector<std::string>& args) {
    const std::string in_path = dir_ + "/.stdin", out_path = dir_ + "/.stdout",
                      err_path = dir_ + "/.stderr";
    // Written before the fork, so the child finds it when it opens its standard input.
    write_file(in_path, stdin_text_);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Setup failures in the child end in _exit, which skips the exit handlers and stdio
        // buffers copied from the test process. The test sees them as status 127.
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (orvopt_)
            setenv("ORVOPT", orvopt_->c_str(), 1);
        else
            unsetenv("ORVOPT");
        // The alarm survives execv. Unless trace handles SIGALRM (14), finish() then reports 128 +
        // 14 = 142.
        alarm(300); // a hung run ends instead of hanging the suite
        // Set in the child, so the test process keeps its own limits.
        for (const auto& [resource, value] : limits_) {
            const struct rlimit limit = {value, value};
            if (setrlimit(resource, &limit) != 0) _exit(127);
        }
        std::vector<char*> argv;
        std::string program = TRACE_BINARY;
        argv.push_back(program.data());
        // execv takes non-const pointers. The copies are complete before any address is taken, so
        // no reallocation can leave argv dangling.
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    pid_ = pid;
}

// Needs a run begun by start() and not yet finished, since pid_ is -1 otherwise.
int Trace_Run::finish(bool kill_first) {
    if (kill_first) kill(pid_, SIGKILL);
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    // A normal exit gives its own code, a signal 128 plus its number, as in a shell: SIGKILL (9)
    // gives 137.
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    const std::string in_path = dir_ + "/.stdin", out_path = dir_ + "/.stdout",
                      err_path = dir_ + "/.stderr";
    raw_out_ = read_file(out_path);
    out_ = raw_out_;
    const std::string time_label = "  Time For Trace:   ";
    // Searches from the end for the last time printed and overwrites the text up to " Seconds."
    // with a fixed ten-character value. Output without the label or its ending stays as it is;
    // raw_out_ keeps the true time.
    if (std::size_t at = out_.rfind(time_label); at != std::string::npos) {
        const std::size_t value = at + time_label.size();
        const std::size_t end = out_.find(" Seconds.", value);
        if (end != std::string::npos) out_.replace(value, end - value, "      0.00");
    }
    err_ = read_file(err_path);
    for (const std::string& p : {in_path, out_path, err_path}) std::remove(p.c_str());
    return status_;
}

std::string Trace_Run::read(const std::string& name) const { return read_file(path(name)); }

bool Trace_Run::exists(const std::string& name) const {
    return std::filesystem::exists(path(name));
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // The unsigned cast prints byte 0xFF as 255, not -1. "end" marks the shorter string when it is
    // a prefix of the other.
    auto byte = [](const std::string& s, std::size_t at) {
        return at < s.size() ? std::to_string(static_cast<unsigned char>(s[at])) : std::string("end");
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
           << i << ": " << byte(actual, i) << " instead of " << byte(expected, i);
}

std::string banner() {
    return "\n\n          ORV Ray Trace   Version 2.12\n"
           "          ----------------------------\n"
           "  Written by the ORV Ray Trace developers.\n"
           "  Free software: use it, share it, change it.\n\n";
}

std::string empty_scene_statistics(long rays, long pixels, long supersampled) {
    // Fixed text takes 51 characters; three longs of up to 20 characters make 111, which fits.
    char counts[128];
    std::snprintf(counts, sizeof counts,
                  "# Rays:  %10ld    # Pixels:  %10ld  # Pixels supersampled: %10ld\n\n", rays,
                  pixels, supersampled);
    // The time is 0.00 in ten columns, so this matches out() and not raw_out().
    return std::string("                  Statistics\n"
                       "                  ----------\n") +
           counts +
           "\nIntersection Tests:\n\n"
           "   Type       Tests    Succeeded\n"
           "   ----    ----------  ----------\n"
           "  Sphere            0           0\n"
           "  Plane             0           0\n"
           "  Triangle          0           0\n"
           "  Quadric           0           0\n"
           "  Quartic           0           0\n"
           "  Bounds            0           0\n\n"
           "  Calls to Noise:            0\n"
           "  Calls to DNoise:          10\n"
           "  Shadow Ray Tests:          0     Blocking Objects Found:           0\n"
           "  Reflected Rays:            0\n"
           "  Refracted Rays:            0\n"
           "  Transmitted Rays:          0\n"
           "  Time For Trace:         0.00 Seconds.";
}

} // namespace orv::testing
