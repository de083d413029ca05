#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds a library user's
# program against it twice, with find_package(Tandemix) and with pkg-config,
# and runs both: each writes an FLI file and reads it back.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
here=$2/tests/install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/tandemix bin/fli share/man/man1/tandemix.1 share/man/man1/fli.1 \
         lib/pkgconfig/tandemix.pc lib/cmake/Tandemix/TandemixConfig.cmake; do
    [ -e "$work/prefix/$f" ] || { echo "FAILED: $f is not installed"; exit 1; }
done

cmake -S "$here/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/round_trip" "$work/cmake.fli"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc_round_trip" "$here/consumer/round_trip.cpp" $(pkg-config --cflags --libs tandemix)
"$work/pc_round_trip" "$work/pkgconfig.fli"
cmp "$work/cmake.fli" "$work/pkgconfig.fli"
echo "ok: installed package and pkg-config file both build a working program"
