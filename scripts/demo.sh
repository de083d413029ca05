#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: plays the demo animation with its tune in a window. Where
# there is no window system or no sound device, renders the same run to
# out/demo.mp4 and out/demo.gif with `fli render` instead.
set -uo pipefail
build=${1:-build/default}
player="$build/front/tandemix"
fli="$build/tools/fli"
demo="$build/demo"

render() {
    echo "$1, so the demo is rendered to files instead of played:"
    mkdir -p out || return 1
    "$fli" render "$demo/demo.fli" "$demo/demo.voc" out/demo.mp4 || return 1
    "$fli" render "$demo/demo.fli" "$demo/demo.voc" out/demo.gif --scale 1 || return 1
    echo "The demo is in out/demo.mp4 (picture and sound) and out/demo.gif (picture)."
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEODRIVER:-}" ]; then
    render "No window system is reachable (no DISPLAY or WAYLAND_DISPLAY)"
    exit
fi

# SDL's disk driver writes its sound to ./sdlaudio.raw unless told a name:
# keep it in out/ with the rendered files rather than in the checkout.
if [ "${SDL_AUDIODRIVER:-}" = disk ] && [ -z "${SDL_DISKAUDIOFILE:-}" ]; then
    mkdir -p out || exit 1
    export SDL_DISKAUDIOFILE=out/demo.raw
    echo "The sound is written to out/demo.raw (SDL_AUDIODRIVER=disk)."
fi

echo "Playing $demo/demo.fli with $demo/demo.voc (about ten seconds)..."
timeout 120 "$player" "$demo/demo.fli" "$demo/demo.voc"
status=$?
case $status in
0) echo "The demo played to its end." ;;
2)
    render "No sound device could be opened (the player found no sound card)"
    exit
    ;;
7)
    render "No window could be opened"
    exit
    ;;
124) echo "make demo: the player did not end within two minutes; stopped." >&2 ;;
*) echo "make demo: the player ended with status $status (see man/tandemix.1)." >&2 ;;
esac
exit $status
