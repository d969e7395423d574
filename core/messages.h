#pragma once

#include "core/fatal_error.h"

#include <string>

namespace orv {

// Receives the non-fatal messages of one thread (progress, warnings, debug
// lines), so that a renderer can keep them in the order a serial run prints them.
class Message_Sink {
public:
    virtual ~Message_Sink() = default;
    virtual void write(Stream stream, const std::string& text) = 0;
};

// Prints through the current thread's sink, or straight to the stream when
// none is installed.
void print_message(Stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Installs a sink for the current thread; returns the one it replaces.
Message_Sink* set_message_sink(Message_Sink* sink);

} // namespace orv
