#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy (the checks in .clang-tidy) over every tracked .cpp file, one
# process per file in parallel, with the compile commands of a configured
# build (default: build/default). Prints the findings only and fails when
# there are any. Files that the default build does not compile (the fuzz
# targets, the installed-package consumers, the example) take their flags
# from their nearest neighbours in the compile commands. The web host's
# sources (platform/web/, web/) take those of the web build (build/web, for
# Emscripten's target and headers) when it is configured; without it they
# are left out, with a note.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure the build first" >&2
    exit 1
fi

# clang-tidy writes "N warnings generated." for the diagnostics it suppresses
# (those in system headers); only the rest is printed.
# Emscripten's sysroot lies in its cache, wherever em-config says it is.
web=build/web
sysroot=
if command -v em-config >/dev/null 2>&1; then
    sysroot="$(em-config CACHE)/sysroot"
fi
if [ -f "$web/compile_commands.json" ] && [ -n "$sysroot" ] && [ -d "$sysroot" ]; then
    git ls-files -z 'platform/web/*.cpp' 'web/*.cpp' |
        xargs -0 -n 1 -P "$(nproc)" sh -c '
            if ! out=$(clang-tidy -p "$0" --quiet --extra-arg=--target=wasm32-unknown-emscripten \
                --extra-arg=--sysroot="$1" --extra-arg=-D__EMSCRIPTEN__ --extra-arg=-DEMSCRIPTEN \
                "$2" 2>&1); then
                printf "%s\n" "$out" | grep -v "warnings\? generated\.$" >&2
                exit 1
            fi' "$web" "$sysroot" ||
        { echo "clang-tidy: findings above" >&2; exit 1; }
else
    echo "lint: the web host's sources are left out (no configured build/web; make web)" >&2
fi

git ls-files -z '*.cpp' ':!:platform/web/*.cpp' ':!:web/*.cpp' |
    xargs -0 -n 1 -P "$(nproc)" sh -c '
        if ! out=$(clang-tidy -p "$0" --quiet "$1" 2>&1); then
            printf "%s\n" "$out" | grep -v "warnings\? generated\.$" >&2
            exit 1
        fi' "$build" ||
    { echo "clang-tidy: findings above" >&2; exit 1; }
