#pragma once

#include <exception>
#include <string>

namespace orv {

enum class Stream { out, err };

// Ends the run: main prints the message on its stream and returns the status.
// Thrown wherever the program must stop, so that nothing below main exits.
class Fatal_Error : public std::exception {
public:
    explicit Fatal_Error(std::string message, Stream stream = Stream::err, int status = 1)
        : message_(std::move(message)), stream_(stream), status_(status) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    Stream stream() const { return stream_; }
    int status() const { return status_; }

private:
    std::string message_;
    Stream stream_;
    int status_;
};

// A key press under option x: the run ends with status 0 and no statistics.
class Run_Stopped : public std::exception {
public:
    explicit Run_Stopped(int line = 0) : line_(line) {}
    const char* what() const noexcept override { return "run stopped by key"; }
    // The picture line being rendered when the run stopped.
    int line() const { return line_; }

private:
    int line_;
};

// A message built with a printf format, for Fatal_Error texts.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace orv
