#pragma once

// A picture mapped once over a plane that fills the view: which of the
// picture's pixels each pixel of the render shows, for tests that compare a
// render with a reference decoding of the picture.

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace orv::testing {

// The render's side in pixels: odd, so that its pixels keep off the edges
// between the picture's pixels.
constexpr int MAPPED_PLANE_SIZE = 37;

// The scene: the eye at (0.5, 0.5, -2) before the plane z = 0, which carries
// the picture of the kind (GIF, IFF, PNG ...) and file name lit by its
// ambient light alone.
inline std::string mapped_plane_scene(const std::string& kind, const std::string& file) {
    return "VIEW_POINT LOCATION <0.5 0.5 -2> END_VIEW_POINT\n"
           "OBJECT PLANE <0 0 1> 0 END_PLANE TEXTURE IMAGEMAP " + kind + " \"" + file +
           "\" AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT\n";
}

// The column and row (from the top) of the picture of width x height that
// render pixel (x, y) shows, or none where the point lies too near an edge
// between two of its pixels to tell. The plane spans -0.5 to 1.5 in the view
// and the picture repeats over it.
inline std::optional<std::pair<int, int>> mapped_plane_pixel(int x, int y, int width, int height) {
    const int size = MAPPED_PLANE_SIZE;
    const double u = 0.5 + 2 * (x - size / 2.0) / size;
    const double v = 0.5 + 2 * ((size - 1 - y) - size / 2.0) / size;
    const double cu = u * width, cv = v * height;
    if (std::fabs(cu - std::round(cu)) < 0.02 || std::fabs(cv - std::round(cv)) < 0.02)
        return std::nullopt;
    int column = static_cast<int>(std::fmod(cu, width));
    int row = height - static_cast<int>(std::fmod(cv, height));
    if (column < 0) column += width;
    if (row < 0) row += height;
    if (row >= height) row -= height;
    return std::make_pair(column, row);
}

} // namespace orv::testing
