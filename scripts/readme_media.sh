#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures of the demo again, into docs/media/ (or OUT_DIR):
#   demo.gif    the demo's whole run, rendered by `fli render` (320 x 240: the
#               window's 4:3 at half its size, square pixels)
#   window.png  the player's window under Xvfb, three seconds into the demo
#
# usage: scripts/readme_media.sh [BUILD_DIR [OUT_DIR]]
#   --gif-only  (first) only the GIF; tests/tools holds it against the one kept
set -euo pipefail
gif_only=false
if [ "${1:-}" = --gif-only ]; then
    gif_only=true
    shift
fi
build=${1:-build/default}
out=${2:-docs/media}
demo="$build/demo"
mkdir -p "$out"

"$build/tools/fli" render "$demo/demo.fli" "$demo/demo.voc" "$out/demo.gif" --scale 1 2>/dev/null
$gif_only && exit 0

# The window: the player under a virtual X server, its sound to a file; the
# window's picture taken while it plays.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash -c '
        "$1" "$2" "$3" >/dev/null &
        player=$!
        sleep 3
        id=$(timeout 10 xdotool search --sync --name tandemix | head -1)
        timeout 10 import -window "$id" -depth 8 "$4"
        wait $player
    ' _ "$build/front/tandemix" "$demo/demo.fli" "$demo/demo.voc" "$work/window.png"
cp "$work/window.png" "$out/window.png"
echo "Made $out/demo.gif and $out/window.png"
