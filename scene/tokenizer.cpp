#include "scene/tokenizer.h"

#include "core/fatal_error.h"
#include "core/file_errors.h"
#include "core/library_path.h"
#include "core/messages.h"
#include "scene/error_reports.h"
#include "scene/name_index.h"
#include "scene/number_text.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace orv {

constexpr std::array<Keyword, KEYWORD_ROWS> keyword_table = {{
    {AGATE_TOKEN, "AGATE"},
    {ALL_TOKEN, "ALL"},
    {ALPHA_TOKEN, "ALPHA"},
    {AMBIENT_TOKEN, "AMBIENT"},
    {AMPERSAND_TOKEN, "&"},
    {AT_TOKEN, "@"},
    {BACK_QUOTE_TOKEN, "`"},
    {BACK_SLASH_TOKEN, "\\"},
    {BAR_TOKEN, "|"},
    {BLUE_TOKEN, "BLUE"},
    {BRILLIANCE_TOKEN, "BRILLIANCE"},
    {BOZO_TOKEN, "BOZO"},
    {BOUNDED_BY_TOKEN, "BOUNDED_BY"},
    {BUMPS_TOKEN, "BUMPS"},
    {CHECKER_TOKEN, "CHECKER"},
    {CHECKER_TEXTURE_TOKEN, "CHECKER_TEXTURE"},
    {COLON_TOKEN, ":"},
    {COLOUR_TOKEN, "COLOR"},
    {COLOUR_TOKEN, "COLOUR"},
    {COLOUR_MAP_TOKEN, "COLOR_MAP"},
    {COLOUR_MAP_TOKEN, "COLOUR_MAP"},
    {COMMA_TOKEN, ","},
    {COMPOSITE_TOKEN, "COMPOSITE"},
    {CONCENTRATION_TOKEN, "CONCENTRATION"},
    {DASH_TOKEN, "-"},
    {DECLARE_TOKEN, "DECLARE"},
    {DENTS_TOKEN, "DENTS"},
    {DIFFERENCE_TOKEN, "DIFFERENCE"},
    {DIFFUSE_TOKEN, "DIFFUSE"},
    {DIRECTION_TOKEN, "DIRECTION"},
    {DOLLAR_TOKEN, "$"},
    {DUMP_TOKEN, "DUMP"},
    {END_BOUND_TOKEN, "END_BOUND"},
    {END_CHECKER_TEXTURE_TOKEN, "END_CHECKER_TEXTURE"},
    {END_COLOUR_MAP_TOKEN, "END_COLOR_MAP"},
    {END_COLOUR_MAP_TOKEN, "END_COLOUR_MAP"},
    {END_COMPOSITE_TOKEN, "END_COMPOSITE"},
    {END_DIFFERENCE_TOKEN, "END_DIFFERENCE"},
    {END_FOG_TOKEN, "END_FOG"},
    {END_INTERSECTION_TOKEN, "END_INTERSECTION"},
    {END_OBJECT_TOKEN, "END_OBJECT"},
    {END_OF_FILE_TOKEN, "End of File"},
    {END_PLANE_TOKEN, "END_PLANE"},
    {END_POINTS_TOKEN, "END_POINTS"},
    {END_POLYGON_TOKEN, "END_POLYGON"},
    {END_QUADRIC_TOKEN, "END_QUADRIC"},
    {END_QUARTIC_TOKEN, "END_QUARTIC"},
    {END_SHAPE_TOKEN, "END_SHAPE"},
    {END_SMOOTH_TRIANGLE_TOKEN, "END_SMOOTH_TRIANGLE"},
    {END_SPHERE_TOKEN, "END_SPHERE"},
    {END_TEXTURE_TOKEN, "END_TEXTURE"},
    {END_TRIANGLE_TOKEN, "END_TRIANGLE"},
    {END_UNION_TOKEN, "END_UNION"},
    {END_VIEW_POINT_TOKEN, "END_VIEW_POINT"},
    {EQUALS_TOKEN, "="},
    {EXCLAMATION_TOKEN, "!"},
    {FLOAT_TOKEN, "FLOAT"},
    {FOG_TOKEN, "FOG"},
    {FREQUENCY_TOKEN, "FREQUENCY"},
    {GIF_TOKEN, "GIF"},
    {GRADIENT_TOKEN, "GRADIENT"},
    {GRANITE_TOKEN, "GRANITE"},
    {GREEN_TOKEN, "GREEN"},
    {HASH_TOKEN, "#"},
    {HAT_TOKEN, "^"},
    {IDENTIFIER_TOKEN, "IDENTIFIER"},
    {IFF_TOKEN, "IFF"},
    {IMAGEMAP_TOKEN, "IMAGEMAP"},
    {INCLUDE_TOKEN, "INCLUDE"},
    {INTERSECTION_TOKEN, "INTERSECTION"},
    {INVERSE_TOKEN, "INVERSE"},
    {IOR_TOKEN, "IOR"},
    {LEFT_ANGLE_TOKEN, "<"},
    {LEFT_PAREN_TOKEN, "("},
    {LEFT_SQUARE_TOKEN, "["},
    {LIGHT_SOURCE_TOKEN, "LIGHT_SOURCE"},
    {LOCATION_TOKEN, "LOCATION"},
    {LOOK_AT_TOKEN, "LOOK_AT"},
    {MARBLE_TOKEN, "MARBLE"},
    {METALLIC_TOKEN, "METALLIC"},
    {OBJECT_TOKEN, "OBJECT"},
    {ONCE_TOKEN, "ONCE"},
    {PERCENT_TOKEN, "%"},
    {PHASE_TOKEN, "PHASE"},
    {PHONG_TOKEN, "PHONG"},
    {PHONGSIZE_TOKEN, "PHONGSIZE"},
    {PLANE_TOKEN, "PLANE"},
    {PLUS_TOKEN, "+"},
    {POINTS_TOKEN, "POINTS"},
    {POINT_AT_TOKEN, "POINT_AT"},
    {POLYGON_TOKEN, "POLYGON"},
    {QUADRIC_TOKEN, "QUADRIC"},
    {QUARTIC_TOKEN, "QUARTIC"},
    {QUESTION_TOKEN, "?"},
    {RAW_TOKEN, "RAW"},
    {RED_TOKEN, "RED"},
    {REFLECTION_TOKEN, "REFLECTION"},
    {REFRACTION_TOKEN, "REFRACTION"},
    {REVOLVE_TOKEN, "REVOLVE"},
    {RIGHT_TOKEN, "RIGHT"},
    {RIGHT_ANGLE_TOKEN, ">"},
    {RIGHT_PAREN_TOKEN, ")"},
    {RIGHT_SQUARE_TOKEN, "]"},
    {RIPPLES_TOKEN, "RIPPLES"},
    {ROTATE_TOKEN, "ROTATE"},
    {ROUGHNESS_TOKEN, "ROUGHNESS"},
    {SCALE_TOKEN, "SCALE"},
    {SEMI_COLON_TOKEN, ";"},
    {SHAPE_TOKEN, "SHAPE"},
    {SINGLE_QUOTE_TOKEN, "'"},
    {SIZE_TOKEN, "SIZE"},
    {SKY_TOKEN, "SKY"},
    {SLASH_TOKEN, "/"},
    {SMOOTH_TRIANGLE_TOKEN, "SMOOTH_TRIANGLE"},
    {SPECULAR_TOKEN, "SPECULAR"},
    {SPHERE_TOKEN, "SPHERE"},
    {SPOTLIGHT_TOKEN, "SPOTLIGHT"},
    {SPOTTED_TOKEN, "SPOTTED"},
    {STAR_TOKEN, "*"},
    {STRING_TOKEN, "STRING"},
    {TEXTURE_TOKEN, "TEXTURE"},
    {TILDE_TOKEN, "~"},
    {TILE2_TOKEN, "TILE2"},
    {TRANSLATE_TOKEN, "TRANSLATE"},
    {TRIANGLE_TOKEN, "TRIANGLE"},
    {TURBULENCE_TOKEN, "TURBULENCE"},
    {UNION_TOKEN, "UNION"},
    {UP_TOKEN, "UP"},
    {VIEW_POINT_TOKEN, "VIEW_POINT"},
    {WAVES_TOKEN, "WAVES"},
    {WOOD_TOKEN, "WOOD"},
    {WRINKLES_TOKEN, "WRINKLES"},
}};
static_assert(keyword_table.back().code == WRINKLES_TOKEN, "a keyword row is missing");

