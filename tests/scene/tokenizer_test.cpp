#include "scene/tokenizer.h"

#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/options.h"

#include "number_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace orv {
namespace {

using namespace std::string_literals;

class Capture : public Message_Sink {
  public:
    void write(Stream stream, const std::string& text) override {
        (stream == Stream::out ? out : err) += text;
    }
    std::string out, err;
};

// One token as "NAME 'text' line", with "=value" for numbers and "#symbol" for
// identifiers.
std::string show(const Token& t) {
    std::string shown = token_name(t.code) + " '"s + t.text + "' " + std::to_string(t.line);
    if (t.code == FLOAT_TOKEN) shown += " =" + format_text("%g", t.value);
    if (t.code == IDENTIFIER_TOKEN) shown += " #" + std::to_string(t.symbol);
    return shown;
}

// One token as "text@file:line", for following tokens across files.
std::string place(const Token& t) {
    return (t.text.empty() ? token_name(t.code) : t.text) + "@"s + t.file_name + ":" +
           std::to_string(t.line);
}

std::string join(const std::vector<Token>& tokens, std::string (*render)(const Token&)) {
    std::string joined;
    for (const Token& t : tokens)
        joined += (joined.empty() ? "" : "; ") + render(t);
    return joined;
}

// Each test reads its scene files from a fresh directory that is also the
// working directory, with its messages captured.
class Tokenizer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string base = (std::filesystem::temp_directory_path() / "orv-tokens-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir_ = base;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        old_paths_ = options().library_paths;
        old_sink_ = set_message_sink(&capture_);
    }
    void TearDown() override {
        close_tokenizer();
        set_message_sink(old_sink_);
        options().library_paths = old_paths_;
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    void write(const std::string& name, const std::string& text) {
        std::filesystem::path parent = std::filesystem::path(name).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        std::ofstream(name, std::ios::binary) << text;
    }

    // The tokens of the scene up to End of File, which must then stay. A fatal
    // error ends the list and is kept in fatal_.
    std::vector<Token> tokenize(const std::string& scene_name = "scene.dat") {
        std::vector<Token> tokens;
        fatal_.reset();
        capture_.out.clear();
        capture_.err.clear();
        try {
            open_tokenizer(scene_name);
            for (get_token(); token().code != END_OF_FILE_TOKEN; get_token())
                tokens.push_back(token());
            const std::string out = capture_.out;
            get_token();
            get_token();
            EXPECT_EQ(token().code, END_OF_FILE_TOKEN);
            EXPECT_EQ(capture_.out, out);
        } catch (const Fatal_Error& error) {
            EXPECT_EQ(error.stream(), Stream::err);
            EXPECT_EQ(error.status(), 1);
            fatal_ = error.message();
        }
        return tokens;
    }

    std::filesystem::path dir_, old_dir_;
    std::vector<std::string> old_paths_;
    Message_Sink* old_sink_ = nullptr;
    Capture capture_;
    std::optional<std::string> fatal_;
};

std::string illegal(int line, const char* hex) {
    return "Error in scene.dat line " + std::to_string(line) +
           "\nIllegal character in input file, value is " + hex + "\n";
}

TEST_F(Tokenizer, TextsGiveTokensWithTheirLinesAndReportIllegalCharacters) {
    struct Case {
        std::string scene;
        std::string tokens;
        std::string err;
    };
    const std::string w39(39, 'w'), n39(39, '9'), s39(39, 's');
    const Case cases[] = {
        {"", "", ""},
        // Numbers: the longest leading part that scans counts; signs are tokens.
        // A number may start with a point, but not right after another number.
        {"2e 1e- 1e+5 3. 1.2.3 .5 1.5e-3 7E2 1.e1 1e5-3 2-3 -4 3x <1>\n",
         "FLOAT '2e' 0 =2; FLOAT '1e-' 0 =1; FLOAT '1e' 0 =1; + '' 0; FLOAT '5' 0 =5; "
         "FLOAT '3.' 0 =3; FLOAT '1.2' 0 =1.2; FLOAT '3' 0 =3; FLOAT '.5' 0 =0.5; "
         "FLOAT '1.5e-3' 0 =0.0015; FLOAT '7E2' 0 =700; FLOAT '1.e1' 0 =10; "
         "FLOAT '1e5-3' 0 =100000; FLOAT '2' 0 =2; - '' 0; FLOAT '3' 0 =3; - '' 0; "
         "FLOAT '4' 0 =4; FLOAT '3' 0 =3; IDENTIFIER 'x' 0 #1; < '' 0; FLOAT '1' 0 =1; > '' 0",
         illegal(0, "2e")},
        {"-.5 <.25 .0e1>.75 1..5 2e.5 . .x a.5\n.",
         "- '' 0; FLOAT '.5' 0 =0.5; < '' 0; FLOAT '.25' 0 =0.25; FLOAT '.0e1' 0 =0; > '' 0; "
         "FLOAT '.75' 0 =0.75; FLOAT '1.' 0 =1; FLOAT '5' 0 =5; FLOAT '2e' 0 =2; FLOAT '5' 0 =5; "
         "IDENTIFIER 'x' 0 #1; IDENTIFIER 'a' 0 #2; FLOAT '.5' 0 =0.5",
         illegal(0, "2e") + illegal(0, "2e") + illegal(0, "2e") + illegal(0, "2e") + illegal(1, "2e")},
        // The end of the file ends a word or a number.
        {"a\nb", "IDENTIFIER 'a' 0 #1; IDENTIFIER 'b' 1 #2", ""},
        {"1.5", "FLOAT '1.5' 0 =1.5", ""},
        {"7e-", "FLOAT '7e-' 0 =7", ""},
        // Words: case matters, both spellings share a code, names keep their numbers.
        {"SPHERE sphere Sphere COLOR COLOUR COLOR_MAP COLOUR_MAP END_COLOUR_MAP _a1 sphere End\n",
         "SPHERE 'SPHERE' 0; IDENTIFIER 'sphere' 0 #1; IDENTIFIER 'Sphere' 0 #2; "
         "COLOR 'COLOR' 0; COLOR 'COLOUR' 0; COLOR_MAP 'COLOR_MAP' 0; COLOR_MAP 'COLOUR_MAP' 0; "
         "END_COLOR_MAP 'END_COLOUR_MAP' 0; IDENTIFIER '_a1' 0 #3; IDENTIFIER 'sphere' 0 #1; "
         "IDENTIFIER 'End' 0 #4",
         ""},
        // The reserved class words keep what the last number or name left.
        {"a 4.5 b FLOAT IDENTIFIER \"s\" STRING\n",
         "IDENTIFIER 'a' 0 #1; FLOAT '4.5' 0 =4.5; IDENTIFIER 'b' 0 #2; FLOAT 'FLOAT' 0 =4.5; "
         "IDENTIFIER 'IDENTIFIER' 0 #2; STRING 's' 0; STRING 'STRING' 0",
         ""},
        // Strings have no escape character.
        {"\"a b\" \"\" \"{x}\\\" 1\n",
         "STRING 'a b' 0; STRING '' 0; STRING '{x}\\' 0; FLOAT '1' 0 =1", ""},
        // A line feed inside a string is not counted.
        {"a\n\"x\ny\"\n\nb\r\n\t c\n",
         "IDENTIFIER 'a' 0 #1; STRING 'x\ny' 1; IDENTIFIER 'b' 3 #2; IDENTIFIER 'c' 4 #3", ""},
        // Comments nest; their line feeds count.
        {"a { b { c } d } e {}{{}}f\n{\n}\ng\n",
         "IDENTIFIER 'a' 0 #1; IDENTIFIER 'e' 0 #2; IDENTIFIER 'f' 0 #3; IDENTIFIER 'g' 3 #4", ""},
        {"! # $ % & ' ( ) * + , - / : ; < = > ? @ [ \\ ] ^ | ~ `\n",
         "! '' 0; # '' 0; $ '' 0; % '' 0; & '' 0; ' '' 0; ( '' 0; ) '' 0; * '' 0; + '' 0; "
         ", '' 0; - '' 0; / '' 0; : '' 0; ; '' 0; < '' 0; = '' 0; > '' 0; ? '' 0; @ '' 0; "
         "[ '' 0; \\ '' 0; ] '' 0; ^ '' 0; | '' 0; ~ '' 0; ` '' 0",
         ""},
        // NUL and control-Z are ignored; other odd bytes are reported and skipped.
        {"a\0b\x1a\v\fc\n\x01.}\x7f\x80\xff d\n"s,
         "IDENTIFIER 'a' 0 #1; IDENTIFIER 'b' 0 #2; IDENTIFIER 'c' 0 #3; IDENTIFIER 'd' 1 #4",
         illegal(1, "01") + illegal(1, "2e") + illegal(1, "7d") + illegal(1, "7f") +
             illegal(1, "80") + illegal(1, "ff")},
        {w39 + " " + n39 + " \"" + s39 + "\"\n",
         "IDENTIFIER '" + w39 + "' 0 #1; FLOAT '" + n39 + "' 0 =1e+39; STRING '" + s39 + "' 0", ""},
    };
    for (const Case& c : cases) {
        write("scene.dat", c.scene);
        EXPECT_EQ(join(tokenize(), show), c.tokens) << c.scene;
        EXPECT_EQ(fatal_.value_or(""), "") << c.scene;
        EXPECT_EQ(capture_.err, c.err) << c.scene;
        EXPECT_EQ(capture_.out, "\n") << c.scene;
    }
}

TEST_F(Tokenizer, BadTextsEndTheRunWithTheirMessage) {
    struct Case {
        std::optional<std::string> scene; // none: there is no scene file
        std::string message;
    };
    const Case cases[] = {
        {std::nullopt, "Cannot open input file\nscene.dat: No such file or directory\n"},
        {"INCLUDE \n", "Error in scene.dat line 1\nExpecting a string after INCLUDE\n\n\n"},
        {"a\nINCLUDE b.dat\n", "Error in scene.dat line 1\nExpecting a string after INCLUDE\n\n\n"},
        {"INCLUDE \"nowhere.dat\"\n", "Cannot open include file: nowhere.dat\n"},
        {"a { b { c }\nd\n", "Error in scene.dat line 2\nNo closing comment found\n\n"},
        {"\n" + std::string(40, 'w') + "\n", "Error in scene.dat line 1\nString too long\n\n"},
        {std::string(40, '9') + "\n", "Error in scene.dat line 0\nString too long\n\n"},
        {"\"" + std::string(2000, 's') + "\n" + std::string(2095, 's') + "\"\n",
         "Error in scene.dat line 0\nString too long\n\n"},
        {"a \"b\nc", "Error in scene.dat line 0\nNo end quote for string\n\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove("scene.dat");
        if (c.scene) write("scene.dat", *c.scene);
        tokenize();
        EXPECT_EQ(fatal_.value_or("no error"), c.message) << c.scene.value_or("");
    }
}

TEST_F(Tokenizer, SymbolTableNumbersAtMost499Names) {
    std::string scene;
    for (int i = 1; i <= 499; ++i)
        scene += "n" + std::to_string(i) + " ";
    write("scene.dat", scene + "n1 n500 ");
    std::vector<Token> tokens = tokenize();
    ASSERT_EQ(tokens.size(), 500u);
    EXPECT_EQ(show(tokens[498]), "IDENTIFIER 'n499' 0 #499");
    EXPECT_EQ(show(tokens[499]), "IDENTIFIER 'n1' 0 #1");
    EXPECT_EQ(fatal_.value_or("no error"), "\nToo many symbols\n");
}

// Keywords and names are found by hashing; the codes and numbers must be those
// of a search of the keyword table in row order and of the names in order of
// first use.
TEST_F(Tokenizer, WordsGetTheCodesAndNumbersOfASearchInOrder) {
    auto is_word = [](const std::string& text) {
        if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
            return false;
        for (char c : text)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        return true;
    };
    // Every keyword and words close to one: other case, one more or one less
    // character; names drawn from a few letters, so that they repeat.
    std::vector<std::string> words;
    for (const Keyword& row : keyword_table) {
        const std::string text = row.text;
        if (!is_word(text)) continue;
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& w : {text, lower, text + "1", text.substr(0, text.size() - 1), text})
            // INCLUDE itself would read a file.
            if (is_word(w) && w != "INCLUDE") words.push_back(w);
    }
    std::mt19937 random(99);
    const std::string letters = "abAB_9";
    for (int i = 0; i < 3000; ++i) {
        std::string name(1, "abAB_"[random() % 5]);
        if (random() % 2) name += letters[random() % letters.size()];
        words.push_back(name);
    }
    // And enough longer names to come close to a full table.
    for (int i = 0; i < 2 * 140; ++i) words.push_back("v" + std::to_string(i % 140));
    std::shuffle(words.begin(), words.end(), random);

    // The model: the first row with the text, else the name's place in the
    // list of names met so far. The word IDENTIFIER keeps the last number.
    std::vector<std::string> names;
    struct Expected {
        int code;
        int symbol;
    };
    std::vector<Expected> expected;
    std::string scene;
    int last_symbol = 0;
    for (const std::string& w : words) {
        Expected e{-1, last_symbol};
        for (const Keyword& row : keyword_table)
            if (w == row.text) {
                e.code = row.code;
                break;
            }
        if (e.code < 0) {
            std::size_t n = 0;
            while (n < names.size() && names[n] != w) ++n;
            if (n == names.size()) names.push_back(w);
            e = {IDENTIFIER_TOKEN, static_cast<int>(n + 1)};
            last_symbol = e.symbol;
        }
        expected.push_back(e);
        scene += w + (random() % 3 ? " " : "\n");
    }
    ASSERT_GT(names.size(), 480u);
    ASSERT_LT(names.size(), MAX_SYMBOLS);

    write("scene.dat", scene);
    const std::vector<Token> tokens = tokenize();
    ASSERT_EQ(tokens.size(), expected.size());
    EXPECT_FALSE(fatal_);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        ASSERT_EQ(tokens[i].code, expected[i].code) << tokens[i].text;
        if (expected[i].code == IDENTIFIER_TOKEN) {
            ASSERT_EQ(tokens[i].symbol, expected[i].symbol) << tokens[i].text;
        }
    }
}

