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
        orv_say "Installing ${packages[*]} ..."
        if "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null 2>&1 ||
            { "${runner[@]}" apt-get update -qq >/dev/null 2>&1 &&
              "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null 2>&1; }; then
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
    if [ "$1" = test ]; then
        orv_need_file /usr/include/gtest/gtest.h libgtest-dev
        orv_need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
        # Decoders of other programs that the tests check pictures against.
        orv_need_file /usr/bin/python3 python3
        orv_need_file /usr/lib/python3/dist-packages/PIL/__init__.py python3-pil
        orv_need_file /usr/lib/python3/dist-packages/numpy/__init__.py python3-numpy
        orv_need_file /usr/bin/tgatoppm netpbm
        orv_need_file /usr/bin/identify imagemagick
    fi
    orv_install_missing

    local extra=()
    [ "$1" = test ] && extra+=(-DORV_REQUIRE_TESTS=ON)
    if [ ! -f "$orv_build/build.ninja" ] || [ "$1" = test ]; then
        cmake -S "$orv_root" -B "$orv_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null ||
            { orv_say "Configuring the build in $orv_build failed."; exit 1; }
    fi
    cmake --build "$orv_build" >/dev/null ||
        { cmake --build "$orv_build" 2>&1 | tail -n 40 >&2; orv_say "The build failed."; exit 1; }
}
