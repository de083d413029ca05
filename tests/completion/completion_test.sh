#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# usage: completion_test.sh COMPLETION_SCRIPT FLI
# Each case sets the words typed so far, runs the completion function as bash
# would, and compares the offered words, sorted, with the expected ones.
set -u
script=$1
fli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/here/films" "$work/here/shots"
ln -s "$fli" "$work/bin/fli"
PATH="$work/bin:$PATH"
cd "$work/here" || exit 1
touch intro.fli hopper.flc tune.voc still.png clip.mp4 notes.txt
# shellcheck source=/dev/null
source "$script"

failures=0
check() { # expected words | function | words typed (the last is the one completed)
    local expected=$1 function=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | grep -v '^$' | tr '\n' ' ')
    if [[ "${got% }" != "$expected" ]]; then
        echo "FAILED: '$*': offered '${got% }', expected '$expected'"
        failures=$((failures + 1))
    fi
}

check "check clean frames help info make play render" _fli fli ""
check "render" _fli fli re
check "--help --version" _fli fli --
check "--fps --help --loops --max-memory --scale --seconds --square --version" _fli fli render --
check "--max-memory" _fli fli render --ma
check "" _fli fli render --scale ""
check "films hopper.flc intro.fli shots" _fli fli info ""
check "films hopper.flc intro.fli shots" _fli fli check intro.fli ""
check "intro.fli" _fli fli frames --first 2 i
check "films shots" _fli fli frames intro.fli ""
check "films" _fli fli frames intro.fli f
check "clip.mp4 films shots still.png tune.voc" _fli fli render intro.fli ""
check "clip.mp4 films shots still.png" _fli fli render intro.fli tune.voc ""
check "clip.mp4 films shots still.png" _fli fli render --fps 30 intro.fli tune.voc ""
check "" _fli fli render intro.fli tune.voc out.mp4 ""
check "clip.mp4 films hopper.flc intro.fli shots still.png" _fli fli make out.fli ""
check "notes.txt" _fli fli info n
check "films shots" _fli fli clean ""
check "make" _fli fli help m
check "--help --version -h" _tandemix tandemix -
check "films intro.fli shots" _tandemix tandemix ""
check "films shots tune.voc" _tandemix tandemix intro.fli ""
check "" _tandemix tandemix intro.fli tune.voc ""

if ((failures > 0)); then
    exit 1
fi
echo "ok: every completion case"
