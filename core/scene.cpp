/*
 * Holds the one scene, built with its defaults on first use.
 */
#include "core/scene.h"

namespace orv {

Scene& scene() {
    static Scene the_scene;
    return the_scene;
}

} // namespace orv