namespace {

constexpr int TOKENS_PER_DOT = 1001;
constexpr int DOTS_PER_LINE = 79;
constexpr int CONTROL_Z = 26;

// The keyword texts with their lengths.
constexpr std::array<std::string_view, KEYWORD_ROWS> keyword_texts = [] {
    std::array<std::string_view, KEYWORD_ROWS> texts;
    for (std::size_t row = 0; row < KEYWORD_ROWS; ++row)
        texts[row] = keyword_table[row].text;
    return texts;
}();

// Keywords are found through a table built once, at compile time; a text that
// two rows share is found at its first row, as a search in row order finds it.
constexpr std::size_t KEYWORD_SLOTS = 512;
constexpr Name_Index<KEYWORD_SLOTS> keyword_index = [] {
    Name_Index<KEYWORD_SLOTS> index;
    for (std::size_t row = 0; row < KEYWORD_ROWS; ++row) {
        const std::string_view text = keyword_texts[row];
        const std::uint32_t hash = name_hash(text);
        const auto same = [text](int r) { return text == keyword_texts[r]; };
        if (index.find(hash, same) == index.NO_ROW) index.enter(hash, static_cast<int>(row));
    }
    return index;
}();

// The token code of each character that is a token of its own, or -1.
constexpr std::array<std::int8_t, 256> punctuation_codes = [] {
    std::array<std::int8_t, 256> codes{};
    codes.fill(-1);
    // Searched from the last row, so that the first row with the text wins.
    for (std::size_t row = KEYWORD_ROWS; row-- > 0;) {
        const char* text = keyword_table[row].text;
        if (text[0] != '\0' && text[1] == '\0')
            codes[static_cast<unsigned char>(text[0])] =
                static_cast<std::int8_t>(keyword_table[row].code);
    }
    return codes;
}();

// Twice the most names the symbol table holds, so searches stay short.
constexpr std::size_t SYMBOL_SLOTS = 1024;
static_assert(SYMBOL_SLOTS >= 2 * MAX_SYMBOLS, "the symbol index is too small");

// Standard input is read, never closed.
struct File_Closer {
    void operator()(std::FILE* file) const {
        if (file != stdin) std::fclose(file);
    }
};

// A file is read a block at a time through its descriptor, not through the
// stream's own buffer: a read takes what is there (a line typed at a
// terminal, what a pipe holds) without waiting for a whole block.
constexpr std::size_t READ_BLOCK = 64 * 1024;

struct Input_File {
    std::unique_ptr<std::FILE, File_Closer> stream;
    std::string name;
    int line = 0;
    bool included = false;
    std::unique_ptr<char[]> block;
    const char* next = nullptr; // the next character of the block to read
    const char* end = nullptr;  // the end of what the block holds
    bool ended = false;         // the end of the file was read; it stays there
};

// All state of the one tokenization of a run. The default is the closed state,
// in which get_token keeps End of File.
struct Tokenizer_State {
    Token token;
    std::vector<Input_File> include_stack; // front: the scene file; back: the one being read
    std::vector<std::string> symbol_table; // slot 0 unused
    Name_Index<SYMBOL_SLOTS> symbol_index; // rows of symbol_table
    bool pushed_back = false;
    bool at_end = true;
    // The character just read ended a number and is a "." (as in 1.2.3), which
    // starts no number of its own.
    bool point_after_number = false;
    // The token's file name is that of the file being read, unchanged since it
    // was copied, so the next token of the file need not copy it again.
    bool file_name_current = false;
    int tokens_since_dot = 0;
    int dots_on_line = 0;
};

Tokenizer_State tokenizer;

// What each byte can be, looked up once per character.
enum Character_Class : std::uint8_t {
    DIGIT = 1,
    LETTER = 2, // A-Z, a-z and "_", which start a word
    WHITE_SPACE = 4,
};

constexpr std::array<std::uint8_t, 256> character_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = '0'; c <= '9'; ++c) classes[c] = DIGIT;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = LETTER;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = LETTER;
    classes['_'] = LETTER;
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] = WHITE_SPACE;
    return classes;
}();

