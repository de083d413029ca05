#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end tests of the real display host with the probe program.
#   display_test.sh window PROBE   under Xvfb: the window shows the picture
#                                  scaled, takes a key, closes in text mode
#   display_test.sh close PROBE    under Xvfb: closing the window ends the
#                                  program at once with status 150
#   display_test.sh dump PROBE     SDL's dummy driver saves the exact frames
#   display_test.sh none PROBE     no window system: mode 13h does not take
# Exits 77 (skipped) when a tool it needs is missing.
set -uo pipefail
mode=$1
probe=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

# A Python with Pillow: Debian's python3-pil serves /usr/bin/python3, which
# another python3 first on the PATH may hide.
need_pillow() {
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c 'import PIL' >/dev/null 2>&1; then
            python=$candidate
            return 0
        fi
    done
    echo "skipped: Pillow is not installed"
    exit 77
}

fail() {
    echo "FAILED: $*"
    [ -f "$work/out" ] && sed 's/^/  probe: /' "$work/out"
    exit 1
}

# Waits up to 30 s for the probe's output to have the line $1: a loaded
# machine (the rest of the tests beside) can hold the probe up for seconds.
wait_for_line() {
    for _ in $(seq 300); do
        grep -qx "$1" "$work/out" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The probe's window id, once it is mapped.
window_id() {
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name '^tandemix-probe$' 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

case $mode in
window | close)
    need xvfb-run xdotool import
    need_pillow
    if [ -z "${TANDEMIX_IN_XVFB:-}" ]; then
        TANDEMIX_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
    fi
    "$probe" </dev/null >"$work/out" 2>&1 &
    pid=$!
    wait_for_line shown || fail "the probe did not show its picture"
    id=$(window_id) || fail "no window titled tandemix-probe"
    if [ "$mode" = window ]; then
        sleep 0.3
        timeout 10 import -window "$id" -depth 8 "$work/shot.png" || fail "no screenshot"
        cp "$work/shot.png" "${TANDEMIX_SHOT:-/dev/null}" 2>/dev/null || true
        "$python" "$here/check_picture.py" "$work/shot.png" || fail "the window shows another picture"
        xdotool windowfocus --sync "$id" key x || fail "xdotool could not type"
        wait_for_line "key 2D78" || fail "the key typed in the window did not arrive"
        wait "$pid" || fail "the probe ended with status $?"
        grep -qx closed "$work/out" || fail "text mode did not come back"
        if xdotool search --onlyvisible --name '^tandemix-probe$' >/dev/null 2>&1; then
            fail "the window is still there in text mode"
        fi
    else
        "$python" "$here/close_window.py" "$id" || fail "could not ask the window to close"
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            # Where it stands, so that a failure on a loaded machine tells.
            if command -v gdb >/dev/null 2>&1; then
                timeout 30 gdb -batch -p "$pid" -ex "thread apply all bt" >>"$work/out" 2>&1
            fi
            kill "$pid"
            fail "the probe went on for 10 s after its window closed"
        fi
        wait "$pid"
        status=$?
        [ "$status" -eq 150 ] || fail "exit status $status, not 150"
    fi
    ;;
dump)
    need_pillow
    (cd "$work" && SDL_VIDEODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1 "$probe" 3 </dev/null >out 2>&1) ||
        fail "the probe ended with status $?"
    grep -qx closed "$work/out" || fail "text mode did not come back"
    frames=("$work"/SDL_window*.bmp)
    [ -f "${frames[0]}" ] || fail "no frame was saved"
    "$python" "$here/check_picture.py" "${frames[-1]}" || fail "the saved frame shows another picture"
    ;;
none)
    (env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$probe" </dev/null >"$work/out" 2>&1)
    status=$?
    [ "$status" -eq 2 ] && grep -qx "no display" "$work/out" || fail "mode 13h took without a window system (status $status)"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
echo "passed: $mode"
