#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser test: builds the web preset (incrementally) and runs
# web_test.py against the folder it makes to host (build/web/site/), with a
# Python that has python3-websocket and Pillow (Debian's /usr/bin/python3,
# which another python3 on the PATH may hide).
# Usage: run.sh SOURCE_DIR NATIVE_PLAYER ARTEFACT_DIR. Status 77: skipped.
set -uo pipefail
source_dir=$1 player=$2 artefacts=$3

if ! command -v em++ >/dev/null 2>&1; then
    echo "SKIPPED: em++ is not installed (scripts/deps.sh web installs emscripten)"
    exit 77
fi
if ! command -v chromium >/dev/null 2>&1; then
    echo "SKIPPED: chromium is not installed (scripts/deps.sh web)"
    exit 77
fi
python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import websocket, PIL' >/dev/null 2>&1; then
        python=$candidate
        break
    fi
done
if [ -z "$python" ]; then
    echo "SKIPPED: no python3 with python3-websocket and Pillow (scripts/deps.sh web)"
    exit 77
fi

mkdir -p "$artefacts"
log="$artefacts/web-build.log"
cd "$source_dir" || exit 1
if ! { cmake --preset web && cmake --build --preset web; } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "The web build failed; its output is in $log"
    exit 1
fi
exec "$python" "$source_dir/tests/web/web_test.py" "$source_dir/build/web/site" "$player" "$artefacts"