// c is a byte or EOF, which is of no class.
bool in_class(int c, unsigned classes) {
    return c >= 0 && (character_classes[static_cast<unsigned char>(c)] & classes) != 0;
}

bool is_digit(int c) {
    return in_class(c, DIGIT);
}

bool is_word_start(int c) {
    return in_class(c, LETTER);
}

bool is_word_char(int c) {
    return in_class(c, LETTER | DIGIT);
}

bool is_white_space(int c) {
    return in_class(c, WHITE_SPACE);
}

Input_File& current_file() {
    return tokenizer.include_stack.back();
}

// Reads the next block of the file; false at its end. A failed read ends the run.
bool refill(Input_File& file) {
    if (file.ended) return false;
    if (!file.block) file.block = std::make_unique_for_overwrite<char[]>(READ_BLOCK);
    const int descriptor = fileno(file.stream.get());
    for (;;) {
        const ssize_t got = read(descriptor, file.block.get(), READ_BLOCK);
        if (got > 0) {
            file.next = file.block.get();
            file.end = file.next + got;
            return true;
        }
        if (got == 0) {
            file.ended = true;
            return false;
        }
        if (errno != EINTR) throw read_error(file.included ? "include" : "input", file.name, errno);
    }
}

// The next character, or EOF at the end of the file.
inline int read_char(Input_File& file) {
    if (file.next == file.end && !refill(file)) return EOF;
    return static_cast<unsigned char>(*file.next++);
}

