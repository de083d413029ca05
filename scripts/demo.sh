#!/usr/bin/env bash
# The main job: plays the demo animation with its tune in a window.
set -uo pipefail
build=${1:-build/default}
player="$build/front/tandemix"
demo="$build/demo"

echo "Playing $demo/demo.fli with $demo/demo.voc (about ten seconds)..."
timeout 120 "$player" "$demo/demo.fli" "$demo/demo.voc"
status=$?
no_window() { [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEODRIVER:-}" ]; }
case $status in
0) echo "The demo played to its end." ;;
2 | 7)
    echo >&2
    if [ $status -eq 2 ]; then
        echo "make demo: no audio device could be opened, so the player found no sound card." >&2
    fi
    if [ $status -eq 7 ] || no_window; then
        echo "make demo: no window system is reachable (no DISPLAY or WAYLAND_DISPLAY), so the" >&2
        echo "player cannot open its window." >&2
    fi
    echo "On a machine without a screen or a sound device, run the demo under a virtual X" >&2
    echo "server with SDL's disk audio driver, which writes the sound to a file:" >&2
    echo "  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=demo.raw xvfb-run -a make demo" >&2
    ;;
124) echo "make demo: the player did not end within two minutes; stopped." >&2 ;;
*) echo "make demo: the player ended with status $status (see man/tandemix.1)." >&2 ;;
esac
exit $status