// A number token has the value that scanning its text with "%lf" gives, bit
// for bit, also in the rounding mode of a render.
TEST_F(Tokenizer, NumbersHaveTheValueTheScanGives) {
    std::mt19937 random(5);
    std::vector<std::string> texts;
    std::string scene;
    for (int i = 0; i < 20000; ++i) {
        texts.push_back(number_text(random));
        scene += texts.back() + (random() % 4 ? " " : "\n");
    }
    write("scene.dat", scene);
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO}) {
        const Rounding rounding(mode);
        const std::vector<Token> tokens = tokenize();
        EXPECT_FALSE(fatal_);
        ASSERT_EQ(tokens.size(), texts.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            ASSERT_EQ(tokens[i].code, FLOAT_TOKEN) << texts[i];
            ASSERT_EQ(tokens[i].text, texts[i]);
            double scanned = 0.0;
            ASSERT_EQ(std::sscanf(texts[i].c_str(), "%lf", &scanned), 1);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(tokens[i].value),
                      std::bit_cast<std::uint64_t>(scanned))
                << texts[i] << " rounding mode " << mode;
        }
    }
}

// A file is read in large pieces; a token, a run of white space or a
// comment that crosses from one piece to the next reads as anywhere else.
TEST_F(Tokenizer, TokensReadTheSameWhereverTheyStandInTheFile) {
    const std::string w39(39, 'w');
    const std::string text = "a1 12.5e-3\r\n .5 1.2.3\n\n" + w39 + " 7e--1-x { c \n} \"s\nt\" <3.>\n";
    write("scene.dat", text);
    const std::vector<Token> alone = tokenize();
    const std::string err_alone = capture_.err;
    ASSERT_FALSE(fatal_);
    ASSERT_EQ(alone.size(), 12u);
    auto same = [](const Token& a, const Token& b) {
        return a.code == b.code && a.text == b.text && a.line == b.line &&
               a.file_name == b.file_name && std::bit_cast<std::uint64_t>(a.value) ==
               std::bit_cast<std::uint64_t>(b.value) && a.symbol == b.symbol;
    };
    for (std::size_t piece : {std::size_t{1} << 16, std::size_t{1} << 17}) {
        for (std::size_t before = piece - 70; before < piece + 5; ++before) {
            // A comment without line feeds moves the text along.
            write("scene.dat", "{" + std::string(before - 2, ' ') + "}" + text);
            const std::vector<Token> moved = tokenize();
            ASSERT_FALSE(fatal_) << before;
            ASSERT_EQ(moved.size(), alone.size()) << before;
            for (std::size_t i = 0; i < moved.size(); ++i)
                ASSERT_TRUE(same(moved[i], alone[i])) << before << ": " << moved[i].text;
            ASSERT_EQ(capture_.err, err_alone) << before;
        }
    }
    // A word one character too long fails wherever its last character is.
    for (std::size_t before = (1 << 16) - 45; before < (1 << 16) + 2; ++before) {
        write("scene.dat", "{" + std::string(before - 2, ' ') + "}\n\n" + w39 + "w\n");
        tokenize();
        ASSERT_EQ(fatal_.value_or("no error"), "Error in scene.dat line 2\nString too long\n\n")
            << before;
    }
}

