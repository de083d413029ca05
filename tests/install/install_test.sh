#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, then builds library users'
# programs against it, with find_package(Tandemix) and with pkg-config:
#   - round_trip, which links the writer alone, writes an FLI file and reads it
#     back; it must build with SDL2 out of reach and link no SDL2;
#   - host_boot, which links the host component and boots the real machine
#     with SDL's dummy video driver;
#   - api_user, on the C++ API alone (no SDL2 either), and api_play, the
#     player example on the API's host part, run on SDL's dummy drivers;
#   - api_render, the render example on the API's render part, both ways,
#     rendering the API user's file to the same GIF;
#   - api_user.py, run by PYTHON on the installed Python package alone.
#   install_test.sh BUILD_DIR SOURCE_DIR [COMPILER_FLAGS] [PYTHON]
set -euo pipefail
build=$1
here=$2/tests/install
flags=${3:-}
python=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/tandemix bin/fli share/man/man1/tandemix.1 share/man/man1/fli.1 \
         share/bash-completion/completions/fli share/bash-completion/completions/tandemix \
         lib/tandemix/libfli_media.so lib/tandemix/libfli_media_av.so lib/tandemix/libfli_play.so \
         lib/pkgconfig/tandemix.pc lib/pkgconfig/tandemix-host.pc \
         lib/cmake/Tandemix/TandemixConfig.cmake lib/libtandemix_virtual.a lib/libtandemix_host.a \
         lib/libtandemix_api_render.a lib/pkgconfig/tandemix-api-render.pc include/tandemix/render.hpp; do
    [ -e "$work/prefix/$f" ] || { echo "FAILED: $f is not installed"; exit 1; }
done

no_sdl() {
    if ldd "$1" | grep -qi sdl; then
        echo "FAILED: $1 links SDL2:"; ldd "$1" | grep -i sdl; exit 1
    fi
}

# The library alone: SDL2 cannot even be found.
cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=TRUE \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
no_sdl "$work/cmake-build/round_trip"
"$work/cmake-build/round_trip" "$work/cmake.fli"
no_sdl "$work/cmake-build/api_user"
"$work/cmake-build/api_user" "$work/api-cmake.fli"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
if pkg-config --libs tandemix | grep -qi sdl; then
    echo "FAILED: pkg-config tandemix asks for SDL2: $(pkg-config --libs tandemix)"; exit 1
fi
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_round_trip" "$here/consumer/round_trip.cpp" $(pkg-config --cflags --libs tandemix)
no_sdl "$work/pc_round_trip"
"$work/pc_round_trip" "$work/pkgconfig.fli"
cmp "$work/cmake.fli" "$work/pkgconfig.fli"
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_api_user" "$here/consumer/api_user.cpp" $(pkg-config --cflags --libs tandemix-api)
no_sdl "$work/pc_api_user"
"$work/pc_api_user" "$work/api-pkgconfig.fli"
cmp "$work/api-cmake.fli" "$work/api-pkgconfig.fli"

# The host component, both ways.
cmake -S "$here/consumer" -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DHOST=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/host-build" >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_host_boot" "$here/consumer/host_boot.cpp" $(pkg-config --cflags --libs tandemix-host)
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_api_play" "$2/examples/play_window.cpp" $(pkg-config --cflags --libs tandemix-api-host)
for program in "$work/host-build/host_boot" "$work/pc_host_boot"; do
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$program" </dev/null >/dev/null)
done
for program in "$work/host-build/api_play" "$work/pc_api_play"; do
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$program" api-cmake.fli </dev/null >/dev/null)
done

# The render component, both ways: the same GIF of the API user's file.
cmake -S "$here/consumer" -B "$work/render-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DRENDER=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/render-build" >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_api_render" "$2/examples/render_video.cpp" $(pkg-config --cflags --libs tandemix-api-render)
"$work/render-build/api_render" "$work/api-cmake.fli" "$work/render-cmake.gif" >/dev/null
"$work/pc_api_render" "$work/api-cmake.fli" "$work/render-pkgconfig.gif" >/dev/null
cmp "$work/render-cmake.gif" "$work/render-pkgconfig.gif"

# The Python package, from the prefix alone (not the build tree). A
# sanitized build's module would need the sanitizer's runtime preloaded.
if [ -n "$python" ] && [ -z "$flags" ]; then
    site=$(find "$work/prefix" -name _tandemix\*.so -printf '%h\n' | head -1)
    [ -n "$site" ] || { echo "FAILED: the Python package is not installed"; exit 1; }
    (cd "$work" && PYTHONPATH=$(dirname "$site") "$python" "$here/consumer/api_user.py" "$work/py.fli" |
        grep -q "^ok: $work/prefix/") || { echo "FAILED: api_user.py"; exit 1; }
fi
echo "ok: the library and its API build and link without SDL2; the host component, the API's player and its renderer run, both ways; the Python package works installed"
