#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace orv {

// Token codes. A word row is named after its keyword (the COLOUR spelling where a
// code has two texts); a punctuation row after its character.
enum Token_Code : int {
    AGATE_TOKEN = 0,
    ALL_TOKEN = 1,
    ALPHA_TOKEN = 2,
    AMBIENT_TOKEN = 3,
    AMPERSAND_TOKEN = 4,
    AT_TOKEN = 5,
    BACK_QUOTE_TOKEN = 6,
    BACK_SLASH_TOKEN = 7,
    BAR_TOKEN = 8,
    BLUE_TOKEN = 9,
    BRILLIANCE_TOKEN = 10,
    BOZO_TOKEN = 11,
    BOUNDED_BY_TOKEN = 12,
    BUMPS_TOKEN = 13,
    CHECKER_TOKEN = 14,
    CHECKER_TEXTURE_TOKEN = 15,
    COLON_TOKEN = 16,
    // 17 and 19 are not used.
    COLOUR_TOKEN = 18,
    COLOUR_MAP_TOKEN = 20,
    COMMA_TOKEN = 21,
    COMPOSITE_TOKEN = 22,
    CONCENTRATION_TOKEN = 23,
    DASH_TOKEN = 24,
    DECLARE_TOKEN = 25,
    DENTS_TOKEN = 26,
    DIFFERENCE_TOKEN = 27,
    DIFFUSE_TOKEN = 28,
    DIRECTION_TOKEN = 29,
    DOLLAR_TOKEN = 30,
    DUMP_TOKEN = 31,
    END_BOUND_TOKEN = 32,
    END_CHECKER_TEXTURE_TOKEN = 33,
    // 34 is not used.
    END_COLOUR_MAP_TOKEN = 35,
    END_COMPOSITE_TOKEN = 36,
    END_DIFFERENCE_TOKEN = 37,
    END_FOG_TOKEN = 38,
    END_INTERSECTION_TOKEN = 39,
    END_OBJECT_TOKEN = 40,
    END_OF_FILE_TOKEN = 41,
    END_PLANE_TOKEN = 42,
    END_POINTS_TOKEN = 43,
    END_POLYGON_TOKEN = 44,
    END_QUADRIC_TOKEN = 45,
    END_QUARTIC_TOKEN = 46,
    END_SHAPE_TOKEN = 47,
    END_SMOOTH_TRIANGLE_TOKEN = 48,
    END_SPHERE_TOKEN = 49,
    END_TEXTURE_TOKEN = 50,
    END_TRIANGLE_TOKEN = 51,
    END_UNION_TOKEN = 52,
    END_VIEW_POINT_TOKEN = 53,
    EQUALS_TOKEN = 54,
    EXCLAMATION_TOKEN = 55,
    FLOAT_TOKEN = 56,
    FOG_TOKEN = 57,
    FREQUENCY_TOKEN = 58,
    GIF_TOKEN = 59,
    GRADIENT_TOKEN = 60,
    GRANITE_TOKEN = 61,
    GREEN_TOKEN = 62,
    HASH_TOKEN = 63,
    HAT_TOKEN = 64,
    IDENTIFIER_TOKEN = 65,
    IFF_TOKEN = 66,
    IMAGEMAP_TOKEN = 67,
    INCLUDE_TOKEN = 68,
    INTERSECTION_TOKEN = 69,
    INVERSE_TOKEN = 70,
    IOR_TOKEN = 71,
    LEFT_ANGLE_TOKEN = 72,
    LEFT_PAREN_TOKEN = 73,
    LEFT_SQUARE_TOKEN = 74,
    LIGHT_SOURCE_TOKEN = 75,
    LOCATION_TOKEN = 76,
    LOOK_AT_TOKEN = 77,
    MARBLE_TOKEN = 78,
    METALLIC_TOKEN = 79,
    OBJECT_TOKEN = 80,
    ONCE_TOKEN = 81,
    PERCENT_TOKEN = 82,
    PHASE_TOKEN = 83,
    PHONG_TOKEN = 84,
    PHONGSIZE_TOKEN = 85,
    PLANE_TOKEN = 86,
    PLUS_TOKEN = 87,
    POINTS_TOKEN = 88,
    POINT_AT_TOKEN = 89,
    POLYGON_TOKEN = 90,
    QUADRIC_TOKEN = 91,
    QUARTIC_TOKEN = 92,
    QUESTION_TOKEN = 93,
    RAW_TOKEN = 94,
    RED_TOKEN = 95,
    REFLECTION_TOKEN = 96,
    REFRACTION_TOKEN = 97,
    REVOLVE_TOKEN = 98,
    RIGHT_TOKEN = 99,
    RIGHT_ANGLE_TOKEN = 100,
    RIGHT_PAREN_TOKEN = 101,
    RIGHT_SQUARE_TOKEN = 102,
    RIPPLES_TOKEN = 103,
    ROTATE_TOKEN = 104,
    ROUGHNESS_TOKEN = 105,
    SCALE_TOKEN = 106,
    SEMI_COLON_TOKEN = 107,
    SHAPE_TOKEN = 108,
    SINGLE_QUOTE_TOKEN = 109,
    SIZE_TOKEN = 110,
    SKY_TOKEN = 111,
    SLASH_TOKEN = 112,
    SMOOTH_TRIANGLE_TOKEN = 113,
    SPECULAR_TOKEN = 114,
    SPHERE_TOKEN = 115,
    SPOTLIGHT_TOKEN = 116,
    SPOTTED_TOKEN = 117,
    STAR_TOKEN = 118,
    STRING_TOKEN = 119,
    TEXTURE_TOKEN = 120,
    TILDE_TOKEN = 121,
    TILE2_TOKEN = 122,
    TRANSLATE_TOKEN = 123,
    TRIANGLE_TOKEN = 124,
    TURBULENCE_TOKEN = 125,
    UNION_TOKEN = 126,
    UP_TOKEN = 127,
    VIEW_POINT_TOKEN = 128,
    WAVES_TOKEN = 129,
    WOOD_TOKEN = 130,
    WRINKLES_TOKEN = 131,
};

