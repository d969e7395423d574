#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orv {

// A word or number of the scene language holds at most this many characters.
constexpr std::size_t MAX_SCENE_NUMBER_TEXT = 39;

// A number as the scene language is to read it.
struct Scene_Number {
    std::string text; // a negative value starts with "-", which the scene reads as a sign
    double value;     // what the scene reads back from the text, exactly
};

// The text of a value in at most 15 significant digits, so that a number read
// from a file that gave fewer digits is written as the file wrote it, and
// nothing that decides a picture is lost. The scene language takes an
// exponent only with a minus sign and never a leading point, so a large value
// is written out in digits. Nothing for a value that is not finite, or too
// large to be written in MAX_SCENE_NUMBER_TEXT digits.
std::optional<Scene_Number> scene_number(double value);

} // namespace orv
