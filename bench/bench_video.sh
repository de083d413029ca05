#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fli render's videos against ffmpeg's own conversion of the same animation
# and voice at the same encoder settings, side by side: the CPU time (user +
# sys, the median of ROUNDS, the two alternated, pinned to one core) and the
# size of each file. ffmpeg encodes the file's frames at its own rate; ours
# holds each picture the player showed for as long as it showed, and
# "ours 70/s" is a frame at every retrace (--fps 70.086, as renders were
# made before). Both are 4:2:0 at the same size: --scale 1 against plain
# `ffmpeg -i F -i V`, --scale 2 against its neighbour scaling to 640 x 400.
# Then perf's share of the colour conversion in our render of the demo.
#
# usage: bench/bench_video.sh [BUILD_DIR [ROUNDS [CORE]]]   (shared files from ../shared)
set -euo pipefail
build=${1:-build/release}
rounds=${2:-5}
core=${3:-2}
fli="$build/tools/fli"
here=$(cd "$(dirname "$0")/.." && pwd)
shared="$here/../shared"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Animation and voice pairs: the demo's, and the shared FLI files alone
# (the player's run once through, as ffmpeg's conversion is).
pairs=()
[ -f "$build/demo/demo.fli" ] && pairs+=("$build/demo/demo.fli:$build/demo/demo.voc")
for f in "$shared"/fli/*.fli; do
    [ -f "$f" ] && pairs+=("$f:")
done
[ ${#pairs[@]} -gt 0 ] || { echo "no animations found (../shared, $build/demo)" >&2; exit 1; }

# User + system seconds of a command, pinned to the core.
cpu() {
    /usr/bin/time -f "%U %S" -o "$work/time" taskset -c "$core" "$@" >/dev/null 2>&1 || true
    awk '{printf "%.2f\n", $1 + $2}' "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
# A file's length in seconds, as ffprobe gives it.
length() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" | xargs printf '%.2f'; }

x264=(-c:v libx264 -preset faster -crf 12 -tune animation -pix_fmt yuv420p)
vp9=(-c:v libvpx-vp9 -crf 12 -b:v 0 -deadline realtime -cpu-used 8 -row-mt 1 -pix_fmt yuv420p)

printf '%-28s %-4s %-5s %6s %6s %7s %7s %7s %6s %6s %9s %9s %6s\n' file kind scale "ours" \
    "ffmpeg" "ours s" "70/s s" "ffmpeg" ratio "70/s" "ours B" "ffmpeg B" ratio
for pair in "${pairs[@]}"; do
    anim=${pair%%:*} voice=${pair#*:}
    for kind in mp4 webm; do
        for scale in 1 2; do
            voices=() inputs=()
            [ -n "$voice" ] && voices=("$voice") && inputs=(-i "$voice")
            ours=(render "$anim" "${voices[@]}" "$work/ours.$kind" --scale "$scale")
            "$fli" "${ours[@]}" 2>/dev/null || continue
            # ffmpeg's sound at the bit rate of ours.
            rate=$(ffprobe -v error -select_streams a -show_entries stream=bit_rate -of csv=p=0 \
                "$work/ours.$kind" | head -1)
            [[ "$rate" =~ ^[0-9]+$ ]] || rate=64000
            scaling=()
            [ "$scale" = 2 ] && scaling=(-vf "scale=iw*2:ih*2:flags=neighbor")
            if [ "$kind" = mp4 ]; then
                codecs=("${x264[@]}" -c:a aac -b:a "$rate")
            else
                codecs=("${vp9[@]}" -c:a libopus -b:a "$rate")
            fi
            theirs=(ffmpeg -v error -y -i "$anim" "${inputs[@]}" "${scaling[@]}" "${codecs[@]}"
                "$work/theirs.$kind")
            "${theirs[@]}" 2>/dev/null || continue
            ours_t=() old_t=() theirs_t=()
            for _ in $(seq "$rounds"); do
                ours_t+=("$(cpu "$fli" "${ours[@]}")")
                theirs_t+=("$(cpu "${theirs[@]}")")
                old_t+=("$(cpu "$fli" render "$anim" "${voices[@]}" "$work/old.$kind" \
                    --scale "$scale" --fps 70.086)")
            done
            o=$(printf '%s\n' "${ours_t[@]}" | median)
            t=$(printf '%s\n' "${theirs_t[@]}" | median)
            c=$(printf '%s\n' "${old_t[@]}" | median)
            ob=$(stat -c %s "$work/ours.$kind") tb=$(stat -c %s "$work/theirs.$kind")
            printf '%-28s %-4s %-5s %6s %6s %7s %7s %7s %6s %6s %9s %9s %6s\n' \
                "$(basename "$anim")" "$kind" "$scale" "$(length "$work/ours.$kind")" \
                "$(length "$work/theirs.$kind")" "$o" "$c" "$t" "$(ratio "$o" "$t")" \
                "$(ratio "$c" "$t")" "$ob" "$tb" "$(ratio "$ob" "$tb")"
        done
    done
done
echo "(ours, ffmpeg: the files' lengths in seconds; CPU seconds; ratio: ours / ffmpeg's, 70/s:"
echo " a frame every retrace / ffmpeg's; B: bytes of ours and ffmpeg's file)"

# The colour conversion's share of our render of the first pair, by perf.
if command -v perf >/dev/null 2>&1; then
    anim=${pairs[0]%%:*} voice=${pairs[0]#*:}
    perf record -q -o "$work/perf.data" taskset -c "$core" "$fli" render "$anim" $voice \
        "$work/perf.mp4" >/dev/null 2>&1
    perf report -i "$work/perf.data" --no-children --sort dso,sym -q 2>/dev/null |
        awk -v name="$(basename "$anim")" '
            /yuv420_of_indices|libswscale/ { convert += $1 }
            /libx264/ { x264 += $1 }
            END { printf "%s (mp4, scale 2): colour conversion %.1f%%, x264 %.1f%% of the render\n",
                         name, convert, x264 }'
fi
