#pragma once

#include "core/fatal_error.h"
#include "core/options.h"
#include "texture/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orv {

// Tests of a picture reader: files made by the test in a folder of its own,
// the run's options restored afterwards, and the reader's refusals caught.
class Picture_Reader_Test : public ::testing::Test {
protected:
    using Reader = void (*)(Picture&, const std::string&);

    Picture_Reader_Test(Reader read, std::string default_name)
        : read_(read), default_name_(std::move(default_name)) {}

    void SetUp() override {
        std::string base = (std::filesystem::temp_directory_path() / "orv-picture-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir_ = base;
        saved_options_ = options();
    }
    void TearDown() override {
        options() = saved_options_;
        std::filesystem::remove_all(dir_);
    }

    std::string write(const std::string& bytes) { return write(bytes, default_name_); }
    std::string write(const std::string& bytes, const std::string& name) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    Picture read_made(const std::string& bytes) {
        Picture picture;
        read_(picture, write(bytes));
        return picture;
    }

    // The message of the fatal error reading the file gives, or "no error";
    // every such error goes to standard error with status 1.
    std::string error_reading(const std::string& path) {
        Picture picture;
        try {
            read_(picture, path);
        } catch (const Fatal_Error& e) {
            EXPECT_EQ(e.stream(), Stream::err) << path;
            EXPECT_EQ(e.status(), 1) << path;
            return e.message();
        }
        return "no error";
    }

    std::filesystem::path dir_;

private:
    Reader read_;
    std::string default_name_;
    Options saved_options_;
};

} // namespace orv
