#pragma once

// What the tests of the picture formats share: a fresh directory per test
// with standard-error messages captured, a picture in which neighbouring
// pixels and lines all differ, and a render of it into a file.

#include "core/messages.h"
#include "output/output_file.h"
#include "render/render_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orv::testing {

struct Pattern_Tracer : Pixel_Tracer {
    Colour trace(double x, double y) override {
        const int c = static_cast<int>(x), l = static_cast<int>(y);
        return Colour{(c * 7 % 11) / 10.0, (l * 3 % 7) / 6.0, ((c + l) % 5) / 4.0, 0};
    }
};

struct Error_Capture : Message_Sink {
    std::string err;
    void write(Stream s, const std::string& t) override {
        if (s == Stream::err) err += t;
    }
};

class Output_Test : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orv-output-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        previous_sink_ = set_message_sink(&capture_);
    }
    void TearDown() override {
        set_message_sink(previous_sink_);
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::string read_file(const std::string& full_path) {
        std::ifstream in(full_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string read(const std::string& name) const { return read_file(path(name)); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // Renders lines first_line up to last_line of a width x height picture
    // into the file under name, new or (continue_run) read back and continued.
    void render_into(Output_File& file, const std::string& name, std::int32_t width,
                     std::int32_t height, int first_line, int last_line, bool continue_run,
                     int buffer_size = 0) {
        EXPECT_EQ(file.open(path(name), width, height, buffer_size,
                            continue_run ? Output_Mode::read : Output_Mode::write),
                  1);
        Render_Setup s;
        s.width = width;
        s.height = height;
        s.first_line = first_line;
        s.last_line = last_line < 0 ? height : last_line;
        s.buffer_size = buffer_size;
        s.file = &file;
        Render_Loop loop(tracer_, s);
        if (continue_run) loop.read_back_aborted_run();
        resumed_at_ = loop.first_line();
        loop.render();
        EXPECT_TRUE(file.close());
    }

    std::filesystem::path dir_;
    Pattern_Tracer tracer_;
    Error_Capture capture_;
    Message_Sink* previous_sink_ = nullptr;
    int resumed_at_ = -1;
};

} // namespace orv::testing
