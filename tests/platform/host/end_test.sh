#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ends that come from outside, in the sanitized build: a SIGTERM (with
# SDL's dummy video driver) and the window's close (under Xvfb) end the end
# probe with their own status, 143 and 150, after the leak check, which
# reports the block that the probe loses on purpose and nothing otherwise.
#   end_test.sh term PROBE
#   end_test.sh close PROBE
# Exits 77 (skipped) in a build without the leak checker or when a tool it
# needs is missing.
set -uo pipefail
mode=$1
probe=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LEAK_BYTES=4243

fail() {
    echo "FAILED: $*"
    for f in out err; do
        [ -f "$work/$f" ] && sed "s/^/  probe $f: /" "$work/$f"
    done
    exit 1
}

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

if [ "$("$probe" checked </dev/null 2>/dev/null)" != "leak checked" ]; then
    echo "skipped: this build does not check for leaks"
    exit 77
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"

case $mode in
term)
    export SDL_VIDEODRIVER=dummy
    expected=143
    ;;
close)
    need xvfb-run xdotool python3
    if [ -z "${TANDEMIX_IN_XVFB:-}" ]; then
        TANDEMIX_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
    fi
    expected=150
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

# Runs the probe (with "leak" or without), ends it from outside once it shows
# its picture, and leaves its status in $status.
run_probe() {
    rm -f "$work/out" "$work/err"
    "$probe" $1 </dev/null >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 100); do
        grep -qx shown "$work/out" 2>/dev/null && break
        sleep 0.1
    done
    grep -qx shown "$work/out" || { kill -9 "$pid"; fail "the probe did not show its picture"; }
    if [ "$mode" = term ]; then
        kill -TERM "$pid"
    else
        id=
        for _ in $(seq 50); do
            id=$(xdotool search --onlyvisible --name '^tandemix-end-probe$' 2>/dev/null | head -1)
            [ -n "$id" ] && break
            sleep 0.1
        done
        [ -n "$id" ] || { kill -9 "$pid"; fail "no window titled tandemix-end-probe"; }
        python3 "$here/close_window.py" "$id" || fail "could not ask the window to close"
    fi
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the probe went on after its end"; }
    wait "$pid"
    status=$?
}

run_probe ""
[ "$status" -eq "$expected" ] || fail "without a leak: status $status, not $expected"
grep -q LeakSanitizer "$work/err" && fail "without a leak: a leak was reported"

run_probe leak
grep -q "ERROR: LeakSanitizer: detected memory leaks" "$work/err" ||
    fail "the block lost on purpose was not reported (status $status)"
grep -q "leak of $LEAK_BYTES byte(s) in 1 object(s)" "$work/err" ||
    fail "the report does not name the block lost on purpose"
[ "$status" -ne "$expected" ] || fail "a leak found, and still status $expected"
echo "passed: $mode"
