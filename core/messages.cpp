/*
 * Formats printf-style messages and routes them to the calling thread's sink or, without one,
 * straight to stdout or stderr. The sink pointer is thread-local, so installing one leaves other
 * threads' output alone.
 */
#include "core/messages.h"

#include <cstdarg>
#include <cstdio>

namespace orv {

namespace {
thread_local Message_Sink* current_sink = nullptr;

std::string vformat(const char* format, std::va_list args) {
    // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the second
    // pass.
    std::va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}
} // namespace

std::string format_text(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void print_message(Stream stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (current_sink) {
        current_sink->write(stream, vformat(format, args));
    } else {
        std::vfprintf(stream == Stream::out ? stdout : stderr, format, args);
    }
    va_end(args);
}

Message_Sink* set_message_sink(Message_Sink* sink) {
    // The sink is not owned here; it must outlive its installation.
    Message_Sink* previous = current_sink;
    current_sink = sink;
    return previous;
}

} // namespace orv
