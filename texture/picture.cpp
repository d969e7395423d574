/*
 * Sizes a picture's pixel storage from its dimensions and kind, refusing negative or oversized
 * requests and turning a failed allocation into false.
 */
#include "texture/picture.h"

#include <new>

namespace orv {

bool Picture::allocate(int w, int h, bool true_colour, bool alpha) {
    if (w < 0 || h < 0) return false;
    const int row_planes = true_colour ? (alpha ? ALPHA_PLANE + 1 : 3) : 1;
    const std::size_t bytes =
        static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * row_planes;
    if (bytes > MAX_PICTURE_BYTES) return false;
    try {
        pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only once the storage exists, so a false return leaves the old sizes in place.
    planes = row_planes;
    width = w;
    height = h;
    real_width = w;
    real_height = h;
    return true;
}

} // namespace orv
