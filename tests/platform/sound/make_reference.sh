#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the reference decodes that test_sound compares the voice driver with:
# ffmpeg and sox (Debian packages, run as black boxes) decode the sample files
# of ../shared/voc and the small fixtures written here. Run it from anywhere;
# review the change of data/references.tsv as a diff before committing.
#
#   data/<name>.voc               fixtures for formats that the sample files lack
#   data/<name>.<tool>.raw        headerless decodes, in the voice's own rate,
#                                 channels and width (8-bit unsigned or 16-bit
#                                 signed little-endian)
#   data/references.tsv           what each decode is, with its size and sha256
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
data="$here/data"
shared="${TANDEMIX_SHARED:-$here/../../../../shared}/voc"
mkdir -p "$data"
rm -f "$data"/*.raw "$data"/*.voc

# Fixtures: each sound block holds a fixed pseudo-random body.
python3 - "$data" <<'PY'
import struct, sys, random
out = sys.argv[1]
def header(version):
    check = (~version + 0x1234) & 0xFFFF
    return b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version, check)
def block(kind, body):
    n = len(body)
    return bytes([kind, n & 255, (n >> 8) & 255, n >> 16]) + body
def sound(tc, pack, data):
    return block(1, bytes([tc, pack]) + data)
def sound9(rate, bits, channels, fmt, data):
    return block(9, struct.pack("<IBBH4x", rate, bits, channels, fmt) + data)
rng = random.Random(20240501)
def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))
# The 8-bit ADPCM packs start from reference 80h, where ffmpeg's prediction starts too.
fixtures = {
    "adpcm4": header(0x010A) + sound(131, 1, b"\x80" + noise(1500)) + block(2, noise(500)),
    "adpcm3": header(0x010A) + sound(131, 2, b"\x80" + noise(1500)) + block(2, noise(500)),
    "adpcm2": header(0x010A) + sound(131, 3, b"\x80" + noise(1500)) + block(2, noise(500)),
    "adpcm16": header(0x0114) + sound9(11025, 4, 1, 0x200, noise(3000)) + block(2, noise(1000)),
    "adpcm16_stereo": header(0x0114) + sound9(11025, 4, 2, 0x200, noise(3000)),
    "alaw": header(0x0114) + sound9(8000, 8, 1, 6, bytes(range(256)) + noise(1000)),
    "mulaw": header(0x0114) + sound9(8000, 8, 1, 7, bytes(range(256)) + noise(1000)),
    "pcm16_stereo": header(0x0114) + sound9(22050, 16, 2, 4, noise(4000)) + block(2, noise(2000)),
}
for name, body in fixtures.items():
    with open(f"{out}/{name}.voc", "wb") as f:
        f.write(body + b"\0")
PY

ffmpeg_decode() { # file, name, ffmpeg raw format
    ffmpeg -nostdin -v error -i "$1" -f "$3" -y "$data/$2.ffmpeg.raw"
}
sox_decode() { # file, name, bits
    if [ "$3" = 8 ]; then enc=(-e unsigned -b 8); else enc=(-e signed -b 16); fi
    sox -V1 "$1" -t raw "${enc[@]}" "$data/$2.sox.raw"
}

for f in "$shared"/*.voc; do
    name="$(basename "$f" .voc)"
    codec="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$f")"
    case "$codec" in
        pcm_u8) ffmpeg_decode "$f" "$name" u8; sox_decode "$f" "$name" 8 ;;
        pcm_s16le) ffmpeg_decode "$f" "$name" s16le; sox_decode "$f" "$name" 16 ;;
        *) echo "unexpected codec $codec in $f" >&2; exit 1 ;;
    esac
done
for name in adpcm4 adpcm3 adpcm2; do ffmpeg_decode "$data/$name.voc" "$name" u8; done
for name in adpcm16 adpcm16_stereo pcm16_stereo; do
    ffmpeg_decode "$data/$name.voc" "$name" s16le
done
for name in alaw mulaw pcm16_stereo; do
    ffmpeg_decode "$data/$name.voc" "$name" s16le
    sox_decode "$data/$name.voc" "$name" 16
done

{
    echo "# $(ffmpeg -version | head -1 | cut -d' ' -f1-3); $(sox --version | sed 's/^sox: *//')"
    printf 'decode\tvoice\trate_hz\tchannels\tbytes\tsha256\n'
    for raw in "$data"/*.raw; do
        base="$(basename "$raw")"
        name="${base%%.*}"
        voc="$shared/$name.voc"
        [ -f "$voc" ] || voc="$data/$name.voc"
        info="$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels \
                -of csv=p=0 "$voc")"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$base" "$(basename "$voc")" "${info%%,*}" \
            "${info##*,}" "$(stat -c %s "$raw")" "$(sha256sum "$raw" | cut -d' ' -f1)"
    done
} >"$data/references.tsv"
echo "wrote $(ls "$data" | wc -l) files to $data"