// Gives back the character that read_char has just returned (not EOF); it is
// still in the block.
inline void unread_char(Input_File& file) {
    --file.next;
}

// Returns the first character that is not white space, or EOF.
int skip_white_space(Input_File& file) {
    for (;;) {
        const char* p = file.next;
        for (; p != file.end; ++p) {
            const int c = static_cast<unsigned char>(*p);
            if (!is_white_space(c)) {
                file.next = p + 1;
                return c;
            }
            if (c == '\n') ++file.line;
        }
        file.next = p;
        if (!refill(file)) return EOF;
    }
}

// Adds a character to the token's text, which must leave room for its
// terminating byte and one more: the 40th character of a word or number is
// refused. A string holds a file name, which may be as long as a path may be.
inline void collect(int c, std::size_t limit = MAX_TOKEN_TEXT) {
    std::string& text = tokenizer.token.text;
    if (text.size() + 2 >= limit) token_error("String too long");
    text.push_back(static_cast<char>(c));
}

// Adds the characters of the block from start up to end to a word or number,
// as collect would one by one, and reads on from end.
void collect_run(Input_File& file, const char* start, const char* end) {
    std::string& text = tokenizer.token.text;
    const std::size_t count = static_cast<std::size_t>(end - start);
    if (text.size() + count + 2 > MAX_TOKEN_TEXT) token_error("String too long");
    text.append(start, count);
    file.next = end;
}

// Digits (or a "." and digits), one ".", then an exponent of digits and minus
// signs in any order; the scan keeps the longest leading part that is a
// number. The end of the file ends a number as any other character does.
void read_number(Input_File& file, int first) {
    enum { INTEGER, FRACTION, EXPONENT } state = first == '.' ? FRACTION : INTEGER;
    // Each run of the block that belongs to the number is taken at once. A
    // first digit was just read from the block and is still there; a first
    // point was followed by a look at the next character, which may have read
    // the next block.
    const char* start = file.next - 1;
    if (first == '.') {
        collect(first);
        start = file.next;
    }
    for (bool ended = false; !ended; start = file.next) {
        const char* p = file.next;
        for (; p != file.end; ++p) {
            const int c = static_cast<unsigned char>(*p);
            if (is_digit(c) || (state == EXPONENT && c == '-')) continue;
            if (state == INTEGER && c == '.') {
                state = FRACTION;
            } else if (state != EXPONENT && (c == 'e' || c == 'E')) {
                state = EXPONENT;
            } else {
                tokenizer.point_after_number = c == '.';
                ended = true;
                break;
            }
        }
        collect_run(file, start, p);
        if (!ended && !refill(file)) break;
    }
    Token& t = tokenizer.token;
    number_value(t.text.c_str(), t.text.size(), t.value);
    t.code = FLOAT_TOKEN;
}

