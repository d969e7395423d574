#pragma once

// Parses scene texts in a fresh directory, for tests of the records the
// statements build and of the errors they report.

#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/options.h"
#include "geometry/shapes.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orv::testing {

class Parser_Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = (std::filesystem::temp_directory_path() / "orv-parse-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir_ = base;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        options() = Options{};
        reset_scene();
        previous_sink_ = set_message_sink(&capture_);
    }

    void TearDown() override {
        set_message_sink(previous_sink_);
        close_tokenizer();
        reset_scene();
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // The scene text is followed by a line feed, as files usually are.
    Scene& parse(const std::string& text) {
        write("scene.dat", text + "\n");
        open_tokenizer("scene.dat");
        parse_scene(scene());
        close_tokenizer();
        return scene();
    }

    // The message of the fatal error the text gives, or "no error".
    std::string error_of(const std::string& text) {
        try {
            parse(text);
        } catch (const Fatal_Error& e) {
            close_tokenizer();
            return e.message();
        }
        return "no error";
    }

    struct Capture : Message_Sink {
        std::string out, err;
        void write(Stream s, const std::string& t) override { (s == Stream::out ? out : err) += t; }
    };

    Capture capture_;
    Message_Sink* previous_sink_ = nullptr;
    std::filesystem::path dir_, old_dir_;
};

// The objects of the scene in list order.
inline std::vector<Scene_Object*> objects_of(const Scene& sc) {
    std::vector<Scene_Object*> list;
    for (Scene_Object* o = sc.objects; o; o = o->next) list.push_back(o);
    return list;
}

inline std::vector<Shape*> members_of(const Csg_Node& node) {
    std::vector<Shape*> list;
    for (Shape* s = node.children; s; s = s->next) list.push_back(s);
    return list;
}

} // namespace orv::testing
