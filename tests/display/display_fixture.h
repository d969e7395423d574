#pragma once

#include "core/messages.h"
#include "core/options.h"
#include "display/display.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::testing {

// Keeps what the display prints to standard output.
class Captured_Output : public Message_Sink {
public:
    void write(Stream stream, const std::string& text) override {
        if (stream == Stream::out) out += text;
    }
    std::string out;
};

// Runs the display on a platform of the test's choosing with the option
// character given, and puts options, platform and message sink back after.
class Display_Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_options_ = options();
        previous_sink_ = set_message_sink(&printed_);
    }
    void TearDown() override {
        set_video_platform(nullptr);
        options() = saved_options_;
        set_message_sink(previous_sink_);
    }

    Pixel_Plotter* open(Video_Platform& platform, char format, int width, int height) {
        set_video_platform(&platform);
        options().display_format = format;
        return open_display(width, height);
    }

    const std::string& printed() const { return printed_.out; }

private:
    Options saved_options_;
    Message_Sink* previous_sink_ = nullptr;
    Captured_Output printed_;
};

} // namespace orv::testing
