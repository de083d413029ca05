#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that are missing for a job: `demo` (building
# the player, the fli tool and the demo), `test` (that, and what the tests,
# the checks and the sanitized build run: Xvfb, ImageMagick, ffmpeg's
# programs, sox, Pillow, clang) or `web` (the demo's, and emscripten for the
# web page, chromium and python3-websocket for its browser test). With apt-get as root, with sudo when it needs
# no password, or else prints the one command to run and fails. apt-get's
# output goes to a log file, named if the installation fails.
#
# It knows Debian 12 (bookworm) and Debian 13 (trixie). Package names that
# differ between them are chosen by what apt-cache finds; elsewhere it tries
# the same names and says so.
set -euo pipefail

job=${1:-test}

release=unknown
if [ -r /etc/os-release ]; then
    release=$(. /etc/os-release && echo "${ID:-unknown} ${VERSION_ID:-}")
fi
case $release in
"debian 12" | "debian 13") ;;
*) echo "scripts/deps.sh knows Debian 12 and 13; on $release it tries their package names" >&2 ;;
esac

# clang's sanitizer and libFuzzer runtime comes with the clang release the
# system's clang package depends on (14 on Debian 12, 19 on Debian 13).
clang_major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
    case $release in
    "debian 13") clang_major=19 ;;
    *) clang_major=14 ;;
    esac
fi
demo=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libsdl2-dev libpng-dev libimagequant-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
test=(
    clang "libclang-rt-$clang_major-dev" clang-format clang-tidy
    xvfb xauth x11-utils xdotool openbox imagemagick ffmpeg sox python3 python3-pil
    python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest
)
web=(emscripten chromium python3 python3-websocket python3-pil)
case $job in
demo) packages=("${demo[@]}") ;;
test) packages=("${demo[@]}" "${test[@]}") ;;
web) packages=("${demo[@]}" "${web[@]}") ;;
*)
    echo "usage: scripts/deps.sh [demo|test|web]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "These Debian packages are needed; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/tandemix-deps.XXXXXX.log")
echo "Installing Debian packages: ${missing[*]}"
if ! { "${as_root[@]}" apt-get update -q &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    echo "The installation failed; apt-get's output is in $log" >&2
    exit 1
fi
rm -f "$log"
