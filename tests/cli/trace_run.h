#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orv::testing {

// One run of the built trace binary in a fresh temporary directory. The
// directory holds the given files (trace.def included, when given) and is
// removed with the object, so written pictures can be read until then. It
// starts with an empty scene file object.dat, which a test may replace.
class Trace_Run {
public:
    Trace_Run();
    ~Trace_Run();
    Trace_Run(const Trace_Run&) = delete;
    Trace_Run& operator=(const Trace_Run&) = delete;

    // Files to place in the directory before the run.
    Trace_Run& file(const std::string& name, const std::string& contents);
    Trace_Run& trace_def(const std::string& contents) { return file("trace.def", contents); }
    // ORVOPT for the run; without it the variable is not set.
    Trace_Run& orvopt(const std::string& value);
    Trace_Run& input(const std::string& stdin_text);
    Trace_Run& remove(const std::string& name);
    // A resource limit (setrlimit) for the runs from now on, as ulimit sets it.
    Trace_Run& limit(int resource, unsigned long value);
    Trace_Run& clear_limits();

    // Runs trace with the arguments; returns the exit status.
    int run(const std::vector<std::string>& args);

    // Starts trace in the background; finish() waits for it (or kills it
    // first) and collects its output like run().
    void start(const std::vector<std::string>& args);
    int finish(bool kill_first = false);
    // The process of a run started and not yet finished.
    int pid() const { return pid_; }

    // Standard output with the render's wall-clock time shown as 0.00 (a
    // whole-second clock can tick during even the shortest render).
    const std::string& out() const { return out_; }
    const std::string& raw_out() const { return raw_out_; }
    const std::string& err() const { return err_; }
    int status() const { return status_; }
    const std::string& dir() const { return dir_; }

    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::optional<std::string> orvopt_;
    std::string stdin_text_;
    std::vector<std::pair<int, unsigned long>> limits_;
    std::string out_, raw_out_, err_;
    int status_ = -1;
    int pid_ = -1;
};

// The banner every run prints first.
std::string banner();

// The statistics block of a run of an empty scene: only rays and pixels are
// counted, and the ten noise calls that set up the wave sources.
std::string empty_scene_statistics(long rays, long pixels, long supersampled = 0);

std::string read_file(const std::string& path);

// What a shell command writes to standard output, bytes as they come.
std::string command_output(const std::string& command);

// Equal byte strings; otherwise says where they first differ.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// Glass and mirrors over many pixels: a render slow enough to be stopped or
// watched part-way.
inline const char* const SLOW_SCENE =
    "OBJECT SPHERE <0 0 5> 2 END_SPHERE TEXTURE COLOUR RED 1 GREEN 1 BLUE 1 ALPHA 0.9 REFRACTION 1 "
    "IOR 1.5 REFLECTION 0.5 PHONG 1 END_TEXTURE END_OBJECT\n"
    "OBJECT SPHERE <3 1 9> 2 END_SPHERE TEXTURE COLOUR RED 1 GREEN 0.5 REFLECTION 0.7 END_TEXTURE "
    "END_OBJECT\n"
    "OBJECT SPHERE <-3 -1 9> 2 END_SPHERE TEXTURE COLOUR BLUE 1 GREEN 0.5 REFLECTION 0.7 "
    "END_TEXTURE END_OBJECT\n"
    "OBJECT SPHERE <0 0 0> 1 END_SPHERE TRANSLATE <5 10 -10> LIGHT_SOURCE END_OBJECT\n";

// Whether this test binary and trace were built with the address sanitizer,
// which changes what memory and time a run takes.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

} // namespace orv::testing