int keyword_code(std::string_view text) {
    const int row =
        keyword_index.find(name_hash(text), [text](int r) { return text == keyword_texts[r]; });
    return row == keyword_index.NO_ROW ? -1 : keyword_table[row].code;
}

// The number of the name, numbered in order of first use.
int symbol_number(std::string_view name) {
    std::vector<std::string>& symbols = tokenizer.symbol_table;
    const std::uint32_t hash = name_hash(name);
    const int found =
        tokenizer.symbol_index.find(hash, [&](int row) { return symbols[row] == name; });
    if (found != tokenizer.symbol_index.NO_ROW) return found;
    if (symbols.size() == MAX_SYMBOLS) throw Fatal_Error("\nToo many symbols\n");
    try {
        symbols.emplace_back(name);
    } catch (const std::bad_alloc&) {
        token_error("Cannot allocate space for identifier");
    }
    const int number = static_cast<int>(symbols.size() - 1);
    tokenizer.symbol_index.enter(hash, number);
    return number;
}

// Letters, digits and "_"; the end of the file ends a word.
// The first character was just read from the block and is still there.
void read_word(Input_File& file) {
    for (const char* start = file.next - 1;; start = file.next) {
        const char* p = file.next;
        while (p != file.end && is_word_char(static_cast<unsigned char>(*p))) ++p;
        collect_run(file, start, p);
        if (p != file.end || !refill(file)) break;
    }
    Token& t = tokenizer.token;
    int code = keyword_code(t.text);
    if (code >= 0) {
        t.code = code;
    } else {
        t.code = IDENTIFIER_TOKEN;
        t.symbol = symbol_number(t.text);
    }
}

// After the opening quote: everything up to the closing quote, line feeds
// included and not counted.
void read_string(Input_File& file) {
    for (;;) {
        int c = read_char(file);
        if (c == EOF) token_error("No end quote for string");
        if (c == '"') break;
        collect(c, MAX_STRING_TEXT);
    }
    tokenizer.token.code = STRING_TOKEN;
}

// After the opening brace; comments nest.
void skip_comment(Input_File& file) {
    int depth = 1;
    while (depth > 0) {
        int c = read_char(file);
        if (c == EOF) token_error("No closing comment found");
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == '\n') ++file.line;
    }
}

// After the word INCLUDE: its string names the file that is read next.
void read_include() {
    Input_File& file = current_file();
    if (skip_white_space(file) != '"') token_error("Expecting a string after INCLUDE\n");
    tokenizer.token.text.clear();
    read_string(file);
    if (tokenizer.include_stack.size() == MAX_INCLUDE_DEPTH)
        token_error("Too many nested include files\n");

    const std::string& name = tokenizer.token.text;
    Input_File included;
    included.included = true;
    try {
        included.name = name;
    } catch (const std::bad_alloc&) {
        throw Fatal_Error(format_text("Out of memory opening include file: %s\n", name.c_str()));
    }
    included.stream.reset(open_on_library_path(name, "r"));
    if (!included.stream)
        throw Fatal_Error(format_text("Cannot open include file: %s\n", name.c_str()));
    tokenizer.include_stack.push_back(std::move(included));
    tokenizer.file_name_current = false;
}

// Whether a "." read here starts a number: a digit follows, and the "." does
// not stand right after a number.
bool point_starts_number(Input_File& file, bool after_number) {
    if (after_number) return false;
    const int next = read_char(file);
    if (next != EOF) unread_char(file);
    return is_digit(next);
}

