# SPDX-License-Identifier: MIT
"""The module at the host's limits: open files (RLIMIT_NOFILE), an FLC
header's picture beyond the address space (RLIMIT_AS), and the counts that
its words print. Each limit is lowered in a child interpreter of its own."""

import errno
import os
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tandemix

# AddressSanitizer, preloaded into a sanitized module's interpreter, reserves
# more address space than a lowered RLIMIT_AS leaves.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")


def flc_bytes(width, height, records, frames=1):
    header = bytearray(128)
    struct.pack_into("<IHHHHHHI", header, 0, 128 + sum(len(r) for r in records), 0xAF12,
                     frames, width, height, 8, 3, 40)
    struct.pack_into("<I", header, 80, 128)
    return bytes(header) + b"".join(records)


def delta_frame():
    """A frame of one DELTA_FLC chunk that sets two pixels of row 0."""
    data = struct.pack("<HHBbH", 1, 1, 0, 1, 0x0505)
    chunk = struct.pack("<IH", len(data) + 6, 7) + data
    return struct.pack("<IHH8x", len(chunk) + 16, 0xF1FA, 1) + chunk


def run_child(code, tmp_path):
    """Runs `code` in a child interpreter in `tmp_path`; its standard output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_too_many_open_files_is_said_in_the_hosts_words(tmp_path):
    tandemix.write(tmp_path / "a.fli", [np.zeros((200, 320), np.uint8)],
                   palette=np.zeros((256, 3), np.uint8), speed=5)
    (tmp_path / "a.flc").write_bytes(flc_bytes(4, 4, [delta_frame()]))
    (tmp_path / "bad.fli").write_bytes(b"\0" * 200)
    out = run_child("""
        import errno, os, resource, tandemix
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        def opened():
            return len(os.listdir("/proc/self/fd"))
        before = opened()
        # Failed opens keep no handle: far more of them than the limit.
        for i in range(200):
            try:
                tandemix.open("bad.fli")
            except tandemix.FliError as e:
                assert e.code == -5, e
        assert opened() == before, (opened(), before)
        # FLI readers hold their file open; FLC readers read it whole.
        readers = []
        try:
            while True:
                readers.append(tandemix.open("a.fli"))
        except tandemix.FliError as e:
            print("a.fli", e.code, e.text, e.errno == errno.EMFILE, str(e))
        for call in (tandemix.open, tandemix.check):
            for name in ("a.fli", "a.flc"):
                try:
                    call(name)
                except tandemix.FliError as e:
                    print(call.__name__, name, e.text, e.errno == errno.EMFILE)
        for r in readers:
            r.close()
        # The handles are back: every file opens again.
        tandemix.open("a.fli").close()
        print(tandemix.check("a.flc"))
    """, tmp_path)
    assert out.splitlines() == [
        "a.fli -3 Too many open files True a.fli: Too many open files",
        "open a.fli Too many open files True",
        "open a.flc Too many open files True",
        "check a.fli Too many open files True",
        "check a.flc Too many open files True",
        "plays, FLC, 1 frame, no ring frame; player: no (FLC), reader: yes; 1 problem",
    ]


def test_a_missing_file_keeps_the_librarys_words(tmp_path):
    for name in ("none.fli", "none.flc"):
        for call in (tandemix.open, tandemix.check):
            with pytest.raises(tandemix.FliError) as caught:
                call(tmp_path / name)
            assert (caught.value.code, caught.value.text, caught.value.errno) == (
                -3, "Can't find file", errno.ENOENT), (name, call)


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer does not fit a lowered RLIMIT_AS")
def test_a_picture_beyond_the_memory_is_the_modules_error(tmp_path):
    (tmp_path / "header.flc").write_bytes(flc_bytes(65535, 65535, []))
    (tmp_path / "big.flc").write_bytes(flc_bytes(65535, 65535, [delta_frame()]))
    out = run_child("""
        import resource, tandemix
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        clip = tandemix.open("header.flc")
        print(repr(clip))
        try:
            list(clip)
        except tandemix.FliError as e:
            print(e.code, e)
        clip = tandemix.open("big.flc")
        for read in (lambda: list(clip), lambda: tandemix.check("big.flc")):
            try:
                read()
            except tandemix.FliError as e:
                print(e.code, e)
    """, tmp_path)
    needs = ("Out of memory (the picture needs 4.0 GiB (65535 x 65535); the host cannot give "
             "that much memory)")
    assert out.splitlines() == [
        "<tandemix.Animation 'header.flc': FLC 65535 x 65535, 1 frame, 40 ms>",
        "-8 header.flc: frame 1: File too short (the file ends before it)",
        "-2 big.flc: frame 1: " + needs,
        "-2 big.flc: frame 1: " + needs,
    ]


def test_one_frame_is_one_frame(tmp_path):
    tandemix.write(tmp_path / "one.fli", [np.zeros((200, 320), np.uint8)],
                   palette=np.zeros((256, 3), np.uint8), speed=5)
    tandemix.write(tmp_path / "one.flc", [np.zeros((3, 5), np.uint8)],
                   palette=np.zeros((256, 3), np.uint8), flc=True, speed=40)
    assert str(tandemix.check(tmp_path / "one.fli")) == "ok, 1 frame and the ring frame; player: yes, reader: yes"
    assert str(tandemix.check(tmp_path / "one.flc")) == "ok, FLC, 1 frame and the ring frame; player: no (FLC), reader: yes"
    assert repr(tandemix.open(tmp_path / "one.fli")).endswith(": 1 frame, speed 5>")
    assert repr(tandemix.open(tmp_path / "one.flc")).endswith(": FLC 5 x 3, 1 frame, 40 ms>")
