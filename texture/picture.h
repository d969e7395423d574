#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {

// A colour of a picture's palette, each component on the scale 0 to 255;
// alpha 255 lets all light through.
struct Palette_Entry {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t alpha = 0;
};

// Largest picture the readers take, in bytes of pixel data.
constexpr std::size_t MAX_PICTURE_BYTES = std::size_t{1} << 28;

// A picture read from a file for an image map. Row 0 is the top row as
// stored in the file, column 0 its left edge. A palette picture holds one
// index byte per pixel; a true-colour picture (palette_size 0) three planes
// per row: red, green and blue, and a fourth, alpha on the palette's scale
// (255 lets all light through), when its file gives each pixel one. Every
// byte starts at 0, so rows a file never fills are black (or palette entry
// 0) and opaque.
struct Picture {
    double real_width = 0.0;
    double real_height = 0.0;
    int width = 0;
    int height = 0;
    std::int16_t palette_size = 0;
    std::vector<Palette_Entry> palette;
    std::vector<unsigned char> pixels;
    int planes = 1; // of every row: 1 index, 3 colour, 4 colour and alpha

    // Sets the size and makes the pixel storage, all zero; false when the
    // picture is too large to hold. Alpha is for a true-colour picture only.
    bool allocate(int w, int h, bool true_colour, bool alpha = false);

    bool true_colour() const { return palette_size == 0; }
    bool has_alpha() const { return planes == ALPHA_PLANE + 1; }

    static constexpr int ALPHA_PLANE = 3;

    unsigned char& index(int row, int column) {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
    unsigned char index(int row, int column) const {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
    // plane 0 red, 1 green, 2 blue, 3 alpha
    unsigned char& component(int row, int plane, int column) {
        return pixels[(static_cast<std::size_t>(row) * planes + plane) * width + column];
    }
    unsigned char component(int row, int plane, int column) const {
        return pixels[(static_cast<std::size_t>(row) * planes + plane) * width + column];
    }
};

} // namespace orv