TEST_F(Tokenizer, NineNestedIncludesWorkAndTheTenthFails) {
    write("scene.dat", "INCLUDE \"inc1.dat\" top\n");
    for (int i = 1; i < 9; ++i)
        write("inc" + std::to_string(i) + ".dat",
              "INCLUDE \"inc" + std::to_string(i + 1) + ".dat\"\nt" + std::to_string(i) + "\n");
    write("inc9.dat", "deep\n");
    EXPECT_EQ(join(tokenize(), place),
              "deep@inc9.dat:0; t8@inc8.dat:1; t7@inc7.dat:1; t6@inc6.dat:1; t5@inc5.dat:1; "
              "t4@inc4.dat:1; t3@inc3.dat:1; t2@inc2.dat:1; t1@inc1.dat:1; top@scene.dat:0");
    EXPECT_FALSE(fatal_);

    write("inc9.dat", "\nINCLUDE \"inc10.dat\"\n");
    write("inc10.dat", "x\n");
    tokenize();
    EXPECT_EQ(fatal_.value_or("no error"),
              "Error in inc9.dat line 1\nToo many nested include files\n\n\n");
}

TEST_F(Tokenizer, IncludeEndingInsideAStatementContinuesInTheIncludingFile) {
    write("scene.dat", "SPHERE <1\nINCLUDE \"rest.dat\" 3>\nEND_SPHERE\n");
    write("rest.dat", "\n2\n");
    EXPECT_EQ(join(tokenize(), place), "SPHERE@scene.dat:0; <@scene.dat:0; 1@scene.dat:0; "
                                       "2@rest.dat:1; 3@scene.dat:1; >@scene.dat:1; "
                                       "END_SPHERE@scene.dat:2");
}

