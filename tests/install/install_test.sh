#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds library users'
# programs against it, with find_package(Tandemix) and with pkg-config:
#   - round_trip, which links the writer alone, writes an FLI file and reads it
#     back; it must build with SDL2 out of reach and link no SDL2;
#   - host_boot, which links the host component and boots the real machine
#     with SDL's dummy video driver.
#   install_test.sh BUILD_DIR SOURCE_DIR [COMPILER_FLAGS]
set -euo pipefail
build=$1
here=$2/tests/install
flags=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/tandemix bin/fli share/man/man1/tandemix.1 share/man/man1/fli.1 \
         lib/pkgconfig/tandemix.pc lib/pkgconfig/tandemix-host.pc \
         lib/cmake/Tandemix/TandemixConfig.cmake lib/libtandemix_virtual.a lib/libtandemix_host.a; do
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

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
if pkg-config --libs tandemix | grep -qi sdl; then
    echo "FAILED: pkg-config tandemix asks for SDL2: $(pkg-config --libs tandemix)"; exit 1
fi
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_round_trip" "$here/consumer/round_trip.cpp" $(pkg-config --cflags --libs tandemix)
no_sdl "$work/pc_round_trip"
"$work/pc_round_trip" "$work/pkgconfig.fli"
cmp "$work/cmake.fli" "$work/pkgconfig.fli"

# The host component, both ways.
cmake -S "$here/consumer" -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DHOST=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/host-build" >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 $flags -o "$work/pc_host_boot" "$here/consumer/host_boot.cpp" $(pkg-config --cflags --libs tandemix-host)
for program in "$work/host-build/host_boot" "$work/pc_host_boot"; do
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$program" </dev/null >/dev/null)
done
echo "ok: the library builds and links without SDL2; the host component boots, both ways"
