# Set-up shared by scripts/render and scripts/test: installs the build tools that
# are missing (apt-get as root, or through sudo), then configures and builds in
# build/. Source it, then call orv_setup with "render" or "test".

orv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
orv_build=${ORV_BUILD_DIR:-$orv_root/build}
orv_missing=()

orv_say() { printf '%s\n' "$*" >&2; }

# orv_need_command COMMAND PACKAGE
orv_need_command() {
    command -v "$1" >/dev/null 2>&1 || orv_missing+=("$2:$1")
}

# orv_need_file PATH PACKAGE
orv_need_file() {
    [ -e "$1" ] || orv_missing+=("$2:$1")
}

orv_install_missing() {
    [ ${#orv_missing[@]} -eq 0 ] && return 0
    local packages=() entry
    for entry in "${orv_missing[@]}"; do packages+=("${entry%%:*}"); done
    local runner=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            runner=(sudo)
        else
            runner=(none)
        fi
    fi
    if [ "${runner[0]:-}" != none ] && command -v apt-get >/dev/null 2>&1; then
        orv_say "Installing what the build needs and this machine lacks, with apt-get:"
        for entry in "${orv_missing[@]}"; do orv_say "    ${entry%%:*} (for ${entry#*:})"; done
        if "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null 2>&1 ||
            { orv_say "Updating the package lists, then installing again ..." &&
              "${runner[@]}" apt-get update -qq >/dev/null 2>&1 &&
              "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null 2>&1; }; then
            orv_say "Installed."
            orv_missing=()
            return 0
        fi
    fi
    for entry in "${orv_missing[@]}"; do
        orv_say "Missing ${entry#*:} (Debian package ${entry%%:*}), and it cannot be installed here."
    done
    exit 1
}

# orv_setup render|test
orv_setup() {
    orv_need_command cmake cmake
    orv_need_command ninja ninja-build
    orv_need_command g++ g++
    orv_need_file /usr/include/png.h libpng-dev
    orv_need_file /usr/include/tiny_obj_loader.h libtinyobjloader-dev
    if [ "$1" = test ]; then
        orv_need_file /usr/include/gtest/gtest.h libgtest-dev
        orv_need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
        # Decoders of other programs that the tests check pictures against.
        orv_need_file /usr/bin/python3 python3
        orv_need_file /usr/lib/python3/dist-packages/PIL/__init__.py python3-pil
        orv_need_file /usr/lib/python3/dist-packages/numpy/__init__.py python3-numpy
        orv_need_file /usr/bin/tgatoppm netpbm
        orv_need_file /usr/bin/identify imagemagick
        # The test of the installed manual page renders it.
        orv_need_file /usr/bin/man man-db
    fi
    orv_install_missing

    local extra=() configured=yes
    [ "$1" = test ] && extra+=(-DORV_REQUIRE_TESTS=ON)
    if [ ! -f "$orv_build/build.ninja" ]; then
        configured=no
        orv_say "Configuring the build in $orv_build ..."
    fi
    if [ $configured = no ] || [ "$1" = test ]; then
        cmake -S "$orv_root" -B "$orv_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null ||
            { orv_say "Configuring the build in $orv_build failed."; exit 1; }
    fi
    # Rendering needs the programs alone; the tests need everything.
    local targets=() first=no
    if [ "$1" = render ]; then
        targets=(--target trace --target obj2dat)
        [ -x "$orv_build/trace" ] || first=yes
    else
        [ -x "$orv_build/orv_tests" ] || first=yes
    fi
    # The first build takes a while: its progress is shown, one line a step
    # (a single changing line on a terminal). Later builds are quiet.
    if [ $first = yes ]; then
        if [ "$1" = render ]; then
            orv_say "Building trace (the first build takes a minute or less) ..."
        else
            orv_say "Building trace and the tests (the first build takes a few minutes) ..."
        fi
        cmake --build "$orv_build" "${targets[@]}" >&2 || { orv_say "The build failed."; exit 1; }
        orv_say "Built in $orv_build."
    else
        cmake --build "$orv_build" "${targets[@]}" >/dev/null ||
            { cmake --build "$orv_build" "${targets[@]}" 2>&1 | tail -n 40 >&2; orv_say "The build failed."; exit 1; }
    fi
}
