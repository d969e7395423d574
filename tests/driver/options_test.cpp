/*
 * Checks how signed option tokens change an Options record and how that record is printed back.
 * Most tests go through apply(), which feeds the tokens in order to one default record, so a later
 * token meets what earlier ones left there. Two tests pass a whole line to parse_option_line, and
 * the last prints records into memory and compares the text exactly.
 */
#include "core/fatal_error.h"
#include "driver/option_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orv {
namespace {

Options apply(const std::vector<std::string>& tokens) {
    Options opts;
    for (const std::string& t : tokens) parse_option(opts, t);
    return opts;
}

std::string options_line(const Options& opts) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream updates text and size at a flush or close, so the fclose must come before they
    // are read. The buffer is then the caller's to free, once the string has copied it.
    std::FILE* out = open_memstream(&text, &size);
    print_options_in_effect(opts, out);
    std::fclose(out);
    std::string line(text, size);
    std::free(text);
    return line;
}

TEST(Options, ValueLettersIgnoreTheSign) {
    EXPECT_EQ(apply({"+w320"}).screen_width, 320);
    EXPECT_EQ(apply({"-w320"}).screen_width, 320);
    EXPECT_EQ(apply({"-H50"}).screen_height, 50);
    EXPECT_EQ(apply({"+q3", "-q"}).quality, 3); // no number: the value stands
    EXPECT_EQ(apply({"+s12", "+e40"}).first_line, 12);
    EXPECT_EQ(apply({"+s12", "+e40"}).last_line, 40);
    EXPECT_EQ(apply({"-j4"}).thread_count, 4);
    EXPECT_EQ(apply({"+j4", "+j"}).thread_count, 4);
}

TEST(Options, FlagLettersFollowTheSign) {
    struct Case {
        std::string token;
        Option_Flag flag;
    };
    const Case cases[] = {{"c", CONTINUE_TRACE}, {"d", DISPLAY},    {"f", WRITE_FILE},
                          {"p", PROMPT_EXIT},    {"a", ANTIALIAS},  {"z", DEBUG_TRACE},
                          {"x", EXIT_ON_KEY},    {"v", VERBOSE},    {"V", VERBOSE}};
    for (const Case& c : cases) {
        EXPECT_TRUE(apply({"+" + c.token}).has(c.flag)) << c.token;
        // The minus token follows a plus one because, on a flag that is already off, it would pass
        // even if it were ignored.
        EXPECT_FALSE(apply({"+" + c.token, "-" + c.token}).has(c.flag)) << c.token;
    }
}

TEST(Options, AntialiasThreshold) {
    Options bare = apply({"+a"});
    EXPECT_TRUE(bare.has(ANTIALIAS));
    EXPECT_DOUBLE_EQ(bare.antialias_threshold, 0.3);
    Options given = apply({"+a0.1"});
    EXPECT_TRUE(given.has(ANTIALIAS));
    EXPECT_DOUBLE_EQ(given.antialias_threshold, 0.1);
    // The sign governs just the flag; the number is stored either way.
    Options off = apply({"+a", "-a0.1"});
    EXPECT_FALSE(off.has(ANTIALIAS));
    EXPECT_DOUBLE_EQ(off.antialias_threshold, 0.1);
}

TEST(Options, BufferKilobytes) {
    struct Case {
        std::vector<std::string> tokens;
        int bytes;
    };
    // The number counts units of 1024 bytes with a floor of 4096: 2 gives 2048 and is raised, 8
    // gives 8192. A bare letter keeps the size already set.
    const Case cases[] = {
        {{"+b2"}, 4096}, {{"+b8"}, 8192}, {{"+b"}, 4096}, {{"+b8", "+b"}, 8192}, {{"-b0"}, 4096},
    };
    for (const Case& c : cases) EXPECT_EQ(apply(c.tokens).file_buffer_size, c.bytes) << c.tokens[0];
    // 3000000 * 1024 is 3072000000, more than a 32-bit int can hold, so the token must be refused.
    EXPECT_THROW(apply({"+b3000000"}), Fatal_Error);
}

TEST(Options, FormatLetters) {
    // A bare letter picks a default: t for files, 0 for the display. File letters are stored in
    // lower case, display letters in upper case.
    EXPECT_EQ(apply({"+f"}).output_format, 't');
    EXPECT_EQ(apply({"+fD"}).output_format, 'd');
    EXPECT_EQ(apply({"+fq"}).output_format, 'q');
    EXPECT_EQ(apply({"+d"}).display_format, '0');
    EXPECT_EQ(apply({"+dg"}).display_format, 'G');
    EXPECT_EQ(apply({"+d3"}).display_format, '3');
}

TEST(Options, NamesKeepEveryCharacter) {
    std::string long_name(5000, 'n');
    EXPECT_EQ(apply({"+i" + long_name}).input_name, long_name);
    EXPECT_EQ(apply({"+o" + long_name}).output_name, long_name);
    EXPECT_EQ(apply({"+iscene.dat"}).input_name, "scene.dat");
}

TEST(Options, TenLibraryPathsAndNoMore) {
    Options opts;
    for (int i = 0; i < 10; ++i) parse_option(opts, "+l/lib" + std::to_string(i));
    EXPECT_EQ(opts.library_paths.size(), 10u);
    EXPECT_EQ(opts.library_paths[9], "/lib9");
    try {
        parse_option(opts, "+l/one-too-many");
        FAIL() << "an eleventh library path was accepted";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Too many library directories specified\n");
        EXPECT_EQ(e.status(), 1);
    }
}

TEST(Options, LineSplitsAtWhitespaceAndKeepsSignsInsideTokens) {
    Options opts;
    // A sign inside a token does not start a new one, so -0.5 stays a number and +- stays in the
    // name.
    parse_option_line(opts, "  +w320\t-h200\r\n+a-0.5 +ifile+-name\v\f");
    EXPECT_EQ(opts.screen_width, 320);
    EXPECT_EQ(opts.screen_height, 200);
    EXPECT_DOUBLE_EQ(opts.antialias_threshold, -0.5);
    EXPECT_EQ(opts.input_name, "file+-name");
}

TEST(Options, LineRejectsATokenWithoutSign) {
    Options opts;
    try {
        parse_option_line(opts, "w320");
        FAIL() << "accepted a token without sign";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "\nBad default file format.  Offending char: (w), val: 119.\n");
    }
}

TEST(Options, InEffectLine) {
    Options defaults;
    defaults.last_line = 100;
    EXPECT_EQ(options_line(defaults),
              "Options in effect: -c -d -v -f -p -x -a -q9 -w100 -h100 -s0 -e100\n-iobject.dat \n");

    // Flags print with their own sign, number and name letters with a minus whatever sign set
    // them. The buffer size is held in bytes and printed in kilobytes again.
    Options all = apply({"+c", "+d2", "+v", "+fr", "+p", "+x", "+a0.25", "+z", "+b16", "+q5",
                         "+w64", "+h48", "+s2", "+e40", "+iin.dat", "+oout", "+l/a", "+lb"});
    EXPECT_EQ(options_line(all), "Options in effect: +c +d2 +v +fr +p +x +a0.250000 +z -b16 "
                                 "-q5 -w64 -h48 -s2 -e40\n-iin.dat -oout -l/a -lb \n");
}

} // namespace
} // namespace orv