TEST_F(Tokenizer, IncludesOneAfterAnotherAreUnlimited) {
    std::string scene;
    for (int i = 0; i < 12; ++i)
        scene += "INCLUDE \"one.dat\"\n";
    write("scene.dat", scene);
    write("one.dat", "x\n");
    EXPECT_EQ(tokenize().size(), 12u);
    EXPECT_FALSE(fatal_);
}

TEST_F(Tokenizer, FilesAreFoundThroughTheLibraryPaths) {
    options().library_paths = {(dir_ / "none").string(), (dir_ / "lib").string()};
    write("lib/main.dat", "a INCLUDE \"inc.dat\" c\n");
    write("lib/inc.dat", "b\n");
    EXPECT_EQ(join(tokenize("main.dat"), place), "a@main.dat:0; b@inc.dat:0; c@main.dat:0");
}

TEST_F(Tokenizer, UngetTwiceKeepsOneToken) {
    write("scene.dat", "a b\n");
    open_tokenizer("scene.dat");
    get_token();
    unget_token();
    unget_token();
    get_token();
    EXPECT_EQ(token().text, "a");
    get_token();
    EXPECT_EQ(token().text, "b");
}

TEST_F(Tokenizer, ProgressDotEvery1001TokensAnd79DotsToALine) {
    // The INCLUDE, its string and a token given back are not counted.
    std::string scene = "INCLUDE \"one.dat\" ";
    for (int i = 1; i < 80 * 1001; ++i)
        scene += "x ";
    write("scene.dat", scene);
    write("one.dat", "1\n");

    open_tokenizer("scene.dat");
    std::vector<int> dot_at;
    int count = 0;
    for (get_token(); token().code != END_OF_FILE_TOKEN; get_token()) {
        if (++count == 1) {
            unget_token();
            get_token();
        }
        if (capture_.out.size() > dot_at.size() + dot_at.size() / 79) dot_at.push_back(count);
    }
    ASSERT_EQ(dot_at.size(), 80u);
    for (std::size_t i = 0; i < dot_at.size(); ++i)
        EXPECT_EQ(dot_at[i], 1001 * int(i + 1));
    EXPECT_EQ(capture_.out, std::string(79, '.') + "\n.\n");
}