constexpr int TOKEN_CODES = 132;

// A word or number holds at most MAX_TOKEN_TEXT - 2 characters.
constexpr std::size_t MAX_TOKEN_TEXT = 41;
// A string names a file, and holds as many characters as a path may
// (MAX_STRING_TEXT - 2, the same rule).
constexpr std::size_t MAX_STRING_TEXT = 4097;

// The scene file name that reads the scene from standard input, and the name
// its messages give it.
constexpr const char* STANDARD_INPUT_OPTION = "-";
constexpr const char* STANDARD_INPUT_NAME = "(standard input)";
// The scene file and at most nine nested include files below it.
constexpr std::size_t MAX_INCLUDE_DEPTH = 10;
// Slot 0 of the symbol table stays empty, so it numbers at most 499 names.
constexpr std::size_t MAX_SYMBOLS = 500;

// The current token; every get_token that reads a new token overwrites it.
struct Token {
    int code = END_OF_FILE_TOKEN;
    int line = 0;          // line feeds read in its file before the token ended
    std::string file_name; // as written: the scene file name or the include name
    std::string text;      // cleared for every new token; a keyword's text, a string's contents
    double value = 0.0;    // written only by numbers
    int symbol = 0;        // written only by identifiers, numbered from 1
};

struct Keyword {
    int code;
    const char* text;
};

// Every text is a reserved word; a code with two texts is named by its first row.
constexpr std::size_t KEYWORD_ROWS = 132;
extern const std::array<Keyword, KEYWORD_ROWS> keyword_table;

// Opens the scene file (through the library paths; "-" is standard input) and
// resets all tokenizer state: include stack, symbol table, push-back, end of
// input, progress dots. The folder of the scene is searched last for its
// include and picture files until close_tokenizer.
void open_tokenizer(const std::string& file_name);

// Makes the next token current. INCLUDE and its file name are handled here and
// never delivered; at the end of the scene file the token stays End of File.
void get_token();

// The next get_token keeps the current token. One level only.
void unget_token();

void close_tokenizer();

const Token& token();

// The text of the first keyword row with the code; "" when no row has it.
const char* token_name(int code);

// The file being read and the line feeds read in it so far, which can be ahead
// of the current token's line.
struct Read_Position {
    std::string file_name;
    int line = 0;
};
Read_Position read_position();

} // namespace orv
