#include "core/fatal_error.h"
#include "core/math_checked.h"
#include "core/messages.h"
#include "core/options.h"
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/picture.h"
#include "texture/texture.h"

#include <climits>

namespace orv {

namespace {

// A remainder truncated toward zero; not a number gives a value that no
// picture holds.
int truncated(double v) { return v == v ? static_cast<int>(v) : INT_MIN; }

} // namespace

void image_map(Vec3 p, const Texture& layer, Colour& result) {
    const Picture& picture = *layer.image;
    if (layer.turbulence != 0.0) p += layer.turbulence * dturbulence(p);

    // The axes of the layer's vector: a positive component chooses the
    // column, a negative one the row; a later axis overrides an earlier one.
    int column = 0, r = 0;
    const double coordinates[3] = {p.x, p.y, p.z};
    const double axes[3] = {layer.gradient.x, layer.gradient.y, layer.gradient.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (axes[axis] == 0.0) continue;
        const double coordinate = coordinates[axis];
        if (layer.once && (coordinate < 0.0 || coordinate > 1.0)) {
            result = {1.0, 1.0, 1.0, 1.0}; // clear, so the layers below show
            return;
        }
        if (axes[axis] > 0.0)
            column = truncated(math_fmod(coordinate * picture.real_width, picture.real_width));
        else
            r = truncated(math_fmod(coordinate * picture.real_height, picture.real_height));
    }

    // Rows count from the top of the picture, texture coordinates upwards.
    int row = r == INT_MIN ? INT_MIN : picture.height - r;
    if (column != INT_MIN) {
        if (column < 0)
            column += picture.width;
        else if (column >= picture.width)
            column -= picture.width;
    }
    if (row != INT_MIN) {
        if (row < 0)
            row += picture.height;
        else if (row >= picture.height)
            row -= picture.height;
    }
    if (column < 0 || column >= picture.width || row < 0 || row >= picture.height)
        throw Fatal_Error("Picture index out of range\n", Stream::out);

    if (options().has(DEBUG_TRACE))
        print_message(Stream::out, "texture %g %g %g xcoor %d ycoor %d\n", p.x, p.y, p.z, column, row);

    if (picture.true_colour()) {
        result.red += picture.component(row, 0, column) / 255.0;
        result.green += picture.component(row, 1, column) / 255.0;
        result.blue += picture.component(row, 2, column) / 255.0;
        if (picture.has_alpha())
            result.alpha += picture.component(row, Picture::ALPHA_PLANE, column) / 255.0;
        return;
    }
    const unsigned index = picture.index(row, column);
    if (index >= picture.palette.size()) return; // the readers let no such index in
    const Palette_Entry& e = picture.palette[index];
    result.red += e.red / 255.0;
    result.green += e.green / 255.0;
    result.blue += e.blue / 255.0;
    result.alpha += e.alpha / 255.0;
}

} // namespace orv