TEST_F(Tokenizer, TokenNamesComeFromTheFirstRowOfACode) {
    struct Case {
        int code;
        int number;
        std::string name;
    };
    const Case cases[] = {
        {AGATE_TOKEN, 0, "AGATE"},
        {AMPERSAND_TOKEN, 4, "&"},
        {BAR_TOKEN, 8, "|"},
        {17, 17, ""},
        {COLOUR_TOKEN, 18, "COLOR"},
        {19, 19, ""},
        {COLOUR_MAP_TOKEN, 20, "COLOR_MAP"},
        {34, 34, ""},
        {END_COLOUR_MAP_TOKEN, 35, "END_COLOR_MAP"},
        {END_OF_FILE_TOKEN, 41, "End of File"},
        {FLOAT_TOKEN, 56, "FLOAT"},
        {IDENTIFIER_TOKEN, 65, "IDENTIFIER"},
        {INCLUDE_TOKEN, 68, "INCLUDE"},
        {STRING_TOKEN, 119, "STRING"},
        {TILDE_TOKEN, 121, "~"},
        {WRINKLES_TOKEN, 131, "WRINKLES"},
        {TOKEN_CODES, 132, ""},
        {-1, -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, c.number);
        EXPECT_EQ(token_name(c.code), c.name) << c.number;
    }
}

} // namespace
} // namespace orv