// Dispatches on the first character of a token; false when it made none.
bool read_token(Input_File& file, int c) {
    Token& t = tokenizer.token;
    const bool after_number = tokenizer.point_after_number;
    tokenizer.point_after_number = false;
    if (c == '\0' || c == '\r' || c == CONTROL_Z) return false;
    if (c == '\n') {
        ++file.line;
        return false;
    }
    if (c == '{') {
        skip_comment(file);
        return false;
    }
    if (is_digit(c) || (c == '.' && point_starts_number(file, after_number))) {
        read_number(file, c);
    } else if (is_word_start(c)) {
        read_word(file);
    } else if (c == '"') {
        read_string(file);
    } else if (int code = punctuation_codes[static_cast<unsigned char>(c)]; code >= 0) {
        t.code = code;
    } else {
        print_message(Stream::err,
                      "Error in %s line %d\nIllegal character in input file, value is %02x\n",
                      file.name.c_str(), file.line, c);
        return false;
    }
    return true;
}

void count_for_progress() {
    if (++tokenizer.tokens_since_dot < TOKENS_PER_DOT) return;
    tokenizer.tokens_since_dot = 0;
    print_message(Stream::out, ".");
    std::fflush(stdout);
    if (++tokenizer.dots_on_line < DOTS_PER_LINE) return;
    tokenizer.dots_on_line = 0;
    print_message(Stream::out, "\n");
}

} // namespace

void open_tokenizer(const std::string& file_name) {
    // A fresh state also closes whatever an earlier tokenization left open.
    tokenizer = Tokenizer_State{};
    std::unique_ptr<std::FILE, File_Closer> stream;
    std::string name = file_name;
    if (file_name == STANDARD_INPUT_OPTION) {
        // Its includes are found from the current folder, as any name is first.
        stream.reset(stdin);
        name = STANDARD_INPUT_NAME;
        set_scene_folder("");
    } else {
        Found_File found = find_on_library_path(file_name, "r");
        if (!found.stream)
            throw Fatal_Error("Cannot open input file\n" + file_reason(file_name, found.error));
        stream.reset(found.stream);
        set_scene_folder(folder_of(found.path));
    }
    try {
        tokenizer.symbol_table.reserve(MAX_SYMBOLS);
        tokenizer.symbol_table.emplace_back();
    } catch (const std::bad_alloc&) {
        throw Fatal_Error("Cannot allocate space for symbol table\n");
    }
    tokenizer.include_stack.reserve(MAX_INCLUDE_DEPTH);
    Input_File scene_file;
    scene_file.stream = std::move(stream);
    scene_file.name = name;
    tokenizer.include_stack.push_back(std::move(scene_file));
    tokenizer.token.file_name = name;
    tokenizer.at_end = false;
}

void get_token() {
    Token& t = tokenizer.token;
    if (tokenizer.pushed_back) {
        tokenizer.pushed_back = false;
        return;
    }
    if (tokenizer.at_end) return;

    // End of File here means that no token has been made yet.
    t.code = END_OF_FILE_TOKEN;
    while (t.code == END_OF_FILE_TOKEN) {
        Input_File& file = current_file();
        int c = skip_white_space(file);
        if (c == EOF) {
            if (tokenizer.include_stack.size() == 1) {
                tokenizer.at_end = true;
                print_message(Stream::out, "\n"); // ends the line of progress dots
                return;
            }
            // Reading goes on after the INCLUDE's string in the including file.
            tokenizer.include_stack.pop_back();
            tokenizer.file_name_current = false;
            continue;
        }
        t.text.clear();
        if (!read_token(file, c)) continue;
        if (!tokenizer.file_name_current) {
            t.file_name = file.name;
            tokenizer.file_name_current = true;
        }
        t.line = file.line;
        if (t.code == INCLUDE_TOKEN) {
            read_include();
            t.code = END_OF_FILE_TOKEN;
        }
    }
    count_for_progress();
}

void unget_token() {
    tokenizer.pushed_back = true;
}

void close_tokenizer() {
    set_scene_folder("");
    Token last = std::move(tokenizer.token);
    tokenizer = Tokenizer_State{};
    tokenizer.token = std::move(last);
}

const Token& token() {
    return tokenizer.token;
}

const char* token_name(int code) {
    for (const Keyword& row : keyword_table)
        if (row.code == code) return row.text;
    return "";
}

Read_Position read_position() {
    if (tokenizer.include_stack.empty()) return {tokenizer.token.file_name, tokenizer.token.line};
    const Input_File& file = current_file();
    return {file.name, file.line};
}

} // namespace orv
