#include "cli/trace_run.h"

#include "scene/tokenizer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orv::testing {
namespace {

const std::filesystem::path source_dir = SOURCE_DIR;

std::string doc_text(const std::string& name) {
    const std::filesystem::path path = source_dir / "docs" / name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return read_file(path.string());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An example scene of a guide and where it starts.
struct Example {
    std::string doc;
    int line; // of the opening fence, counted from 1 as editors do
    std::string scene;
};

// The fenced blocks marked as scenes; a block left open is a fault of the
// guide and is reported as such.
std::vector<Example> scene_blocks(const std::string& doc) {
    std::vector<Example> examples;
    const std::vector<std::string> lines = lines_of(doc_text(doc));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```scene") continue;
        Example example{doc, static_cast<int>(i + 1), ""};
        std::size_t j = i + 1;
        for (; j < lines.size() && lines[j] != "```"; ++j) example.scene += lines[j] + "\n";
        EXPECT_LT(j, lines.size()) << doc << ":" << example.line << ": scene block is not closed";
        examples.push_back(example);
        i = j;
    }
    return examples;
}

// Every scene shown in the guides renders as written: no error, no warning
// on standard error, no colour-map gap, and a whole picture. The pictures of
// examples/pictures are on the library path, as the guide tells its readers.
TEST(DocsCli, EveryExampleSceneOfTheGuidesRenders) {
    const std::string pictures = (source_dir / "examples" / "pictures").string();
    int count = 0;
    for (const char* doc : {"scene-language.md", "options.md"}) {
        const std::vector<Example> examples = scene_blocks(doc);
        EXPECT_FALSE(examples.empty()) << doc << " shows no example scene";
        for (const Example& example : examples) {
            ++count;
            Trace_Run run;
            run.file("scene.dat", example.scene);
            EXPECT_EQ(run.run({"+ft", "-w32", "-h24", "+iscene.dat", "+l" + pictures}), 0)
                << example.doc << ":" << example.line << "\n" << run.err();
            EXPECT_EQ(run.err(), "") << example.doc << ":" << example.line;
            EXPECT_EQ(run.out().find("No colour for value"), std::string::npos)
                << example.doc << ":" << example.line;
            EXPECT_EQ(run.read("data.tga").size(), 18u + 32 * 24 * 3)
                << example.doc << ":" << example.line;
        }
    }
    EXPECT_GE(count, 10);
}

// Every option letter the program lists without arguments, every output
// format letter, and the letters it leaves out of that list, have their own
// entry in the options guide.
TEST(DocsCli, EveryOptionLetterIsDocumented) {
    Trace_Run run;
    ASSERT_EQ(run.run({}), 1);
    std::set<char> letters = {'j', 't', 'z'};
    std::set<char> formats;
    const std::regex option_line("^    ([a-z])[a-z ]* = ");
    const std::regex format_entry("f([a-z]) - ");
    for (const std::string& line : lines_of(run.out())) {
        std::smatch m;
        if (std::regex_search(line, m, option_line)) letters.insert(m[1].str()[0]);
        for (std::sregex_iterator it(line.begin(), line.end(), format_entry), end; it != end; ++it)
            formats.insert((*it)[1].str()[0]);
    }
    EXPECT_GE(letters.size(), 18u) << run.out();
    EXPECT_GE(formats.size(), 4u) << run.out();

    const std::vector<std::string> doc = lines_of(doc_text("options.md"));
    auto has_line = [&doc](const std::string& start, const std::string& containing) {
        for (const std::string& line : doc)
            if (line.rfind(start, 0) == 0 && line.find(containing) != std::string::npos)
                return true;
        return false;
    };
    for (char letter : letters) {
        const std::string option = std::string("`+") + letter;
        EXPECT_TRUE(has_line("### ", option)) << "no section for option " << letter;
        EXPECT_TRUE(has_line("| " + option, "")) << "option " << letter << " missing from the table";
    }
    for (char format : formats)
        EXPECT_TRUE(has_line(std::string("| `+f") + format + "`", ""))
            << "no table row for output format " << format;
}

// The last section of the scene language guide lists every keyword the
// tokenizer knows, each in backticks.
TEST(DocsCli, EveryKeywordIsListed) {
    const std::string doc = doc_text("scene-language.md");
    const std::size_t list = doc.find("\n## 21. Every keyword\n");
    ASSERT_NE(list, std::string::npos);
    const std::string section = doc.substr(list);
    int words = 0;
    for (const Keyword& row : keyword_table) {
        const std::string text = row.text;
        if (text.empty() || !std::isupper(static_cast<unsigned char>(text[0])) || text == "End of File") continue;
        ++words;
        EXPECT_NE(section.find("`" + text + "`"), std::string::npos) << text << " is not listed";
    }
    EXPECT_GE(words, 100);
}

// The README's table of pictures names every example scene.
TEST(DocsCli, ReadmeShowsEveryExample) {
    const std::string readme = read_file((source_dir / "README.md").string());
    int scenes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source_dir / "examples")) {
        if (entry.path().extension() != ".dat") continue;
        ++scenes;
        const std::string name = entry.path().stem().string();
        EXPECT_NE(readme.find("| `examples/" + name + ".dat` |"), std::string::npos) << name;
        EXPECT_NE(readme.find("(docs/gallery/" + name + ".png)"), std::string::npos) << name;
    }
    EXPECT_GE(scenes, 7);
}

} // namespace
} // namespace orv::testing
