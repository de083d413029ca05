#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over every tracked .cpp file, one
# process per file in parallel, with the compile commands of a configured
# build (default: build/default). Prints the findings only and fails when
# there are any. Files that the default build does not compile (the fuzz
# targets, the installed-package consumers, the example) take their flags
# from their nearest neighbours in the compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure the build first" >&2
    exit 1
fi

# clang-tidy writes "N warnings generated." for the diagnostics it suppresses
# (those in system headers); only the rest is printed.
git ls-files -z '*.cpp' |
    xargs -0 -n 1 -P "$(nproc)" sh -c '
        if ! out=$(clang-tidy -p "$0" --quiet "$1" 2>&1); then
            printf "%s\n" "$out" | grep -v "warnings\? generated\.$" >&2
            exit 1
        fi' "$build" ||
    { echo "clang-tidy: findings above" >&2; exit 1; }
