#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the reference decodes in tests/anim/data/: ffmpeg (Debian's, run as a
# black box) decodes every interop sample and every file of ../shared/fli to
# pal8, and each frame it emits (the ring frame last) becomes one line: the
# frame's number, the FNV-1a 64 of its 64,000 indices and that of its palette
# as 768 bytes of 8-bit red, green, blue. test_anim decodes the same files and
# compares. Review a change of these files as a diff.
#
#   tests/anim/make_reference.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
data=$root/tests/anim/data
cmake --build "$build" --target write_samples >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/anim/write_samples" "$work"
files=("$work"/*.fli)
if [ -d "$root/../shared/fli" ]; then
    files+=("$root"/../shared/fli/*.fli)
fi
mkdir -p "$data"
version=$(ffmpeg -version | head -n 1 | cut -d' ' -f1-3)
for file in "${files[@]}"; do
    name=$(basename "$file" .fli)
    ffmpeg -v error -nostdin -i "$file" -f rawvideo -pix_fmt pal8 -y "$work/$name.raw"
    python3 - "$work/$name.raw" "$name" "$version" > "$data/$name.ref" <<'PY'
import sys

def fnv(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h

raw = open(sys.argv[1], "rb").read()
frame = 64000 + 1024  # pal8: indices, then 256 palette entries as 32-bit ARGB
print("# %s.fli decoded by %s to pal8: frame, indices, palette" % (sys.argv[2], sys.argv[3]))
for n in range(len(raw) // frame):
    f = raw[n * frame:(n + 1) * frame]
    pal = f[64000:]
    rgb = bytes(b for i in range(256) for b in (pal[4 * i + 2], pal[4 * i + 1], pal[4 * i]))
    print(n + 1, fnv(f[:64000]), fnv(rgb))
PY
    echo "$name: $(($(wc -l < "$data/$name.ref") - 1)) frames"
done
