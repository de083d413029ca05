#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fli render's GIFs against ffmpeg's own GIF of the same animation, side by
# side: the size of each file, and the time of each run (the median of
# ROUNDS, the two alternated, pinned to one core), at --scale 1. At 4:3
# (320 x 240 for 320 x 200) ffmpeg scales with its neighbour scaling; at
# the file's own size (--square, or not 320 x 200) it is `ffmpeg -i F out.gif`. Every picture of ours is checked
# against the APNG of the same run (whose frames are exact), decoded by
# Pillow, so that a smaller file is never bought with a wrong picture.
#
# usage: bench/bench_gif.sh [BUILD_DIR [ROUNDS]]   (shared files from ../shared)
set -euo pipefail
build=${1:-build/release}
rounds=${2:-5}
fli="$build/tools/fli"
here=$(cd "$(dirname "$0")/.." && pwd)
shared="$here/../shared"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
for f in "$shared"/fli/*.fli "$shared"/flc/*.flc "$shared"/flc/*.fli "$build/demo/demo.fli"; do
    [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "no animations found (../shared, $build/demo)" >&2; exit 1; }

# Seconds that a command takes, to the millisecond.
seconds() {
    local start end
    start=$(date +%s%N)
    taskset -c 2 "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Pillow's pictures of GIF $1 against APNG $2's over time: the number of
# GIF frames that differ from the picture the APNG shows at their middle.
wrong_frames() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
from PIL import Image, ImageSequence
def frames(path):
    out, t = [], 0
    for f in ImageSequence.Iterator(Image.open(path)):
        d = f.info.get("duration", 0)
        out.append((t, d, f.convert("RGB").tobytes()))
        t += d
    return out
gif, apng = frames(sys.argv[1]), frames(sys.argv[2])
wrong = 0
for t, d, pixels in gif:
    shown = [p for s, _, p in apng if s <= t + d / 2][-1]
    wrong += pixels != shown
print(wrong)
EOF
}

printf '%-30s %-7s %9s %9s %6s %8s %8s %6s %6s\n' file size ours ffmpeg ratio "ours s" \
    "ffmpeg s" ratio wrong
for f in "${files[@]}"; do
    name=$(basename "$f")
    for shape in 4:3 square; do
        option=""
        [ "$shape" = square ] && option="--square"
        "$fli" render "$f" "$work/ours.gif" --scale 1 $option 2>/dev/null || continue
        "$fli" render "$f" "$work/ours.apng" --scale 1 $option 2>/dev/null
        size=$(ffprobe -v error -select_streams v -show_entries stream=width,height \
            -of csv=s=x:p=0 "$work/ours.gif")
        # At the file's own size ffmpeg's plain command; at 4:3 its neighbour scaling.
        scaling=()
        [ "$shape" = 4:3 ] && [ "$size" = 320x240 ] && scaling=(-vf "scale=320:240:flags=neighbor")
        ffmpeg_run=(ffmpeg -v error -y -i "$f" "${scaling[@]}" "$work/theirs.gif")
        "${ffmpeg_run[@]}" 2>/dev/null || true
        theirs=$(stat -c %s "$work/theirs.gif" 2>/dev/null || echo 0)
        ours=$(stat -c %s "$work/ours.gif")
        ratio=$([ "$theirs" -gt 0 ] && echo "scale=2; $ours / $theirs" | bc || echo "-")
        ours_times=() theirs_times=()
        for _ in $(seq "$rounds"); do
            ours_times+=("$(seconds "$fli" render "$f" "$work/t.gif" --scale 1 $option)")
            theirs_times+=("$(seconds "${ffmpeg_run[@]}")")
        done
        ours_s=$(printf '%s\n' "${ours_times[@]}" | median)
        theirs_s=$(printf '%s\n' "${theirs_times[@]}" | median)
        time_ratio=$(echo "scale=2; $ours_s / $theirs_s" | bc)
        wrong=$(wrong_frames "$work/ours.gif" "$work/ours.apng")
        printf '%-30s %-7s %9s %9s %6s %8s %8s %6s %6s\n' "$name" "$size" "$ours" "$theirs" \
            "$ratio" "$ours_s" "$theirs_s" "$time_ratio" "$wrong"
        # The shapes are alike for an animation that is not 320 x 200.
        [ "$size" = 320x240 ] || break
    done
done
echo "(sizes in bytes; ratio: ours / ffmpeg's; wrong: our GIF frames unlike the APNG's picture)"
