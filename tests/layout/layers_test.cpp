// The folders are layers: a file may include its own folder and the folders
// below it, never one above it and never a folder outside the list. These
// tests read every include line of the layer folders and name each one that
// breaks the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace orv {
namespace {

// From the bottom up. Folders of one rank are peers and may not include each
// other.
const std::map<std::string, int> layer_rank = {
    {"core", 0}, {"output", 1}, {"display", 1}, {"texture", 2},
    {"geometry", 3}, {"scene", 4}, {"render", 5}, {"driver", 6}, {"obj2dat", 7},
};

// Folders that may include only these of the ones below them: obj2dat is a
// program of its own beside trace and shares no more than the core with it.
const std::map<std::string, std::set<std::string>> only_below = {
    {"obj2dat", {"core"}},
};

std::string layer_list() {
    return "core < output, display < texture < geometry < scene < render < driver < obj2dat";
}

// What is wrong with an include of target_folder from a file in folder, or
// nothing.
std::string include_fault(const std::string& folder, const std::string& target_folder) {
    const auto target = layer_rank.find(target_folder);
    if (target == layer_rank.end())
        return "includes folder " + target_folder + "/, which is not a layer (" + layer_list() + ")";
    if (target_folder == folder) return "";
    const int own = layer_rank.at(folder);
    if (target->second > own)
        return folder + "/ may not include " + target_folder + "/, a layer above it (" +
               layer_list() + ")";
    if (target->second == own)
        return folder + "/ may not include " + target_folder + "/, a layer beside it (" +
               layer_list() + ")";
    if (const auto only = only_below.find(folder);
        only != only_below.end() && !only->second.count(target_folder)) {
        std::string allowed;
        for (const std::string& name : only->second) allowed += (allowed.empty() ? "" : ", ") + name + "/";
        return folder + "/ may include only " + allowed + " of the layers below it: " + target_folder +
               "/ is not";
    }
    return "";
}

struct Fault {
    std::string where; // file:line
    std::string text;
};

// Every include line of the layer folders under root that breaks the rule.
std::vector<Fault> layer_faults(const std::filesystem::path& root) {
    static const std::regex quoted_include(R"(^\s*#\s*include\s*"([^"]*)\")");
    std::vector<Fault> faults;
    for (const auto& [folder, rank] : layer_rank) {
        const std::filesystem::path dir = root / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::smatch match;
                if (!std::regex_search(line, match, quoted_include)) continue;
                const std::string target = match[1];
                const std::size_t slash = target.find('/');
                const std::string where =
                    std::filesystem::relative(entry.path(), root).string() + ":" +
                    std::to_string(number);
                if (slash == std::string::npos) {
                    faults.push_back({where, "includes \"" + target +
                                                 "\" without its folder; write it from the "
                                                 "project root"});
                    continue;
                }
                const std::string fault = include_fault(folder, target.substr(0, slash));
                if (!fault.empty()) faults.push_back({where, fault + ": " + line});
            }
        }
    }
    return faults;
}

TEST(Layers, EveryIncludePointsDown) {
    for (const Fault& fault : layer_faults(SOURCE_DIR))
        ADD_FAILURE() << fault.where << ": " << fault.text;
}

// The check itself: a tree with one include of each kind finds exactly the
// bad ones.
TEST(Layers, UpwardSidewaysAndUnknownIncludesAreNamed) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("orv_layers_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("core/vec3.h", "#pragma once\n");
    write("geometry/sphere.cpp", "#include \"core/vec3.h\"\n#include \"geometry/sphere.h\"\n"
                                 "#include <vector>\n#include \"render/trace.h\"\n");
    write("output/png.cpp", "#include \"display/palette.h\"\n");
    write("texture/noise.cpp", "#include \"tests/helper.h\"\n#include \"noise.h\"\n");
    write("obj2dat/reader.cpp", "#include \"core/vec3.h\"\n#include \"scene/tokenizer.h\"\n");

    std::map<std::string, std::string> found;
    for (const Fault& fault : layer_faults(root)) found[fault.where] = fault.text;
    std::filesystem::remove_all(root);

    const std::string list = "(" + layer_list() + ")";
    const std::map<std::string, std::string> expected = {
        {"geometry/sphere.cpp:4",
         "geometry/ may not include render/, a layer above it " + list +
             ": #include \"render/trace.h\""},
        {"output/png.cpp:1", "output/ may not include display/, a layer beside it " + list +
                                 ": #include \"display/palette.h\""},
        {"texture/noise.cpp:1", "includes folder tests/, which is not a layer " + list +
                                    ": #include \"tests/helper.h\""},
        {"texture/noise.cpp:2",
         "includes \"noise.h\" without its folder; write it from the project root"},
        {"obj2dat/reader.cpp:2", "obj2dat/ may include only core/ of the layers below it: scene/ "
                                 "is not: #include \"scene/tokenizer.h\""},
    };
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace orv
